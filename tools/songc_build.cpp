// From notes to events, the blob's invariants, encoding, the generated C++
// source and the dump.
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/song.h"
#include "tools/songc.h"

namespace {

std::string format(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

}  // namespace

std::string noteName(int32_t note) {
  static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note < 12) return format("n%d", note);  // octave -1 has no name in the format
  return format("%s%d", names[note % 12], note / 12 - 1);
}

SongEvents buildEvents(const SongNotes& notes, const std::string& name) {
  SongEvents events;
  for (int32_t t = 0; t < SONGC_TRACKS; ++t) {
    std::vector<SongNote> track = notes.tracks[t];
    std::stable_sort(track.begin(), track.end(), [](const SongNote& a, const SongNote& b) {
      return a.note != b.note ? a.note < b.note : a.start < b.start;
    });
    // Per pitch, in time order: a note that starts at the same time as the
    // previous one of its pitch joins it; one that starts while it sounds
    // ends it there. A note of no length lasts one tick.
    std::vector<SongNote> kept;
    for (const SongNote& n : track) {
      if (!kept.empty() && kept.back().note == n.note) {
        SongNote& previous = kept.back();
        if (n.start == previous.start) {
          previous.end = std::max(previous.end, n.end);
          previous.velocity = std::max(previous.velocity, n.velocity);
          continue;
        }
        if (n.start < previous.end) previous.end = n.start;
      }
      kept.push_back(n);
      if (kept.back().end <= kept.back().start) kept.back().end = kept.back().start + 1;
    }
    // Overlap trimming can only shorten notes, and two starts of a pitch
    // differ, so the one-tick minimum never runs into the next note.
    std::vector<TrackEvent>& out = events.tracks[t];
    for (const SongNote& n : kept) {
      out.push_back({n.start, STATUS_NOTE_ON, n.note, n.velocity, n.where});
      out.push_back({n.end, STATUS_NOTE_OFF, n.note, 0, n.where});
    }
    std::stable_sort(out.begin(), out.end(), [](const TrackEvent& a, const TrackEvent& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      if (a.status != b.status) return a.status == STATUS_NOTE_OFF;
      return a.note < b.note;
    });
  }
  checkEvents(events, name);
  return events;
}

void checkEvents(const SongEvents& events, const std::string& name) {
  uint32_t length = 0;
  uint32_t largestDelta = 0;
  std::string largestWhere = name;
  for (int32_t t = 0; t < SONGC_TRACKS; ++t) {
    uint32_t previous = 0;
    int32_t balance = 0;
    for (const TrackEvent& e : events.tracks[t]) {
      if (e.note > SONGC_HIGHEST_NOTE) {
        throw SongError(
            format("%s: track %d: note %d is above the highest note B-8 (119)", e.where.c_str(), t, e.note));
      }
      if (e.status != STATUS_NOTE_ON && e.status != STATUS_NOTE_OFF) {
        throw SongError(format("%s: track %d: status 0x%02X is neither note-on nor note-off", e.where.c_str(),
                               t, e.status));
      }
      if (e.tick < previous)
        throw SongError(format("%s: track %d: events out of time order", e.where.c_str(), t));
      const uint32_t delta = e.tick - previous;
      if (delta > SONG_MAX_DELTA) {
        throw SongError(
            format("%s: track %d: %u ticks since the track's previous event; a delta holds at most "
                   "32766 ticks (add a note in between)",
                   e.where.c_str(), t, delta));
      }
      if (delta > largestDelta) {
        largestDelta = delta;
        largestWhere = e.where;
      }
      previous = e.tick;
      balance += e.status == STATUS_NOTE_ON ? 1 : -1;
    }
    if (balance != 0) {
      throw SongError(format("%s: track %d: %d more note-ons than note-offs", name.c_str(), t, balance));
    }
    length = std::max(length, previous);
  }
  if (static_cast<uint64_t>(length) + largestDelta >= SONG_LENGTH_LIMIT) {
    throw SongError(
        format("%s: the song's length of %u ticks plus its largest delta of %u ticks (at %s) reaches "
               "65535; the sequencer's pending times are 16-bit",
               name.c_str(), length, largestDelta, largestWhere.c_str()));
  }
}

std::vector<uint8_t> encodeSongBlob(const SongEvents& events, const std::string& name) {
  checkEvents(events, name);
  std::vector<uint8_t> blob(SONG_HEADER_BYTES, 0);
  auto putWord = [&blob](size_t at, uint32_t value) {
    for (int32_t b = 0; b < 4; ++b) blob[at + b] = static_cast<uint8_t>(value >> (8 * b));
  };
  uint32_t total = 0;
  for (int32_t t = 0; t < SONGC_TRACKS; ++t) {
    const std::vector<TrackEvent>& track = events.tracks[t];
    putWord(4 + 4 * t, static_cast<uint32_t>(blob.size()));
    uint32_t previous = 0;
    for (const TrackEvent& e : track) {
      const uint32_t delta = e.tick - previous;
      previous = e.tick;
      if (delta < 128) {
        blob.push_back(static_cast<uint8_t>(2 * delta));
      } else {
        const uint32_t raw = 2 * delta + 1;
        blob.push_back(static_cast<uint8_t>(raw));
        blob.push_back(static_cast<uint8_t>(raw >> 8));
      }
    }
    blob.push_back(0xFF);
    blob.push_back(0xFF);
    for (const TrackEvent& e : track) blob.push_back(e.status);
    // Velocity 127 is implied by bit 7 of the note byte; note-offs store 0.
    for (const TrackEvent& e : track) {
      blob.push_back(static_cast<uint8_t>(e.note | (e.velocity == 127 ? NOTE_IMPLIED_VELOCITY : 0)));
    }
    for (const TrackEvent& e : track) {
      if (e.velocity != 127) blob.push_back(e.velocity);
    }
    total += static_cast<uint32_t>(track.size());
  }
  putWord(0, SONG_EVENT_WEIGHT * total);

  // The player trusts its blob: prove this one with the same checks an
  // untrusted blob gets, and decode it back.
  std::string error;
  if (!validateSongBlob(blob.data(), blob.size(), &error)) {
    throw SongError(name + ": internal error, the encoded blob is invalid: " + error);
  }
  Song* song = decodeSong(blob.data());
  bool same = true;
  for (int32_t t = 0; t < SONGC_TRACKS; ++t) {
    const SongTrack& decoded = song->tracks[t];
    const std::vector<TrackEvent>& track = events.tracks[t];
    same = same && decoded.eventCount == track.size();
    uint32_t tick = 0;
    for (uint32_t j = 0; same && j < decoded.eventCount; ++j) {
      const SongEvent& d = decoded.events[j];
      tick += d.delta;
      same = tick == track[j].tick && d.status == track[j].status && d.note == track[j].note &&
             d.velocity == track[j].velocity;
    }
  }
  freeSong(song);
  if (!same) throw SongError(name + ": internal error, the encoded blob decodes to other events");
  return blob;
}

std::string songBlobSource(const std::vector<uint8_t>& blob, const SongGrid& grid,
                           const std::string& source) {
  std::string text =
      "// Generated by vornadel-songc from " + source + "; do not edit, rebuild the `song_data` target.\n";
  text += "#include \"data/song_data.h\"\n\n";
  text += "// clang-format off\n";
  text += format("const uint8_t SONG_BLOB[%zu] = {\n", blob.size());
  for (size_t i = 0; i < blob.size(); i += 16) {
    text += "   ";
    for (size_t j = i; j < std::min(blob.size(), i + 16); ++j) text += format(" 0x%02X,", blob[j]);
    text += "\n";
  }
  text += "};\n";
  text += "// clang-format on\n";
  text += "const uint32_t SONG_BLOB_SIZE = sizeof(SONG_BLOB);\n";
  text += format("const uint32_t SONG_TICKS_PER_STEP = %u;\n", grid.ticksPerStep);
  text += format("const uint32_t SONG_STEPS_PER_BAR = %u;\n", grid.stepsPerBar);
  return text;
}
