// Standard MIDI Files, format 0 and 1: notes with their tempo map, converted
// to ticks of 220 frames at 44100 Hz from absolute times (no drift).
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <tuple>

#include "tools/songc.h"

namespace {

constexpr uint32_t DEFAULT_TEMPO_US = 500000;  // microseconds per quarter note until a tempo event
// Song ticks per microsecond: 44100 / 220 / 1e6 = 441 / 2200000.
constexpr uint64_t TICK_NUMERATOR = 441;
constexpr uint64_t TICK_DENOMINATOR = 2200000;
// The largest song tick a note may convert to; songTick fails above it.
constexpr uint64_t SONG_TICK_LIMIT = 65535;

using u128 = unsigned __int128;

// A tempo event at an absolute MIDI tick of the track it came from; events from every track go
// into one list.
struct TempoChange {
  uint64_t tick;  // MIDI ticks
  uint32_t microsPerQuarter;
};

// A note in MIDI ticks. end starts equal to start and is set when the matching note-off, or the
// end of its track, is reached; offset and midiTrack only feed error messages.
struct RawNote {
  uint64_t start;  // MIDI ticks
  uint64_t end;
  uint8_t note;
  uint8_t velocity;
  int32_t songTrack;
  size_t offset;  // of the note-on, in the file
  int32_t midiTrack;
};

// read() walks the header and chunks, readTrack collects notes and tempo events into the members,
// and convert() maps MIDI ticks to song ticks only once every track's tempo events are known. Each
// reader serves a single read() call.
class MidiReader {
 public:
  MidiReader(const uint8_t* data, size_t size, const std::string& name, MidiMapping mapping)
      : data_(data), size_(size), name_(name), mapping_(mapping) {}

  SongNotes read() {
    if (size_ < 14 || !tagAt(0, "MThd")) failAt(0, "not a Standard MIDI File (no MThd header)");
    const uint32_t headerLength = be32(4);
    // size_ is at least 14 here, so size_ - 8 cannot wrap; a header longer than 6 bytes has its
    // extra bytes skipped.
    if (headerLength < 6 || headerLength > size_ - 8)
      failAt(4, "header length " + std::to_string(headerLength) + " is wrong");
    const uint16_t format = be16(8);
    const uint16_t trackCount = be16(10);
    division_ = be16(12);
    if (format > 1) failAt(8, "format " + std::to_string(format) + " is not supported (only 0 and 1)");
    // Bit 15 of the division selects SMPTE timing; only ticks per quarter note are handled.
    if (division_ & 0x8000) failAt(12, "SMPTE time division is not supported (use ticks per quarter note)");
    if (division_ == 0) failAt(12, "time division 0 ticks per quarter note");

    size_t at = 8 + headerLength;
    int32_t track = 0;
    while (track < trackCount) {
      // Written as a subtraction so a large length cannot overflow the test; at never passes size_
      // because each chunk's length was checked against the bytes left.
      if (size_ - at < 8) {
        failAt(at, "the header announces " + std::to_string(trackCount) + " tracks but the file holds " +
                       std::to_string(track));
      }
      const uint32_t length = be32(at + 4);
      if (length > size_ - at - 8) {
        failAt(at, "chunk of " + std::to_string(length) + " bytes runs past the end of the file", track);
      }
      // Chunks with another tag are skipped without being counted, so the loop runs until
      // trackCount MTrk chunks have been read.
      if (tagAt(at, "MTrk")) readTrack(track++, at + 8, at + 8 + length);
      at += 8 + length;
    }
    return convert();
  }

 private:
  [[noreturn]] void failAt(size_t offset, const std::string& what, int32_t track = -1) const {
    std::string where = name_ + ": ";
    if (track >= 0) where += "MIDI track " + std::to_string(track) + ", ";
    throw SongError(where + "byte " + std::to_string(offset) + ": " + what);
  }

  bool tagAt(size_t at, const char* tag) const {
    return size_ - at >= 4 && data_[at] == tag[0] && data_[at + 1] == tag[1] && data_[at + 2] == tag[2] &&
           data_[at + 3] == tag[3];
  }
  uint16_t be16(size_t at) const { return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]); }
  uint32_t be32(size_t at) const {
    return static_cast<uint32_t>(data_[at]) << 24 | static_cast<uint32_t>(data_[at + 1]) << 16 |
           static_cast<uint32_t>(data_[at + 2]) << 8 | data_[at + 3];
  }

  // A MIDI variable-length number: seven bits per byte, most significant first, with the top bit
  // set on every byte but the last. For example 0x81 0x00 reads as 128. A fifth byte, or running
  // past end, fails.
  uint32_t quantity(size_t& at, size_t end, int32_t track) const {
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) {
      if (at >= end) failAt(at, "variable-length number runs past the end of the track", track);
      const uint8_t b = data_[at++];
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    failAt(at - 4, "variable-length number longer than 4 bytes", track);
  }

  void readTrack(int32_t track, size_t at, size_t end) {
    // Ticks are absolute from the start of this track; every track starts again at 0.
    uint64_t tick = 0;
    uint8_t running = 0;
    // Open notes per (channel, pitch), first in first out.
    std::map<std::pair<int32_t, int32_t>, std::deque<size_t>> open;
    bool hasNotes = false;
    while (at < end) {
      tick += quantity(at, end, track);
      const size_t eventAt = at;
      if (at >= end) failAt(at, "event missing after its delta time", track);
      uint8_t status = data_[at];
      // Meta and system exclusive events leave the running status as it
      // was: a well-formed file never relies on either way.
      if (status == 0xFF) {
        if (end - at < 2) failAt(at, "meta event cut off", track);
        const uint8_t type = data_[at + 1];
        at += 2;
        const uint32_t length = quantity(at, end, track);
        if (length > end - at) failAt(eventAt, "meta event runs past the end of the track", track);
        if (type == 0x51) {
          if (length != 3)
            failAt(eventAt, "tempo event of " + std::to_string(length) + " bytes (3 expected)", track);
          const uint32_t tempo = static_cast<uint32_t>(data_[at]) << 16 | data_[at + 1] << 8 | data_[at + 2];
          if (tempo == 0) failAt(eventAt, "tempo of 0 microseconds per quarter note", track);
          tempos_.push_back({tick, tempo});
        }
        at += length;
        // An end-of-track meta event stops reading even when bytes remain in the chunk.
        if (type == 0x2F) break;  // end of track
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        ++at;
        const uint32_t length = quantity(at, end, track);
        if (length > end - at)
          failAt(eventAt, "system exclusive event runs past the end of the track", track);
        at += length;
        continue;
      }
      // A status byte becomes the running status; a data byte in its place reuses the last one,
      // which is why status is taken from running below in both cases.
      if (status & 0x80) {
        if (status >= 0xF0)
          failAt(eventAt, "status byte 0x" + hex(status) + " is not allowed in a file", track);
        running = status;
        ++at;
      } else if (running == 0) {
        failAt(eventAt, "data byte 0x" + hex(status) + " with no running status", track);
      }
      status = running;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other channel
      // message carries two.
      const int32_t dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      if (end - at < static_cast<size_t>(dataBytes)) failAt(eventAt, "channel event cut off", track);
      const uint8_t a = data_[at];
      const uint8_t b = dataBytes == 2 ? data_[at + 1] : 0;
      if ((a | b) & 0x80) failAt(eventAt, "data byte above 0x7F in a channel event", track);
      at += dataBytes;
      const int32_t kind = status & 0xF0;
      const int32_t channel = status & 0x0F;
      // A note-on with velocity 0 falls to the next branch and ends a note, as the MIDI standard
      // treats it.
      if (kind == 0x90 && b != 0) {
        if (a > SONGC_HIGHEST_NOTE) {
          failAt(eventAt, "note " + std::to_string(a) + " is above the highest note B-8 (119)", track);
        }
        int32_t songTrack = channel;
        if (mapping_ == MidiMapping::Channels && channel >= SONGC_MIDI_TRACKS) {
          failAt(eventAt,
                 "note on MIDI channel " + std::to_string(channel + 1) +
                     "; channels 1..14 map to song tracks 0..13 (or map tracks with --by-track)",
                 track);
        }
        if (mapping_ == MidiMapping::Tracks) {
          // Fires only on the first note of a track, once 14 tracks already hold notes. The song
          // track is the index among note-holding tracks in file order, so tracks without notes
          // take none.
          if (!hasNotes && noteTracks_ == SONGC_MIDI_TRACKS) {
            failAt(eventAt, "more than 14 MIDI tracks hold notes; song tracks are 0..13", track);
          }
          songTrack = noteTracks_;
        }
        hasNotes = true;
        // Keyed by channel and pitch, so one pitch on two channels of a track pairs separately; a
        // note-off with nothing open is ignored, and repeated note-ons close oldest first.
        open[{channel, a}].push_back(notes_.size());
        notes_.push_back({tick, tick, a, b, songTrack, eventAt, track});
      } else if (kind == 0x80 || kind == 0x90) {
        auto found = open.find({channel, a});
        if (found != open.end() && !found->second.empty()) {
          notes_[found->second.front()].end = tick;
          found->second.pop_front();
        }
      }
    }
    // A note-on without its note-off ends with the track.
    for (auto& [key, pending] : open) {
      // tick here is where reading stopped: the end-of-track event or the last event in the chunk.
      for (size_t index : pending) notes_[index].end = tick;
    }
    if (hasNotes) ++noteTracks_;
  }

  static std::string hex(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
  }

  // Song ticks of an absolute MIDI tick: microseconds from the tempo map,
  // kept as an exact integer (MIDI ticks x microseconds per quarter), rounded once.
  uint64_t songTick(uint64_t tick, size_t offset, int32_t track) const {
    // The last tempo change before `tick` (of several at one tick, the last).
    const auto after = std::lower_bound(tempos_.begin(), tempos_.end(), tick,
                                        [](const TempoChange& c, uint64_t t) { return c.tick < t; });
    u128 micros;  // x division
    if (after == tempos_.begin()) {
      micros = static_cast<u128>(tick) * DEFAULT_TEMPO_US;
    } else {
      const size_t i = static_cast<size_t>(after - tempos_.begin()) - 1;
      // A change exactly at tick is not the one picked, which gives the same value because no time
      // has passed at its tempo.
      micros = microsAt_[i] + static_cast<u128>(tick - tempos_[i].tick) * tempos_[i].microsPerQuarter;
    }
    const u128 denominator = static_cast<u128>(division_) * TICK_DENOMINATOR;
    // Rounds to the nearest song tick. Example: division 480, default tempo, tick 480 gives micros
    // 240000000 and denominator 1056000000, so (240000000 x 441 + 528000000) / 1056000000 = 100.
    const u128 result = (micros * TICK_NUMERATOR + denominator / 2) / denominator;
    if (result > SONG_TICK_LIMIT) {
      failAt(offset,
             "note at MIDI tick " + std::to_string(tick) + " lies past 65535 song ticks (about " +
                 std::to_string(65535 * FRAMES_PER_TICK / 44100) + " s)",
             track);
    }
    return static_cast<uint64_t>(result);
  }

  // Builds microsAt_[i], the elapsed time times division at tempos_[i]: each earlier span in MIDI
  // ticks times the tempo in force over it, starting from the default tempo.
  SongNotes convert() {
    // Tempo events of every track form one map; the later of two at one tick wins.
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    u128 micros = 0;
    uint64_t from = 0;
    uint32_t tempo = DEFAULT_TEMPO_US;
    for (const TempoChange& change : tempos_) {
      micros += static_cast<u128>(change.tick - from) * tempo;
      microsAt_.push_back(micros);
      from = change.tick;
      tempo = change.microsPerQuarter;
    }
    // Checked after all tracks, so a file that holds only tempo or other events fails here.
    if (notes_.empty()) throw SongError(name_ + ": the file holds no notes");
    SongNotes song;
    for (const RawNote& n : notes_) {
      // Start and end are each converted from absolute time, so rounding never builds up across
      // notes; both report the note-on's offset on failure.
      const uint32_t start = static_cast<uint32_t>(songTick(n.start, n.offset, n.midiTrack));
      const uint32_t end = static_cast<uint32_t>(songTick(n.end, n.offset, n.midiTrack));
      song.tracks[n.songTrack].push_back(
          {start, end, n.note, n.velocity,
           name_ + ": MIDI track " + std::to_string(n.midiTrack) + ", byte " + std::to_string(n.offset)});
    }
    return song;
  }

  const uint8_t* data_;
  size_t size_;
  std::string name_;
  MidiMapping mapping_;
  uint16_t division_ = 0;
  // How many tracks so far held a note; under the track mapping it is the song track of the next
  // track that does.
  int32_t noteTracks_ = 0;
  std::vector<TempoChange> tempos_;
  std::vector<u128> microsAt_;  // x division, at each tempo change
  std::vector<RawNote> notes_;
};

}  // namespace

// Reads the whole file in one pass and returns its notes grouped by song track.
SongNotes readMidiSong(const uint8_t* data, size_t size, const std::string& name, MidiMapping mapping) {
  return MidiReader(data, size, name, mapping).read();
}
