// The renderer's command line: options, the WAV and float files (written
// under a temporary name and renamed when complete), the measurements and
// the summary.
#include <ebur128.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/pcm.h"
#include "records/constants.h"
#include "tools/parallel_render.h"
#include "tools/render.h"
#include "tools/song_sources.h"
#include "tools/tool_files.h"

namespace {

// Full scale for dBFS: a peak of 32768, from a sample of -32768, reads 0 dBFS.
constexpr int32_t PCM_FULL_SCALE = 32768;
// Characters in the progress bar.
constexpr int32_t PROGRESS_WIDTH = 40;

// Shown for -h or --help and appended to the unknown-option error.
const char* const USAGE =
    "usage: vornadel-render [--seconds S | --passes N] [--from PLACE] [--to PLACE]\n"
    "                       [--song FILE] [--presets FILE] [--solo LIST] [--mute LIST]\n"
    "                       [--float FILE] [-o FILE] [--stats-only] [--digest] [--threads N]\n"
    "  --seconds S    render S seconds (frames rounded to the nearest)\n"
    "  --passes N     render N whole passes of the song (default 1)\n"
    "  --from PLACE   start at a bar (41) or a time (1:23.5), rendered silently up to there\n"
    "  --to PLACE     end with that bar (inclusive) or at that time (default: the first\n"
    "                 pass's end, or --seconds S after --from)\n"
    "  --song FILE    a song text, a Standard MIDI File or a song blob instead of the carried song\n"
    "  --presets FILE a folder of .preset files, one .preset file or a preset table (3626\n"
    "                 bytes, each 0..100) instead of the carried presets\n"
    "  --solo LIST    only these instruments sound, e.g. 4 or 0,2,5-7\n"
    "  --mute LIST    these instruments stay silent\n"
    "  --float FILE   also write the mix before 16-bit conversion, raw float32 L R\n"
    "  -o FILE        the WAV file (default song.wav)\n"
    "  --stats-only   measure only, write no WAV\n"
    "  --digest       print only the FNV-1a 64 digest of the PCM (no WAV unless -o)\n"
    "  --threads N    Instruments rendered on N threads, same result (default: one per core;\n"
    "                 1: all on this thread)\n";

// Zero seconds and zero passes mean not given; parseOptions turns that into one pass unless --from
// or --to is present.
struct Options {
  double seconds = 0.0;
  int32_t passes = 0;
  std::string songPath;
  std::string presetPath;
  std::string floatPath;
  std::string outputPath = "song.wav";
  bool outputGiven = false;
  bool statsOnly = false;
  bool digestOnly = false;
  bool solo[RENDER_INSTRUMENTS] = {};
  bool soloGiven = false;
  bool mute[RENDER_INSTRUMENTS] = {};
  std::string from;  // places as given; turned into frames once the song is read
  std::string to;
  int32_t threads = 0;  // 0: one per core
};

// Reads the arguments once, left to right, and throws RenderError for the first problem; runRender
// turns that into exit code 2. The rules between options are checked only after the loop, so their
// order on the command line does not matter.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the following argument as this option's value, advancing i so it is not read as an
    // option; an option given last has none and throws.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw RenderError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "--seconds") {
      const std::string& text = value();
      char* end = nullptr;
      options.seconds = std::strtod(text.c_str(), &end);
      // *end rejects trailing text such as "3s", and !(seconds > 0) also rejects NaN, which a
      // plain <= 0 test would let through.
      if (text.empty() || *end || !(options.seconds > 0.0) || options.seconds > RENDER_MAX_SECONDS) {
        throw RenderError{"--seconds " + text + ": expected a length in seconds, above 0 and at most 40000"};
      }
      // A length must round to at least one frame: 0.00001 s gives 0.441 frames, rounded to 0, and
      // is refused.
      if (std::llround(options.seconds * SAMPLE_RATE) < 1) {
        throw RenderError{"--seconds " + text + ": shorter than one frame (1/44100 s)"};
      }
    } else if (arg == "--passes") {
      const std::string& text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || n < 1 || n > RENDER_MAX_PASSES) {
        throw RenderError{"--passes " + text + ": expected a whole number of passes, 1.." +
                          std::to_string(RENDER_MAX_PASSES)};
      }
      options.passes = static_cast<int32_t>(n);
    } else if (arg == "--song") {
      options.songPath = value();
    } else if (arg == "--presets") {
      options.presetPath = value();
    } else if (arg == "--float") {
      options.floatPath = value();
    } else if (arg == "-o") {
      options.outputPath = value();
      options.outputGiven = true;
    } else if (arg == "--solo" || arg == "--mute") {
      const std::string& text = value();
      // Solo and mute share the list parser; repeating either option adds to its set.
      bool* set = arg == "--solo" ? options.solo : options.mute;
      for (int32_t n : parseInstrumentList(text, arg)) set[n] = true;
      if (arg == "--solo") options.soloGiven = true;
    } else if (arg == "--from") {
      options.from = value();
      // Parsed here only to reject a bad place early; the result is dropped and setRange parses it
      // again once the song is read.
      parseSongPlace(options.from, arg);
    } else if (arg == "--to") {
      options.to = value();
      parseSongPlace(options.to, arg);
    } else if (arg == "--threads") {
      const std::string& text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || n < 1 || n > RENDER_INSTRUMENTS) {
        throw RenderError{"--threads " + text + ": expected 1.." + std::to_string(RENDER_INSTRUMENTS)};
      }
      options.threads = static_cast<int32_t>(n);
    } else if (arg == "--stats-only") {
      options.statsOnly = true;
    } else if (arg == "--digest") {
      options.digestOnly = true;
    } else {
      throw RenderError{"unknown option " + arg + "\n" + USAGE};
    }
  }
  // Length rules: --to stands alone, --from pairs with --to or --seconds, and with no length and
  // no range the default is one pass; --from alone keeps passes at 0, and setRange ends the range
  // at the first pass's end.
  if (options.seconds > 0.0 && options.passes > 0) throw RenderError{"give --seconds or --passes, not both"};
  if (!options.to.empty() && (options.seconds > 0.0 || options.passes > 0)) {
    throw RenderError{"--to sets the length: give it without --seconds and --passes"};
  }
  if (!options.from.empty() && options.passes > 0)
    throw RenderError{"--from takes --to or --seconds, not --passes"};
  const bool ranged = !options.from.empty() || !options.to.empty();
  if (options.seconds <= 0.0 && options.passes == 0 && !ranged) options.passes = 1;
  if (options.outputPath.empty()) throw RenderError{"-o needs a file name"};
  return options;
}

// Everything measured over the delivered blocks, and the files being written.
struct Measure {
  SNDFILE* wav = nullptr;
  FILE* floats = nullptr;
  ebur128_state* loudness = nullptr;
  // Running FNV-1a over the PCM bytes of every block, so the digest depends only on the samples,
  // not on how they were split into blocks.
  uint64_t digest = FNV_OFFSET_BASIS;
  // Largest absolute PCM sample seen.
  int32_t peak = 0;
  int64_t clamped = 0;
  std::string writeError;  // the first failed write, "PATH: reason"
  std::string wavPath;
  std::string floatPath;

  void add(const RenderBlock& block) {
    const int16_t* pcm = block.pcm;
    const int32_t samples = 2 * block.frames;
    digest = fnv1a64(digest, pcm, static_cast<size_t>(samples) * sizeof(int16_t));
    for (int32_t i = 0; i < samples; ++i) {
      // pcm[i] is promoted to int before negation, so -32768 yields 32768 without overflow.
      const int32_t magnitude = pcm[i] < 0 ? -pcm[i] : pcm[i];
      if (magnitude > peak) peak = magnitude;
    }
    for (int32_t i = 0; i < samples; ++i) {
      if (clampedInPcm(block.samples[i])) ++clamped;
    }
    if (loudness) ebur128_add_frames_short(loudness, pcm, static_cast<size_t>(block.frames));
    // Blocks keep being measured after a failed write; only the first error is kept, and it is
    // reported after the render.
    if (wav && sf_writef_short(wav, pcm, block.frames) != block.frames && writeError.empty()) {
      writeError = wavPath + ": cannot write: " + sf_strerror(wav);
    }
    if (floats &&
        std::fwrite(block.samples, sizeof(float), static_cast<size_t>(samples), floats) !=
            static_cast<size_t>(samples) &&
        writeError.empty()) {
      writeError = floatPath + ": cannot write: " + toolfiles::reason(errno);
    }
  }
};

// Shows frames against an estimate; short of done, the fraction stops at 0.99, since
// nominalPassFrames undercounts a pass and frames can pass the estimate. At half the estimate 20
// of 40 cells fill; '\r' redraws the same line.
void drawProgress(int64_t frames, int64_t estimate, bool done) {
  double fraction = estimate > 0 ? static_cast<double>(frames) / static_cast<double>(estimate) : 0.0;
  if (done) fraction = 1.0;
  if (fraction > 0.99 && !done) fraction = 0.99;
  const int32_t filled = static_cast<int32_t>(fraction * PROGRESS_WIDTH);
  char bar[PROGRESS_WIDTH + 1];
  for (int32_t i = 0; i < PROGRESS_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
  bar[PROGRESS_WIDTH] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f s", bar, static_cast<int>(fraction * 100.0),
               static_cast<double>(frames) / SAMPLE_RATE);
  if (done) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The attribute lets the compiler check arguments against the pattern; vsnprintf cuts the output
// at 511 characters.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char text[512];
  va_list list;
  va_start(list, pattern);
  std::vsnprintf(text, sizeof text, pattern, list);
  va_end(list);
  return text;
}

std::string decibels(double linear, const char* unit) {
  // Zero, negative and NaN give -inf; 0.5 gives 20 x log10(0.5) = -6.02.
  if (!(linear > 0.0)) return std::string("-inf ") + unit;
  return format("%.2f %s", 20.0 * std::log10(linear), unit);
}

// --from and --to as frames of the song; the range is rendered from the
// song's start, and only the range delivered.
void setRange(const Options& options, const SongSource& song, RenderJob& job) {
  // Places are turned into frames on the song's first pass.
  const SongSchedule firstPass = scheduleSong(song.blob.data(), 0, 1);
  if (!options.from.empty()) {
    job.firstFrame = frameOfPlace(parseSongPlace(options.from, "--from"), song, firstPass, "--from");
  }
  // Here job.frames holds the --seconds length set by render, read before --to or the default end
  // overwrites it; as the frames limit counts from the song's start, --from at frame 44100 with
  // two seconds gives 132300.
  const int64_t seconds = job.frames;
  if (!options.to.empty()) {
    job.frames = frameOfPlace(parseSongPlace(options.to, "--to"), song, firstPass, "--to", true);
  } else if (seconds > 0) {
    job.frames = job.firstFrame + seconds;
  } else if (!firstPass.passEnds.empty()) {
    // With neither --to nor --seconds the range ends with the first pass: its end times
    // PUMP_FRAMES gives the frame.
    job.frames = firstPass.passEnds[0] * PUMP_FRAMES;
  } else {
    throw RenderError{song.name + " ends without a whole pass: give --to or --seconds"};
  }
  // A range ending at or before its start is refused, with the default end shown as minutes and
  // seconds.
  if (job.frames <= job.firstFrame) {
    const std::string to = !options.to.empty()
                               ? options.to
                               : format("the end of the song's first pass (%d:%06.3f)",
                                        static_cast<int>(job.frames / SAMPLE_RATE / 60),
                                        std::fmod(static_cast<double>(job.frames) / SAMPLE_RATE, 60.0));
    throw RenderError{"the range from " + (options.from.empty() ? "the start" : options.from) + " to " + to +
                      " is empty (frames " + std::to_string(job.firstFrame) + " to " +
                      std::to_string(job.frames) + ")"};
  }
}

// Opens the files, renders, measures; returns the summary text.
// The outputs are open (see tool_files.h): `wavOutput` and `floatOutput` are
// their indices in `files`, -1 when not written.
std::string render(const Options& options, Measure& measure, const toolfiles::OutputFiles& files,
                   int wavOutput, int floatOutput, bool progressTerminal) {
  // The song is read even without --song, for setRange; the job only gets a blob when a file was
  // given, since an empty blob selects the carried song.
  RenderJob job;
  const SongSource song = loadSongSource(options.songPath);
  if (!options.songPath.empty()) job.songBlob = song.blob;
  if (!options.presetPath.empty()) job.presetTable = loadPresetSource(options.presetPath).table;
  for (int32_t i = 0; i < RENDER_INSTRUMENTS; ++i) {
    // Solo limits the sounding instruments and mute wins over it: --solo 0,1 --mute 1 leaves only
    // instrument 0.
    job.sounding[i] = (!options.soloGiven || options.solo[i]) && !options.mute[i];
  }
  job.passes = options.passes;
  job.countEvents = !options.digestOnly;
  job.threads = options.threads > 0 ? options.threads : renderThreadsAvailable();
  // Seconds become frames before setRange, which reads them as the length after --from.
  if (options.seconds > 0.0) job.frames = std::llround(options.seconds * SAMPLE_RATE);
  if (!options.from.empty() || !options.to.empty()) setRange(options, song, job);

  if (wavOutput >= 0) {
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile writes to the descriptor the output files opened; SF_FALSE leaves closing it to
    // them.
    measure.wav = sf_open_fd(files.descriptor(wavOutput), SFM_WRITE, &info, SF_FALSE);
    if (!measure.wav) throw RenderError{options.outputPath + ": cannot be written: " + sf_strerror(nullptr)};
  }
  if (floatOutput >= 0) {
    // A duplicate descriptor, so fclose in closeFiles closes only the copy and the output files
    // keep theirs; if fdopen fails, the duplicate is closed here before throwing.
    const int fd = dup(files.descriptor(floatOutput));
    measure.floats = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!measure.floats) {
      const std::string why = toolfiles::reason(errno);
      if (fd >= 0) close(fd);
      throw RenderError{options.floatPath + ": cannot be written: " + why};
    }
  }
  // The digest alone needs no loudness: the true-peak meter costs more than a
  // tenth of the render, and timing runs use --digest.
  if (!options.digestOnly) {
    // Integrated loudness and per-channel true peak, both read after the render.
    measure.loudness = ebur128_init(2, SAMPLE_RATE, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!measure.loudness) throw RenderError{"the loudness meter could not be set up"};
  }

  job.onBlock = [&measure](const RenderBlock& block) { measure.add(block); };
  // A render of passes estimates its length from the song's nominal pass frames, which the 0.99
  // cap in drawProgress allows for.
  const int64_t estimate = job.frames > 0 ? job.frames : job.passes * nominalPassFrames(job.songBlob);
  std::function<void(int64_t)> progress;
  if (progressTerminal) progress = [estimate](int64_t frames) { drawProgress(frames, estimate, false); };
  const RenderSummary summary = renderSong(job, progress);
  // A final draw at 100%, ended with a newline.
  if (progressTerminal) drawProgress(summary.frames, estimate, true);

  const double audioSeconds = static_cast<double>(summary.frames) / SAMPLE_RATE;
  std::string text;
  text += format("rendered          %" PRId64 " frames (%.3f s) of %s\n", summary.frames, audioSeconds,
                 options.songPath.empty() ? "the carried song" : options.songPath.c_str());
  if (job.firstFrame > 0 || !options.to.empty()) {
    text += format("range             frames %" PRId64 " to %" PRId64 " of the song (%.3f s to %.3f s)\n",
                   job.firstFrame, job.frames, static_cast<double>(job.firstFrame) / SAMPLE_RATE,
                   static_cast<double>(job.frames) / SAMPLE_RATE);
  }
  // Fewer frames than the range asked for means the song stopped early.
  if (job.frames > 0 && summary.frames < job.frames - job.firstFrame) {
    text += "                  (the song stopped before the requested length)\n";
  }
  // Fewer completed passes than asked for means the song ended.
  if (job.passes > 0 && static_cast<int32_t>(summary.passFrames.size()) < job.passes) {
    text +=
        "                  (the song ended after " + std::to_string(summary.passFrames.size()) + " passes)\n";
  }
  for (size_t p = 0; p < summary.passFrames.size(); ++p) {
    text += format("pass %-12zu %" PRId64 " frames (%.3f s)\n", p + 1, summary.passFrames[p],
                   static_cast<double>(summary.passFrames[p]) / SAMPLE_RATE);
  }
  text += format("events            %" PRId64 " dispatched (%u per pass)\n", summary.events,
                 summary.eventsPerPass);
  text += format("peak sample       %d (%s)\n", measure.peak,
                 decibels(static_cast<double>(measure.peak) / PCM_FULL_SCALE, "dBFS").c_str());
  text += format("clamped samples   %" PRId64 "\n", measure.clamped);
  if (!measure.loudness) return text;  // digest only: the text is not shown
  // -HUGE_VAL stays if the call fails; a non-finite result is reported as silence.
  double lufs = -HUGE_VAL;
  ebur128_loudness_global(measure.loudness, &lufs);
  text += std::isfinite(lufs) ? format("loudness          %.2f LUFS integrated\n", lufs)
                              : std::string("loudness          -inf LUFS integrated (silence)\n");
  double truePeak = 0.0;
  // True peak is the louder of the two channels; a channel whose query fails is skipped, and a
  // true peak of 0 prints as -inf dBTP.
  for (unsigned channel = 0; channel < 2; ++channel) {
    double channelPeak = 0.0;
    if (ebur128_true_peak(measure.loudness, channel, &channelPeak) == EBUR128_SUCCESS &&
        channelPeak > truePeak) {
      truePeak = channelPeak;
    }
  }
  text += "true peak         " + decibels(truePeak, "dBTP") + "\n";
  // Two figures: the whole render, and the synthesis alone (without the
  // measuring and the writing done for every block).
  const double synthesis = summary.seconds - summary.blockSeconds;
  text += format("real-time factor  %.1f (%.2f s of wall time; synthesis alone %.1f)\n",
                 summary.seconds > 0.0 ? audioSeconds / summary.seconds : 0.0, summary.seconds,
                 synthesis > 0.0 ? audioSeconds / synthesis : 0.0);
  text += format("digest            fnv1a64 %016" PRIx64 "\n", measure.digest);
  return text;
}

// Runs after every render, failed or not; close errors count only when nothing failed before, and
// the pointers are cleared.
void closeFiles(Measure& measure) {
  if (measure.wav && sf_close(measure.wav) != 0 && measure.writeError.empty()) {
    measure.writeError = measure.wavPath + ": cannot write: " + sf_strerror(nullptr);
  }
  measure.wav = nullptr;
  if (measure.floats && std::fclose(measure.floats) != 0 && measure.writeError.empty()) {
    measure.writeError = measure.floatPath + ": cannot write: " + toolfiles::reason(errno);
  }
  measure.floats = nullptr;
  if (measure.loudness) ebur128_destroy(&measure.loudness);
}

}  // namespace

// Exit codes: 0 for help or success, 2 for bad options, 1 when the render or a file fails. Help is
// looked for among all arguments before any parsing.
int runRender(const std::vector<std::string>& args, std::string& out, std::string& err,
              bool progressTerminal) {
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      out += USAGE;
      return 0;
    }
  }
  Options options;
  try {
    options = parseOptions(args);
  } catch (const RenderError& error) {
    err += "vornadel-render: " + error.message + "\n";
    return 2;
  }
  // --stats-only never writes a WAV; --digest writes one only when -o is given.
  const bool writeWav = !options.statsOnly && (!options.digestOnly || options.outputGiven);
  // Every target is checked before anything renders; the files appear only
  // when the render is complete, and an interrupt removes them.
  toolfiles::OutputFiles files({options.songPath, options.presetPath});
  int wavOutput = -1;
  int floatOutput = -1;
  Measure measure;
  measure.wavPath = options.outputPath;
  measure.floatPath = options.floatPath;
  std::string text;
  std::string failure;
  try {
    // The WAV output is asked for as seekable, because libsndfile goes back to the WAV header once
    // the length is known.
    if (writeWav) wavOutput = files.add(options.outputPath, toolfiles::OutputKind::Seekable);
    if (!options.floatPath.empty()) floatOutput = files.add(options.floatPath);
    files.open();
    text = render(options, measure, files, wavOutput, floatOutput, progressTerminal);
  } catch (const RenderError& error) {
    failure = error.message;
  } catch (const toolfiles::FileError& error) {
    failure = error.what();
  }
  // Closed before commit, so a failed flush or close stops the files from being renamed into
  // place.
  closeFiles(measure);
  // A write error from the blocks counts only when nothing was thrown.
  if (failure.empty()) failure = measure.writeError;
  if (failure.empty()) {
    try {
      files.commit();
    } catch (const toolfiles::FileError& error) {
      failure = error.what();
    }
  }
  // Reached on every path, success or failure.
  files.discard();

  if (!failure.empty()) {
    err += "vornadel-render: " + failure + "\n";
    return 1;
  }
  // A digest run prints only the 16-digit hex digest; the summary text is dropped.
  if (options.digestOnly) {
    out += format("%016" PRIx64 "\n", measure.digest);
    return 0;
  }
  out += text;
  if (wavOutput >= 0) out += "wrote             " + options.outputPath + "\n";
  if (floatOutput >= 0) out += "wrote             " + options.floatPath + " (float32, L R interleaved)\n";
  return 0;
}
