// The text format for writing music by hand (described in music/README.md).
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>

#include "app/song.h"
#include "tools/songc.h"

namespace {

// A note as written in a pattern, measured in steps; line is kept for error messages.
struct PatternNote {
  uint32_t step;    // from the pattern's start
  uint32_t length;  // steps
  int32_t note;
  uint8_t velocity;
  int32_t line;
};

// steps is the pattern's whole length, counting rests and held steps, and is also where the next
// token begins.
struct Pattern {
  int32_t line;
  uint32_t steps;
  std::vector<PatternNote> notes;
};

// One use of a pattern in a lane: shifted by transpose semitones and played repeat times back to
// back.
struct LaneItem {
  std::string name;
  int32_t transpose;
  uint32_t repeat;
};

// A line 'TRACK: items' inside a section; its items play one after another from the section's
// start.
struct Lane {
  int32_t track;
  int32_t line;
  std::vector<LaneItem> items;
};

// A section's lanes all start together; the section lasts length steps, or as long as its longest
// lane when length is 0.
struct Section {
  int32_t line;
  uint32_t length;  // steps; 0 when the longest lane decides
  std::vector<Lane> lanes;
};

// One word of a 'play' line: a section and how many times in a row it plays.
struct PlayItem {
  std::string name;
  uint32_t repeat;
  int32_t line;
};

// parse() reads the text line by line; pattern_ and section_ point into the maps while a block is
// open and decide whether a line is a pattern body, a lane or a top-level word. Checks that need
// the whole text run after the last line, and place() then turns the play list into notes.
class TextParser {
 public:
  TextParser(const std::string& name) : name_(name) {}

  SongNotes parse(const std::string& text) {
    // A UTF-8 byte-order mark, as some editors write, is not part of the song.
    static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
    // On a text shorter than three bytes compare just sees a shorter prefix and reports unequal.
    const bool marked = text.compare(0, 3, BYTE_ORDER_MARK) == 0;
    std::istringstream input(marked ? text.substr(3) : text);
    std::string raw;
    while (std::getline(input, raw)) {
      ++line_;
      // A '#' that begins a word starts a comment; inside a word it is a sharp.
      for (size_t i = 0; i < raw.size(); ++i) {
        // For example 'C#4 # chord' keeps C#4 and drops the rest of the line.
        if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
          raw.resize(i);
          break;
        }
      }
      std::istringstream words(raw);
      std::vector<std::string> tokens;
      for (std::string w; words >> w;) tokens.push_back(w);
      if (!tokens.empty()) parseLine(tokens);
    }
    // A block still open when the text ends fails at the line that opened it.
    if (pattern_) fail(pattern_->line, "pattern '" + patternName_ + "' has no 'end'");
    if (section_) fail(section_->line, "section '" + sectionName_ + "' has no 'end'");
    checkBarLines();
    checkPatternNames();
    return place();
  }

  // The grid of the song just parsed: bars of `bar` steps (16 when not given).
  SongGrid grid() const { return {tempo_, bar_ != 0 ? bar_ : SONGC_DEFAULT_BAR_STEPS}; }

 private:
  [[noreturn]] void fail(int32_t line, const std::string& what) const {
    throw SongError(name_ + ":" + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void fail(const std::string& what) const { fail(line_, what); }

  // Only plain decimal digits, no sign; at most nine digits keeps the 64-bit value far from
  // overflow before the range check, and an empty text fails as bad.
  uint32_t number(const std::string& text, uint32_t low, uint32_t high, const char* what) const {
    uint64_t value = 0;
    if (text.empty() || text.size() > 9) fail(std::string("bad ") + what + " '" + text + "'");
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) fail(std::string("bad ") + what + " '" + text + "'");
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < low || value > high) {
      fail(std::string(what) + " " + text + " is out of range (" + std::to_string(low) + ".." +
           std::to_string(high) + ")");
    }
    return static_cast<uint32_t>(value);
  }

  // A name starts with a letter or underscore and holds only letters, digits and underscores, so
  // it never contains '+', '-' or '*'.
  static bool isName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
  }

  void parseLine(const std::vector<std::string>& t) {
    if (pattern_) {
      // Only a line that is exactly 'end' closes the block; 'end' among other tokens in a pattern
      // is read as a note and fails.
      if (t[0] == "end" && t.size() == 1) {
        if (pattern_->steps == 0) fail(pattern_->line, "pattern '" + patternName_ + "' is empty");
        pattern_ = nullptr;
        return;
      }
      for (const std::string& token : t) patternToken(token);
      return;
    }
    if (section_) {
      if (t[0] == "end" && t.size() == 1) {
        if (section_->lanes.empty() && section_->length == 0) {
          fail(section_->line, "section '" + sectionName_ + "' has no lanes and no length");
        }
        section_ = nullptr;
        return;
      }
      sectionLine(t);
      return;
    }
    const std::string& word = t[0];
    if (word == "tempo") {
      if (t.size() != 2) fail("'tempo' takes one number: ticks per step");
      if (tempo_ != 0) fail("tempo given twice (first on line " + std::to_string(tempoLine_) + ")");
      // tempo_ of 0 means not given, which is why 0 lies outside the accepted range.
      tempo_ = number(t[1], 1, 32766, "tempo");
      tempoLine_ = line_;
    } else if (word == "bar") {
      if (t.size() != 2) fail("'bar' takes one number: steps per bar");
      if (bar_ != 0) fail("bar given twice (first on line " + std::to_string(barLine_) + ")");
      bar_ = number(t[1], 1, 65535, "bar");
      barLine_ = line_;
    } else if (word == "pattern") {
      if (t.size() != 2 && !(t.size() == 4 && t[2] == "velocity")) {
        fail("expected 'pattern NAME' or 'pattern NAME velocity V'");
      }
      if (!isName(t[1])) fail("bad pattern name '" + t[1] + "'");
      if (patterns_.count(t[1])) {
        fail("pattern '" + t[1] + "' defined twice (first on line " + std::to_string(patterns_[t[1]].line) +
             ")");
      }
      // operator[] creates the entry; the pointer stays valid while later entries are added, since
      // std::map does not move its elements.
      pattern_ = &patterns_[t[1]];
      *pattern_ = Pattern{line_, 0, {}};
      patternName_ = t[1];
      // The pattern's default velocity, 100 unless given; a note's '@V' overrides it for that note
      // only.
      velocity_ = t.size() == 4 ? static_cast<uint8_t>(number(t[3], 1, 127, "velocity")) : 100;
      // Reset so that a '_' at the start of this pattern cannot lengthen notes of the previous
      // one.
      lastNotes_ = 0;
    } else if (word == "section") {
      if (t.size() != 2 && !(t.size() == 4 && t[2] == "length")) {
        fail("expected 'section NAME' or 'section NAME length STEPS'");
      }
      if (!isName(t[1])) fail("bad section name '" + t[1] + "'");
      if (sections_.count(t[1])) {
        fail("section '" + t[1] + "' defined twice (first on line " + std::to_string(sections_[t[1]].line) +
             ")");
      }
      section_ = &sections_[t[1]];
      *section_ = Section{line_, t.size() == 4 ? number(t[3], 1, 65535, "section length") : 0, {}};
      sectionName_ = t[1];
    } else if (word == "play") {
      if (t.size() < 2) fail("'play' needs at least one section");
      for (size_t i = 1; i < t.size(); ++i) {
        // 'verse*3' plays section verse three times; without '*' the substring is the whole word.
        const size_t star = t[i].find('*');
        const std::string name = t[i].substr(0, star);
        if (!isName(name)) fail("bad section name '" + t[i] + "'");
        const uint32_t repeat =
            star == std::string::npos ? 1 : number(t[i].substr(star + 1), 1, 999, "repeat count");
        play_.push_back({name, repeat, line_});
      }
    } else if (word == "end") {
      fail("'end' without a pattern or section");
    } else {
      fail("unknown word '" + word + "' (expected tempo, bar, pattern, section or play)");
    }
  }

  // A pattern token: '.', '.:N', '_', '|', or notes joined by '+' with
  // optional ':LENGTH' and '@VELOCITY'.
  void patternToken(const std::string& token) {
    Pattern& p = *pattern_;
    // A bar line takes no step; only the step count so far is recorded.
    if (token == "|") {
      // Checked at the end against the bar length, wherever 'bar' is given.
      barLines_.push_back({line_, p.steps, patternName_});
      return;
    }
    if (token == "_") {
      if (lastNotes_ == 0) fail("'_' holds a note, but no note comes before it");
      // Lengthens every note of the last note token by one step, so 'C-4+E-4 _' gives both notes
      // length 2; after a rest lastNotes_ is 0 and '_' fails.
      for (size_t i = p.notes.size() - lastNotes_; i < p.notes.size(); ++i) p.notes[i].length += 1;
      p.steps += 1;
      return;
    }
    size_t at = 0;
    std::vector<int32_t> notes;
    // A rest is '.' with an optional ':N'; '@' is refused on it because notes stays empty.
    if (token[0] == '.') {
      at = 1;
    } else {
      for (;;) {
        notes.push_back(noteAt(token, at));
        if (at < token.size() && token[at] == '+') {
          ++at;
          continue;
        }
        break;
      }
    }
    uint32_t length = 1;
    uint8_t velocity = velocity_;
    bool haveLength = false, haveVelocity = false;
    // Each suffix is a mark and the digits after it; each mark may appear once, in either order,
    // and a mark with no digits fails in number().
    while (at < token.size()) {
      const char mark = token[at];
      size_t end = at + 1;
      while (end < token.size() && std::isdigit(static_cast<unsigned char>(token[end]))) ++end;
      const std::string digits = token.substr(at + 1, end - at - 1);
      if (mark == ':' && !haveLength) {
        length = number(digits, 1, 65535, "length");
        haveLength = true;
      } else if (mark == '@' && !haveVelocity && !notes.empty()) {
        velocity = static_cast<uint8_t>(number(digits, 1, 127, "velocity"));
        haveVelocity = true;
      } else {
        fail("cannot read '" + token + "' (a note is like C-4, A#3:2 or C-4+E-4@90; a rest is '.' or '.:4')");
      }
      at = end;
    }
    // Notes of a chord share their step, length and velocity.
    for (int32_t n : notes) p.notes.push_back({p.steps, length, n, velocity, line_});
    lastNotes_ = notes.size();
    p.steps += length;
    if (p.steps > 65535) fail("pattern '" + patternName_ + "' is longer than 65535 steps");
  }

  // A note name at token[at]: letter, then '-', '#', 'b' or nothing, then
  // the octave 0..8 ("C-4", "C4", "A#3", "Bb3").
  int32_t noteAt(const std::string& token, size_t& at) const {
    // Semitones above C for each letter from A to G.
    static const int32_t semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    auto bad = [&]() {
      fail("cannot read '" + token + "' (a note is like C-4, A#3:2 or C-4+E-4@90; a rest is '.' or '.:4')");
    };
    // At least a letter and one more character must remain.
    if (token.size() < at + 2) bad();
    const size_t begin = at;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[at++])));
    if (letter < 'A' || letter > 'G') bad();
    int32_t note = semitones[letter - 'A'];
    if (token[at] == '#') {
      note += 1;
      ++at;
    } else if (token[at] == 'b') {
      note -= 1;
      ++at;
    } else if (token[at] == '-') {
      ++at;
    }
    if (at >= token.size() || token[at] < '0' || token[at] > '9') bad();
    // The octave adds 12 x (octave + 1), so C-4 is 60 and A-4 is 69; Cb0 comes to 11 and B#8 to
    // 120, both refused below.
    note += 12 * (token[at++] - '0' + 1);
    if (note < SONGC_LOWEST_WRITTEN_NOTE || note > SONGC_HIGHEST_NOTE) {
      fail("note '" + token.substr(begin, at - begin) + "' is " + std::to_string(note) +
           ", outside 12..119 (C-0 = 12, B-8 = 119)");
    }
    return note;
  }

  // "T: item item ..." with items NAME, NAME+N, NAME-N, each with '*REPEAT'.
  void sectionLine(const std::vector<std::string>& t) {
    const std::string& head = t[0];
    if (head.size() < 2 || head.back() != ':') fail("expected a lane 'TRACK: pattern ...' or 'end'");
    // The head is the track number and ':', as in '3:'; numbers up to 15 parse, so tracks 14 and
    // 15 reach the clearer message below.
    Lane lane{static_cast<int32_t>(number(head.substr(0, head.size() - 1), 0, 15, "track")), line_, {}};
    if (lane.track >= SONGC_MIDI_TRACKS) {
      fail("track " + std::to_string(lane.track) + " has no instrument and never sounds; tracks 0.." +
           std::to_string(SONGC_MIDI_TRACKS - 1) + " do");
    }
    if (t.size() < 2) fail("lane of track " + std::to_string(lane.track) + " names no pattern");
    for (size_t i = 1; i < t.size(); ++i) {
      std::string item = t[i];
      uint32_t repeat = 1;
      const size_t star = item.find('*');
      if (star != std::string::npos) {
        // The repeat is cut off first, then the transposition, so 'bass+12*2' plays pattern bass
        // up 12 semitones, twice.
        repeat = number(item.substr(star + 1), 1, 999, "repeat count");
        item.resize(star);
      }
      int32_t transpose = 0;
      const size_t sign = item.find_first_of("+-");
      if (sign != std::string::npos) {
        const int32_t amount = static_cast<int32_t>(number(item.substr(sign + 1), 0, 119, "transposition"));
        transpose = item[sign] == '+' ? amount : -amount;
        item.resize(sign);
      }
      if (!isName(item)) fail("bad pattern name '" + t[i] + "'");
      lane.items.push_back({item, transpose, repeat});
    }
    section_->lanes.push_back(std::move(lane));
  }

  // Expands the play list into notes. Every limit is checked as the song
  // grows, so a short text that repeats a great deal fails at once instead
  // of building the whole song first: time stops at the song's length limit
  // (every repetition moves it on by at least one step), and events stop at
  // the song's event limit (below the blob's 2^24 events per track).
  void checkBarLines() const {
    // Without a 'bar' line no bar line is checked; the 16-step default of the grid is not applied
    // here.
    if (bar_ == 0) return;
    for (const BarLine& b : barLines_) {
      // With bar 16, a '|' after 8 steps of a pattern fails.
      if (b.steps % bar_ != 0) {
        fail(b.line, "bar line after " + std::to_string(b.steps) + " steps of pattern '" + b.pattern +
                         "', not a multiple of the bar's " + std::to_string(bar_) + " steps");
      }
    }
  }

  // Every lane's patterns exist, whether its section is played or not.
  void checkPatternNames() const {
    for (const auto& [name, section] : sections_) {
      for (const Lane& lane : section.lanes) {
        for (const LaneItem& li : lane.items) {
          if (!patterns_.count(li.name)) fail(lane.line, "unknown pattern '" + li.name + "'");
        }
      }
    }
  }

  // Every lane of a section starts at sectionStart, in steps; steps become ticks only when
  // multiplied by tempo_. The section then moves the start on by its given length, or by its
  // longest lane.
  SongNotes place() {
    if (play_.empty()) fail(line_, "no 'play' line: the song plays nothing");
    // Tempo is required for text songs because it converts steps to ticks.
    if (tempo_ == 0) fail(line_, "no 'tempo' line (ticks per step, e.g. 'tempo 24')");
    SongNotes song;
    uint64_t songEvents = 0;
    uint64_t sectionStart = 0;  // steps
    for (const PlayItem& item : play_) {
      auto found = sections_.find(item.name);
      if (found == sections_.end()) fail(item.line, "unknown section '" + item.name + "'");
      const Section& section = found->second;
      for (uint32_t r = 0; r < item.repeat; ++r) {
        uint64_t longest = 0;
        for (const Lane& lane : section.lanes) {
          uint64_t at = sectionStart;
          std::vector<SongNote>& track = song.tracks[lane.track];
          for (const LaneItem& li : lane.items) {
            const Pattern& pattern = patterns_.at(li.name);  // every name was checked when parsed
            for (uint32_t k = 0; k < li.repeat; ++k) {
              // Checked before each repetition is added, so no note of a repetition that breaks a
              // limit is placed.
              if (at - sectionStart + pattern.steps > SONGC_MAX_SECTION_STEPS) {
                fail(lane.line, "the lane runs past " + std::to_string(SONGC_MAX_SECTION_STEPS) +
                                    " steps, the most a section may last");
              }
              // The end of the pattern in ticks must stay within the limit, so every start and end
              // below fits its uint32 cast.
              if ((at + pattern.steps) * tempo_ > SONG_LENGTH_LIMIT) {
                fail(lane.line, "the song runs past tick " + std::to_string(SONG_LENGTH_LIMIT) +
                                    " (in section '" + item.name + "', pass " + std::to_string(r + 1) +
                                    "); a song lasts less than " + std::to_string(SONG_LENGTH_LIMIT) +
                                    " ticks");
              }
              // Each note gives one note-on and one note-off.
              const uint64_t events = 2 * static_cast<uint64_t>(pattern.notes.size());
              songEvents += events;
              if (songEvents > SONGC_MAX_SONG_EVENTS) {
                fail(lane.line, "the song gets more than " + std::to_string(SONGC_MAX_SONG_EVENTS) +
                                    " events, the most a song compiles to");
              }
              for (const PatternNote& n : pattern.notes) {
                const int32_t note = n.note + li.transpose;
                // Checked on the result, so transposing can bring a note below the written minimum
                // of 12, down to 0.
                if (note < 0 || note > SONGC_HIGHEST_NOTE) {
                  fail(lane.line, "pattern '" + li.name + "' transposed by " + std::to_string(li.transpose) +
                                      " puts the note of line " + std::to_string(n.line) + " at " +
                                      std::to_string(note) + ", outside 0..119");
                }
                // Example: tempo 24, a pattern starting at song step 16 with a note at its step 2
                // of length 2 gives start 432 and end 480.
                const uint64_t start = (at + n.step) * tempo_;
                const uint64_t end = (at + n.step + n.length) * tempo_;
                track.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                                 static_cast<uint8_t>(note), n.velocity,
                                 name_ + ":" + std::to_string(n.line) + " (pattern " + li.name +
                                     " in section " + item.name + ", lane line " + std::to_string(lane.line) +
                                     ")"});
              }
              at += pattern.steps;
            }
          }
          // A lane's length counts all its items and repeats from the section's start.
          longest = std::max(longest, at - sectionStart);
        }
        // A given length shorter than a lane fails; a longer one leaves silence at the section's
        // end.
        if (section.length != 0 && longest > section.length) {
          fail(section.line, "section '" + item.name + "' has length " + std::to_string(section.length) +
                                 " steps but a lane runs " + std::to_string(longest));
        }
        sectionStart += section.length != 0 ? section.length : longest;
        // The section end is checked on its own because a given length can reach past every lane.
        if (sectionStart * tempo_ > SONG_LENGTH_LIMIT) {
          fail(item.line, "the song runs past tick " + std::to_string(SONG_LENGTH_LIMIT) + " (section '" +
                              item.name + "', pass " + std::to_string(r + 1) + "); a song lasts less than " +
                              std::to_string(SONG_LENGTH_LIMIT) + " ticks");
        }
      }
    }
    return song;
  }

  std::string name_;
  int32_t line_ = 0;
  uint32_t tempo_ = 0;
  uint32_t bar_ = 0;  // steps per bar; bar lines are checked against it when set
  int32_t barLine_ = 0;
  // A '|' met in a pattern, kept until the end because 'bar' may come after the pattern.
  struct BarLine {
    int32_t line;
    uint32_t steps;  // from the pattern's start
    std::string pattern;
  };
  std::vector<BarLine> barLines_;
  int32_t tempoLine_ = 0;
  std::map<std::string, Pattern> patterns_;
  std::map<std::string, Section> sections_;
  std::vector<PlayItem> play_;
  // The pattern block being read, or null outside one; points into patterns_.
  Pattern* pattern_ = nullptr;
  std::string patternName_;
  uint8_t velocity_ = 100;
  // How many notes the most recent note token added; 0 at a pattern's start and after a rest.
  size_t lastNotes_ = 0;
  // The section block being read, or null outside one; points into sections_.
  Section* section_ = nullptr;
  std::string sectionName_;
};

}  // namespace

// grid is optional; a null pointer skips filling it.
SongNotes parseSongText(const std::string& text, const std::string& name, SongGrid* grid) {
  TextParser parser(name);
  SongNotes notes = parser.parse(text);
  if (grid) *grid = parser.grid();
  return notes;
}
