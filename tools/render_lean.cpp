// vornadel-render for 64-bit ARM and WebAssembly: the native renderer's
// render (through the library's public interface) with its
// flags for the length, the song, the presets and the threads, printing the
// summary or the digest. No WAV and no loudness: those need libraries the
// other processors' builds do not have. Before anything renders, the math is
// checked against values known from the x87.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records/constants.h"
#include "support/runtime.h"
#include "tools/parallel_render.h"
#include "tools/render.h"

namespace {

constexpr const char* USAGE =
    "usage: vornadel-render [--seconds S | --passes N] [--song FILE] [--presets FILE] [--digest]\n"
    "                       [--threads N]\n"
    "  --seconds S    render S seconds (frames rounded to the nearest)\n"
    "  --passes N     render N whole passes of the song (default 1)\n"
    "  --song FILE    a song blob (default: the carried song)\n"
    "  --presets FILE a preset table of 3626 bytes (default: the carried presets)\n"
    "  --digest       print only the FNV-1a 64 digest of the PCM\n"
    "  --threads N    Instruments rendered on N threads, same result (default: one per core)\n";

// Errors in the command line, which exit with 2, while a RenderError exits with 1.
struct Failure {
  std::string message;
};

double numberOf(const std::string& option, const std::string& text, double low, double high) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Rejects empty text, trailing characters such as "2x", and NaN, since a NaN fails both
  // comparisons.
  if (text.empty() || *end || !(value >= low && value <= high)) {
    throw Failure{option + " " + text + ": expected a number from " + std::to_string(low) + " to " +
                  std::to_string(high)};
  }
  return value;
}

// Parses the options in order, where each option but --digest and help takes the next argument.
// Then it fills in the job, renders with the digest fed block by block, and prints the result.
int run(int argc, char** argv) {
  RenderJob job;
  bool digestOnly = false;
  double seconds = 0.0;
  int32_t threads = 0;  // 0: one per core
  std::string songPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help returns at once, so options after it are never checked.
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg == "--digest") {
      digestOnly = true;
      continue;
    }
    // The missing-value check comes before the option is recognised, so an unknown last argument
    // gets this combined message.
    if (i + 1 >= argc) throw Failure{arg + ": unknown option, or a value missing\n" + USAGE};
    const std::string value = argv[++i];
    if (arg == "--seconds") {
      seconds = numberOf(arg, value, 1.0 / SAMPLE_RATE, RENDER_MAX_SECONDS);
    } else if (arg == "--passes") {
      // The cast truncates, so "2.7" renders 2 passes.
      job.passes = static_cast<int32_t>(numberOf(arg, value, 1, RENDER_MAX_PASSES));
    } else if (arg == "--threads") {
      threads = static_cast<int32_t>(numberOf(arg, value, 1, RENDER_INSTRUMENTS));
    } else if (arg == "--song") {
      songPath = value;
      // The song is read and validated as soon as the option is seen. A later --song replaces it.
      job.songBlob = readRenderInput(value);
      checkSongBlob(job.songBlob, value);
    } else if (arg == "--presets") {
      job.presetTable = loadPresetFile(value);
    } else {
      throw Failure{arg + ": unknown option\n" + USAGE};
    }
  }
  if (seconds > 0.0 && job.passes > 0) throw Failure{"give --seconds or --passes, not both"};
  // Seconds times SAMPLE_RATE, rounded to the nearest whole frame.
  if (seconds > 0.0) job.frames = std::llround(seconds * SAMPLE_RATE);
  // With neither --seconds nor --passes given, one pass is rendered.
  if (seconds <= 0.0 && job.passes == 0) job.passes = 1;
  job.threads = threads > 0 ? threads : renderThreadsAvailable();
  job.countEvents = false;

  uint64_t digest = FNV_OFFSET_BASIS;
  // Hashes each block's 16-bit PCM in render order: 2 channels × frames × 2 bytes. The digest
  // therefore covers the whole output as one stream.
  job.onBlock = [&digest](const RenderBlock& block) {
    digest = fnv1a64(digest, block.pcm, static_cast<size_t>(2 * block.frames) * sizeof(int16_t));
  };
  const RenderSummary summary = renderSong(job, {});
  if (digestOnly) {
    std::printf("%016" PRIx64 "\n", digest);
    return 0;
  }
  const double audioSeconds = static_cast<double>(summary.frames) / SAMPLE_RATE;
  std::printf("rendered          %" PRId64 " frames (%.3f s) of %s\n", summary.frames, audioSeconds,
              songPath.empty() ? "the carried song" : songPath.c_str());
  std::printf("render time       %.3f s (%.1fx real time)\n", summary.seconds,
              summary.seconds > 0.0 ? audioSeconds / summary.seconds : 0.0);
  std::printf("digest            fnv1a64 %016" PRIx64 "\n", digest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The known-value check runs before any option is read, and a wrong value exits with 3.
  if (const char* wrong = firstWrongKnownValue()) {
    std::fprintf(stderr,
                 "vornadel-render: the math is wrong on this processor or build: %s does not give the "
                 "x87's bits, so the song would not sound the same\n",
                 wrong);
    return 3;
  }
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "vornadel-render: %s\n", failure.message.c_str());
    return 2;
  } catch (const RenderError& error) {
    std::fprintf(stderr, "vornadel-render: %s\n", error.message.c_str());
    return 1;
  }
}
