// What the renderer reads from outside: song blobs, preset tables and
// instrument lists, each checked before anything plays.
#include <cstdio>

#include "app/song.h"
#include "data/preset_data.h"
#include "records/params.h"
#include "records/preset_bytes.h"
#include "tools/render.h"
#include "tools/tool_files.h"

// Converts the tool's file error into a RenderError, so callers of the render tools only have to
// catch that one type.
std::vector<uint8_t> readRenderInput(const std::string& path) {
  try {
    const std::string bytes = toolfiles::readInput(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (const toolfiles::FileError& error) {
    throw RenderError{error.what()};
  }
}

// Walks the blob the way validateSongBlob does and says where its verdict
// comes from: the header field, the place a section runs out, or the start of
// the section that is wrong.
size_t songFaultOffset(const uint8_t* blob, size_t size) {
  // A blob too short for its header gets the same answer as a blob with no fault: its own size,
  // the place where it runs out.
  if (size < SONG_HEADER_BYTES) return size;
  uint64_t totalEvents = 0;
  uint64_t songLength = 0;
  size_t longestTrack = SONG_HEADER_BYTES;
  uint32_t largestDelta = 0;
  // The offset of track t sits in the word at byte 4 + 4t, after the header's first word. For
  // example, track 2's offset is read at byte 12. The offset must land past the header and inside
  // the blob, or the header field itself is blamed.
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t offset = readSongWord(blob + 4 + 4 * t);
    if (offset < SONG_HEADER_BYTES || offset >= size) return 4 + 4 * t;
    size_t cursor = offset;
    uint32_t count = 0;
    uint64_t trackLength = 0;
    for (;;) {
      if (cursor >= size) return size;
      uint32_t raw = blob[cursor];
      // A delta takes one byte, or two when the low bit is set. In the two-byte case the second
      // byte adds 256 times its value, and the delta is raw >> 1. For example, bytes 3 and 1 give
      // raw 259, which is delta 129.
      if (raw & 1u) {
        if (cursor + 1 >= size) return cursor;
        raw += 256u * blob[cursor + 1];
        cursor += 2;
      } else {
        cursor += 1;
      }
      // The terminator is tested before counting, so it is neither an event nor part of the
      // track's length.
      if (raw == SONG_TERMINATOR) break;
      if (++count > SONG_MAX_TRACK_EVENTS) return cursor;
      trackLength += raw >> 1;
      if ((raw >> 1) > largestDelta) largestDelta = raw >> 1;
    }
    // Two arrays of count bytes follow the deltas. Subtracting from size, with cursor never past
    // size, keeps the test from wrapping around.
    if (size - cursor < 2ull * count) return cursor;
    const size_t notes = cursor + count;
    uint32_t velocityBytes = 0;
    for (uint32_t j = 0; j < count; ++j) {
      // Each byte in the second array that lacks NOTE_IMPLIED_VELOCITY needs one more byte after
      // both arrays.
      if (!(blob[notes + j] & NOTE_IMPLIED_VELOCITY)) ++velocityBytes;
    }
    if (size - (notes + count) < velocityBytes) return notes + count;
    totalEvents += count;
    // The comparison is strict, so of two equally long tracks the first one is blamed.
    if (trackLength > songLength) {
      songLength = trackLength;
      longestTrack = offset;
    }
  }
  // This check runs only after all 16 tracks have been walked, so a structural fault is reported
  // before a header total that does not match.
  if (readSongWord(blob) != SONG_EVENT_WEIGHT * totalEvents) return 0;
  if (songLength + largestDelta >= SONG_LENGTH_LIMIT) return longestTrack;
  return size;
}

void checkSongBlob(const std::vector<uint8_t>& blob, const std::string& name) {
  std::string error;
  // The offset is worked out only when validation fails.
  if (!validateSongBlob(blob.data(), blob.size(), &error)) {
    throw RenderError{name + ": not a valid song blob at byte " +
                      std::to_string(songFaultOffset(blob.data(), blob.size())) + ": " + error};
  }
}

std::vector<uint8_t> loadPresetFile(const std::string& path) {
  std::vector<uint8_t> table = readRenderInput(path);
  checkPresetTable(table, path);
  return table;
}

void checkPresetTable(const std::vector<uint8_t>& table, const std::string& path) {
  const PresetBytesFault fault = presetBytesFault(table.data(), table.size(), PRESET_TABLE_SIZE);
  if (fault.wrongSize) {
    throw RenderError{path + ": a preset table is " + std::to_string(PRESET_TABLE_SIZE) +
                      " bytes, this file has " + std::to_string(table.size())};
  }
  if (fault.badByte >= 0) {
    // Row-major: 14 instruments per parameter.
    const int64_t i = fault.badByte;
    // The index splits into a parameter (quotient) and an instrument (remainder) by
    // PRESET_INSTRUMENTS.
    throw RenderError{
        path + ": byte " + std::to_string(i) + " (parameter " + std::to_string(i / PRESET_INSTRUMENTS) +
        ", instrument " + std::to_string(i % PRESET_INSTRUMENTS) + ") is " +
        std::to_string(table[static_cast<size_t>(i)]) + ", above " + std::to_string(PRESET_BYTE_MAX)};
  }
}

// Takes comma-separated numbers or inclusive ranges: "0,2,5-7" gives 0, 2, 5, 6, 7. Order and
// duplicates are kept as written, so "3,3" gives 3 twice. Empty text, or an empty item, is
// rejected.
std::vector<int32_t> parseInstrumentList(const std::string& text, const std::string& option) {
  auto bad = [&]() {
    return RenderError{option + " " + (text.empty() ? "(empty)" : text) +
                       ": expected instrument numbers 0..15 such as 3 or 0,2,5-7"};
  };
  auto number = [&](const std::string& part) {
    // At most two digits, so n cannot overflow. "07" is accepted as 7.
    if (part.empty() || part.size() > 2) throw bad();
    int32_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') throw bad();
      n = 10 * n + (c - '0');
    }
    if (n >= RENDER_INSTRUMENTS) throw bad();
    return n;
  };
  std::vector<int32_t> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only the first dash splits an item: in "5-6-7" the part after it is "6-7", which fails the
    // digit check.
    const size_t dash = item.find('-');
    const int32_t first = number(item.substr(0, dash));
    const int32_t last = dash == std::string::npos ? first : number(item.substr(dash + 1));
    if (last < first) throw bad();
    for (int32_t i = first; i <= last; ++i) list.push_back(i);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

// The running hash is passed in, so calls can be chained over many buffers starting from the
// offset basis. Each byte is XORed in, then the hash is multiplied by the FNV 64-bit prime modulo
// 2^64.
uint64_t fnv1a64(uint64_t hash, const void* bytes, size_t size) {
  constexpr uint64_t PRIME = 0x100000001b3ull;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= PRIME;
  }
  return hash;
}
