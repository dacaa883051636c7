// The command line of vornadel-songc.
#include <cstdio>
#include <cstring>

#include "tools/songc.h"
#include "tools/tool_files.h"

namespace {

const char USAGE[] =
    "usage: vornadel-songc [--blob FILE] [--cpp FILE] [--by-track] INPUT\n"
    "       vornadel-songc --dump BLOB\n"
    "INPUT is a song in the text format (music/README.md) or a Standard MIDI File\n"
    "(format 0 or 1). --blob writes the binary blob, --cpp the C++ source for\n"
    "data/song_data.cpp. MIDI channels 1..14 become song tracks 0..13; with\n"
    "--by-track the MIDI tracks that hold notes do, in file order. --dump prints\n"
    "the events of a blob and a summary. Nothing is written unless the whole song\n"
    "is valid.\n";

// Reads the input as raw bytes and turns a file error into a SongError, so the single catch in
// runSongc reports it on err with exit code 1.
std::vector<uint8_t> readFile(const std::string& path) {
  try {
    const std::string text = toolfiles::readInput(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  } catch (const toolfiles::FileError& e) {
    throw SongError(e.what());
  }
}

}  // namespace

int runSongc(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::string input, blobPath, cppPath;
  bool dump = false;
  MidiMapping mapping = MidiMapping::Channels;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A --blob or --cpp given as the last argument has no path to take, so it falls through every
    // branch to the unexpected-argument error.
    if ((a == "--blob" || a == "--cpp") && i + 1 < args.size()) {
      (a == "--blob" ? blobPath : cppPath) = args[++i];
    } else if (a == "--dump") {
      dump = true;
    } else if (a == "--by-track") {
      mapping = MidiMapping::Tracks;
    } else if (a == "--help" || a == "-h") {
      out += USAGE;
      return 0;
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      err += "vornadel-songc: unexpected argument '" + a + "'\n" + USAGE;
      return 2;
    }
  }
  // A missing input is a usage error with code 2, and so is --dump together with --blob or --cpp,
  // since a dump only reads a blob and writes nothing.
  if (input.empty() || (dump && (!blobPath.empty() || !cppPath.empty()))) {
    err += USAGE;
    return 2;
  }
  try {
    const std::vector<uint8_t> data = readFile(input);
    if (dump) {
      out += dumpSongBlob(data, input);
      return 0;
    }
    // A file that starts with the four bytes MThd is read as MIDI and anything else as text. Only
    // the text parser fills in the grid, so for MIDI it stays {0, 0} and the generated source gets
    // zeros for ticks per step and steps per bar.
    const bool midi = data.size() >= 4 && std::memcmp(data.data(), "MThd", 4) == 0;
    SongGrid grid{0, 0};
    const SongNotes notes = midi ? readMidiSong(data.data(), data.size(), input, mapping)
                                 : parseSongText(std::string(data.begin(), data.end()), input, &grid);
    const SongEvents events = buildEvents(notes, input);
    const std::vector<uint8_t> blob = encodeSongBlob(events, input);
    std::vector<toolfiles::OutputContent> outputs;
    if (!blobPath.empty()) outputs.push_back({blobPath, std::string(blob.begin(), blob.end())});
    if (!cppPath.empty()) outputs.push_back({cppPath, songBlobSource(blob, grid, input)});
    try {
      // Files are written only after the song has been parsed, built and encoded without error, so
      // a failure anywhere earlier leaves every output untouched.
      toolfiles::writeOutputs(outputs, {input});
    } catch (const toolfiles::FileError& e) {
      throw SongError(e.what());
    }
    uint32_t total = 0;
    for (const auto& track : events.tracks) total += static_cast<uint32_t>(track.size());
    char line[200];
    std::snprintf(line, sizeof line, "%s: %u events, %zu bytes\n", input.c_str(), total, blob.size());
    out += line;
    return 0;
  } catch (const SongError& e) {
    err += std::string(e.what()) + "\n";
    return 1;
  }
}
