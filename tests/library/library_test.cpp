// The C interface against the renderer: the same PCM from the start, after a
// seek and after a live change of song; nothing allocated by render, note
// and parameter calls; every handle gives its memory back.
#include <gtest/gtest.h>
#include <vornadel.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/pcm.h"
#include "platform/heap.h"
#include "plugin/resampler.h"

namespace {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

uint64_t digest(const std::vector<int16_t>& pcm) {
  uint64_t hash = FNV_OFFSET;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  for (size_t i = 0; i < pcm.size() * sizeof(int16_t); ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `vornadel-render --seconds 20 --digest`, as tests/render_digest.txt keeps it.
uint64_t twentySecondsDigest() {
  std::istringstream lines(readText(std::string(VORNADEL_SOURCE_DIR) + "/tests/render_digest.txt"));
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#') last = line;
  }
  return std::stoull(last, nullptr, 16);
}

struct Handles {
  vornadel_song* song = nullptr;
  vornadel_player* player = nullptr;
  Handles() {
    EXPECT_EQ(vornadel_song_create(&song), VORNADEL_OK);
    EXPECT_EQ(vornadel_player_create(song, 1, &player), VORNADEL_OK);
  }
  ~Handles() {
    vornadel_player_destroy(player);
    vornadel_song_destroy(song);
  }
  std::vector<int16_t> render(size_t frames) {
    std::vector<int16_t> pcm(2 * frames);
    EXPECT_EQ(vornadel_player_render_s16(player, pcm.data(), frames), VORNADEL_OK);
    return pcm;
  }
};

std::vector<int16_t> slice(const std::vector<int16_t>& pcm, size_t first, size_t frames) {
  return std::vector<int16_t>(pcm.begin() + 2 * first, pcm.begin() + 2 * (first + frames));
}

}  // namespace

// In pieces of odd sizes, so block edges fall inside calls.
TEST(Library, TwentySecondsEqualTheRenderer) {
  Handles h;
  std::vector<int16_t> pcm;
  for (size_t done = 0, piece = 1; done < 20 * 44100; piece = piece * 7 % 1013 + 1) {
    const size_t run = std::min(piece, static_cast<size_t>(20 * 44100) - done);
    const std::vector<int16_t> part = h.render(run);
    pcm.insert(pcm.end(), part.begin(), part.end());
    done += run;
  }
  EXPECT_EQ(digest(pcm), twentySecondsDigest());
  vornadel_position place{};
  ASSERT_EQ(vornadel_player_position(h.player, &place), VORNADEL_OK);
  EXPECT_EQ(place.frame, 20 * 44100);
  EXPECT_EQ(place.passes, 0);
  EXPECT_GT(place.bar, 1);
}

// Forwards within the block, forwards past blocks, back to the start and
// back into the middle: each equals the same frames of one render.
TEST(Library, SeeksGiveTheFramesOfAWholeRender) {
  Handles whole;
  const std::vector<int16_t> reference = whole.render(9 * 44100);
  Handles h;
  for (int64_t frame : {int64_t{37}, int64_t{250000}, int64_t{0}, int64_t{123457}, int64_t{123499}}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(vornadel_player_seek_frame(h.player, frame), VORNADEL_OK);
    EXPECT_EQ(h.render(3000), slice(reference, static_cast<size_t>(frame), 3000));
  }
  // On three threads, the renderer's parallel path, from the start: seeks
  // back (a new engine) to a block and inside one, and renders long enough
  // for the workers right after a seek to a block whose events are due then.
  vornadel_player* parallel = nullptr;
  ASSERT_EQ(vornadel_player_create(h.song, 3, &parallel), VORNADEL_OK);
  int64_t bar3 = 0;
  ASSERT_EQ(vornadel_player_bar_frame(parallel, 3, &bar3), VORNADEL_OK);
  const struct {
    int64_t frame;
    size_t frames;
  } seeks[] = {{300001, 3000}, {bar3, 8000}, {2100, 3000}, {200001, 8000}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.frame);
    ASSERT_EQ(vornadel_player_seek_frame(parallel, seek.frame), VORNADEL_OK);
    std::vector<int16_t> pcm(2 * seek.frames);
    vornadel_player_render_s16(parallel, pcm.data(), seek.frames);
    EXPECT_EQ(pcm, slice(reference, static_cast<size_t>(seek.frame), seek.frames));
  }
  vornadel_player_destroy(parallel);
  int64_t barFrame = 0;
  ASSERT_EQ(vornadel_player_bar_frame(h.player, 3, &barFrame), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_seek_bar(h.player, 3), VORNADEL_OK);
  EXPECT_EQ(h.render(500), slice(reference, static_cast<size_t>(barFrame), 500));
  vornadel_position place{};
  vornadel_player_position(h.player, &place);
  EXPECT_EQ(place.bar, 3);
  EXPECT_EQ(place.beat, 1);
  int32_t bars = 0;
  int64_t pass = 0;
  vornadel_player_bar_count(h.player, &bars);
  vornadel_player_pass_frames(h.player, &pass);
  EXPECT_EQ(bars, 104);
  EXPECT_GT(pass, 3 * 60 * 44100);
}

// Render calls long enough for the worker threads and short ones between
// them, of the carried song and of a short song over several passes: the
// bits, the place and the levels of calls too short for the threads.
TEST(Library, ThreadsRenderTheBitsOfOne) {
  const char shortSong[] =
      "tempo 140\nbar 16\npattern p\n  C-4 . . .  E-4 . . .  G-4 . . .  . . . . |\nend\n"
      "section s length 16\n  0: p\n  1: p\nend\nplay s\n";
  for (bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "carried song" : "short song");
    vornadel_song* song = nullptr;
    vornadel_player* players[2] = {};
    ASSERT_EQ(vornadel_song_create(&song), VORNADEL_OK);
    if (!carried) {
      ASSERT_EQ(vornadel_song_load(song, shortSong, sizeof shortSong - 1, "short.txt"), VORNADEL_OK);
    }
    for (vornadel_player*& player : players) ASSERT_EQ(vornadel_player_create(song, 3, &player), VORNADEL_OK);
    int64_t pass = 0;
    vornadel_player_pass_frames(players[0], &pass);
    for (size_t frames : {size_t{37}, size_t{100000}, size_t{3301}, size_t{50}, size_t{144163}}) {
      std::vector<int16_t> pcm[2] = {std::vector<int16_t>(2 * frames), std::vector<int16_t>(2 * frames)};
      for (size_t done = 0; done < frames; done += 1000) {
        const size_t run = std::min<size_t>(1000, frames - done);
        ASSERT_EQ(vornadel_player_render_s16(players[0], pcm[0].data() + 2 * done, run), VORNADEL_OK);
      }
      ASSERT_EQ(vornadel_player_render_s16(players[1], pcm[1].data(), frames), VORNADEL_OK);
      EXPECT_EQ(pcm[1], pcm[0]) << frames;
    }
    vornadel_position places[2]{};
    float levels[2][VORNADEL_INSTRUMENTS]{};
    for (int32_t i = 0; i < 2; ++i) {
      vornadel_player_position(players[i], &places[i]);
      vornadel_player_levels(players[i], levels[i], VORNADEL_INSTRUMENTS);
    }
    EXPECT_EQ(places[1].frame, places[0].frame);
    EXPECT_EQ(places[1].passes, carried ? 0 : places[1].frame / pass);
    for (int32_t k = 0; k < VORNADEL_INSTRUMENTS; ++k) EXPECT_EQ(levels[1][k], levels[0][k]) << k;
    for (vornadel_player* player : players) vornadel_player_destroy(player);
    vornadel_song_destroy(song);
  }
}

// At 48000 Hz a player delivers what the plugin's resampler makes of its
// 44100 Hz frames, as floats and as 16 bits, in pieces of any size; back at
// 44100 Hz it delivers the song's frames from its place on, bit for bit.
TEST(Library, OtherRatesAreThePluginResamplersOutput) {
  constexpr size_t OUT = 30011;
  constexpr size_t IN = 2 * OUT * 44100 / 48000 + 20000;
  Handles direct;
  std::vector<float> song(2 * IN);
  ASSERT_EQ(vornadel_player_render_float(direct.player, song.data(), IN), VORNADEL_OK);
  const float* fed = song.data();
  plugincore::Resampler* resampler = plugincore::Resampler::create(
      48000,
      [](void* owner, float* piece) {
        const float*& at = *static_cast<const float**>(owner);
        std::copy(at, at + 2 * 100, piece);
        at += 2 * 100;
      },
      &fed);
  ASSERT_NE(resampler, nullptr);
  std::vector<float> expected(4 * OUT);
  resampler->read(expected.data(), static_cast<uint32_t>(2 * OUT));
  delete resampler;

  Handles h;
  ASSERT_EQ(vornadel_player_set_rate(h.player, 48000), VORNADEL_OK);
  std::vector<float> floats(2 * OUT);
  for (size_t done = 0, piece = 1; done < OUT; piece = piece * 7 % 1013 + 1) {
    const size_t run = std::min(piece, OUT - done);
    ASSERT_EQ(vornadel_player_render_float(h.player, floats.data() + 2 * done, run), VORNADEL_OK);
    done += run;
  }
  EXPECT_TRUE(std::equal(floats.begin(), floats.end(), expected.begin()));
  std::vector<int16_t> pcm = h.render(OUT);
  for (size_t i = 0; i < 2 * OUT; ++i) ASSERT_EQ(pcm[i], toPcm(expected[2 * OUT + i])) << i;

  ASSERT_EQ(vornadel_player_set_rate(h.player, 44100), VORNADEL_OK);
  vornadel_position place{};
  vornadel_player_position(h.player, &place);
  ASSERT_LT(static_cast<size_t>(place.frame) + 5000, IN);
  std::vector<float> after(2 * 5000);
  vornadel_player_render_float(h.player, after.data(), 5000);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), song.begin() + 2 * place.frame));
  EXPECT_EQ(vornadel_player_set_rate(h.player, 7999), VORNADEL_ERROR_ARGUMENT);
}

// A new song plays on from the same frame exactly as its own render has it
// there; a parameter edit survives a seek back (the player starts again).
TEST(Library, LiveChangesKeepThePlaceAndTheEdit) {
  const std::string text = readText(std::string(VORNADEL_SOURCE_DIR) + "/music/song.txt");
  ASSERT_FALSE(text.empty());
  const std::string changed = text + "\n# edited\n";
  Handles h;
  h.render(100001);
  vornadel_song* next = nullptr;
  ASSERT_EQ(vornadel_song_create(&next), VORNADEL_OK);
  ASSERT_EQ(vornadel_song_load(next, changed.data(), changed.size(), "song.txt"), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_replace_song(h.player, next), VORNADEL_OK);
  vornadel_player* fresh = nullptr;
  ASSERT_EQ(vornadel_player_create(next, 1, &fresh), VORNADEL_OK);
  std::vector<int16_t> expected(2 * 100001 + 2 * 2000);
  vornadel_player_render_s16(fresh, expected.data(), 100001 + 2000);
  EXPECT_EQ(h.render(2000), slice(expected, 100001, 2000));

  ASSERT_EQ(vornadel_player_set_param(h.player, 6, "volume", 0.3), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_set_param(fresh, 6, "volume", 0.3), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_seek_frame(fresh, 0), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_seek_frame(h.player, 0), VORNADEL_OK);
  std::vector<int16_t> a(2 * 20000);
  vornadel_player_render_s16(fresh, a.data(), 20000);
  EXPECT_EQ(h.render(20000), a);
  EXPECT_NE(a, slice(expected, 0, 20000));
  vornadel_player_destroy(fresh);
  vornadel_song_destroy(next);
}

TEST(Library, CompileErrorsNameTheSourceAndLine) {
  vornadel_song* song = nullptr;
  ASSERT_EQ(vornadel_song_create(&song), VORNADEL_OK);
  const std::string bad = "tempo 24\nbar 16\nnonsense here\n";
  EXPECT_EQ(vornadel_song_load(song, bad.data(), bad.size(), "bad.txt"), VORNADEL_ERROR_INPUT);
  EXPECT_NE(std::string(vornadel_song_error(song)).find("bad.txt:3"), std::string::npos)
      << vornadel_song_error(song);
  const std::string preset = "instrument = 2\n[osc1]\nwaveform = nothing\n";
  const vornadel_preset_text text{"p.preset", preset.data(), preset.size()};
  EXPECT_EQ(vornadel_song_load_presets(song, &text, 1), VORNADEL_ERROR_INPUT);
  EXPECT_NE(std::string(vornadel_song_error(song)).find("p.preset:3"), std::string::npos)
      << vornadel_song_error(song);
  const std::vector<uint8_t> table(VORNADEL_PRESET_TABLE_BYTES, 101);
  EXPECT_EQ(vornadel_song_load_preset_table(song, table.data(), table.size()), VORNADEL_ERROR_INPUT);
  EXPECT_NE(std::string(vornadel_song_error(song)).find("byte 0"), std::string::npos);
  vornadel_song_destroy(song);
}

// One instrument played note by note is the program's Instrument: the note
// sounds from the 100-frame step its offset falls in, and the positions go
// in and out unchanged.
TEST(Library, AnInstrumentPlaysFromItsStep) {
  const std::string preset = readText(std::string(VORNADEL_SOURCE_DIR) + "/music/presets/09-lead.preset");
  const vornadel_preset_text text{"09-lead.preset", preset.data(), preset.size()};
  vornadel_instrument* one = nullptr;
  vornadel_instrument* two = nullptr;
  ASSERT_EQ(vornadel_instrument_create(&one), VORNADEL_OK);
  ASSERT_EQ(vornadel_instrument_create(&two), VORNADEL_OK);
  ASSERT_EQ(vornadel_instrument_load_preset(one, &text), VORNADEL_OK);
  std::vector<float> positions(VORNADEL_PARAMETERS);
  ASSERT_EQ(vornadel_instrument_get_positions(one, positions.data(), positions.size()), VORNADEL_OK);
  ASSERT_EQ(vornadel_instrument_set_positions(two, positions.data(), positions.size()), VORNADEL_OK);
  std::vector<float> back(VORNADEL_PARAMETERS);
  vornadel_instrument_get_positions(two, back.data(), back.size());
  EXPECT_EQ(back, positions);

  std::vector<float> a(2 * 4000);
  std::vector<float> b(2 * 4000);
  ASSERT_EQ(vornadel_instrument_note_on(one, 69, 100, 150), VORNADEL_OK);
  ASSERT_EQ(vornadel_instrument_render_float(one, a.data(), 4000), VORNADEL_OK);
  // The same note given at the step's start, in calls of another size.
  vornadel_instrument_render_float(two, b.data(), 30);
  ASSERT_EQ(vornadel_instrument_note_on(two, 69, 100, 70), VORNADEL_OK);
  vornadel_instrument_render_float(two, b.data() + 60, 4000 - 30);
  EXPECT_EQ(a, b);
  bool silentBefore = true;
  for (int i = 0; i < 200; ++i) silentBefore &= a[static_cast<size_t>(i)] == 0.0f;
  EXPECT_TRUE(silentBefore);
  float loudest = 0.0f;
  for (float x : a) loudest = std::max(loudest, std::abs(x));
  EXPECT_GT(loudest, 0.01f);
  EXPECT_EQ(vornadel_instrument_all_notes_off(one), VORNADEL_OK);
  vornadel_instrument_destroy(one);
  vornadel_instrument_destroy(two);
}

// Render, note, solo, mute, level and parameter calls (not touching a pad
// table) on existing handles take nothing from the heap.
TEST(Library, RealTimeCallsAllocateNothing) {
  Handles h;
  vornadel_instrument* instrument = nullptr;
  ASSERT_EQ(vornadel_instrument_create(&instrument), VORNADEL_OK);
  std::vector<int16_t> pcm(2 * 5000);
  std::vector<float> floats(2 * 5000);
  float levels[VORNADEL_INSTRUMENTS];
  const uint64_t before = platformHeapAllocations();
  vornadel_player_render_s16(h.player, pcm.data(), 5000);
  vornadel_player_set_mute(h.player, 3, 1);
  vornadel_player_set_solo(h.player, 5, 1);
  vornadel_player_set_param(h.player, 2, "flt_lp_cutoff", 0.5);
  vornadel_player_render_float(h.player, floats.data(), 5000);
  vornadel_player_levels(h.player, levels, VORNADEL_INSTRUMENTS);
  vornadel_instrument_set_param(instrument, "volume", 0.7);
  vornadel_instrument_note_on(instrument, 60, 90, 10);
  vornadel_instrument_note_off(instrument, 60, 3000);
  vornadel_instrument_render_float(instrument, floats.data(), 5000);
  vornadel_instrument_all_notes_off(instrument);
  EXPECT_EQ(platformHeapAllocations(), before);
  vornadel_instrument_destroy(instrument);
}

// A player that has rendered a pass holds a snapshot at every bar line; seeks
// to bars far apart, back, and into the next pass give the frames of the
// render itself, on one thread and on two.
TEST(Library, SeeksAfterAPassRestoreItsSnapshots) {
  Handles h;
  int32_t left = -1;
  ASSERT_EQ(vornadel_player_prepare_seeks(h.player, 0, &left), VORNADEL_OK);
  EXPECT_GT(left, 100);
  int64_t pass = 0;
  ASSERT_EQ(vornadel_player_pass_frames(h.player, &pass), VORNADEL_OK);
  std::vector<int64_t> places;
  for (int32_t bar : {2, 41, 104, 3}) {
    int64_t frame = 0;
    ASSERT_EQ(vornadel_player_bar_frame(h.player, bar, &frame), VORNADEL_OK);
    places.push_back(frame);
  }
  places.push_back(pass + 1234);
  constexpr size_t FRAMES = 2000;
  // The whole render, with the frames at each place kept.
  std::vector<std::vector<int16_t>> expected(places.size());
  std::vector<int64_t> order(places);
  std::sort(order.begin(), order.end());
  int64_t at = 0;
  for (int64_t place : order) {
    h.render(static_cast<size_t>(place - at));
    const size_t index = static_cast<size_t>(std::find(places.begin(), places.end(), place) - places.begin());
    expected[index] = h.render(FRAMES);
    at = place + static_cast<int64_t>(FRAMES);
  }
  ASSERT_EQ(vornadel_player_prepare_seeks(h.player, 0, &left), VORNADEL_OK);
  EXPECT_EQ(left, 0);

  // On two threads: the workers stop at each bar line for its snapshot
  // while the first half of the pass renders; the rest come ahead, in
  // chunks, and the place stays.
  vornadel_player* threaded = nullptr;
  ASSERT_EQ(vornadel_player_create(h.song, 2, &threaded), VORNADEL_OK);
  ASSERT_EQ(vornadel_player_prepare_seeks(threaded, 0, &left), VORNADEL_OK);
  std::vector<int16_t> rendered(2 * 441000);
  for (int64_t done = 0; done < pass / 2; done += 441000) {
    const int64_t run = std::min<int64_t>(441000, pass / 2 - done);
    ASSERT_EQ(vornadel_player_render_s16(threaded, rendered.data(), static_cast<size_t>(run)), VORNADEL_OK);
  }
  ASSERT_EQ(vornadel_player_prepare_seeks(threaded, 0, &left), VORNADEL_OK);
  EXPECT_GT(left, 20);
  EXPECT_LT(left, 80);
  const int32_t expectedCalls = (left + 29) / 30;
  int32_t calls = 0;
  for (; left > 0; ++calls) ASSERT_EQ(vornadel_player_prepare_seeks(threaded, 30, &left), VORNADEL_OK);
  EXPECT_EQ(calls, expectedCalls);
  vornadel_position place{};
  ASSERT_EQ(vornadel_player_position(threaded, &place), VORNADEL_OK);
  EXPECT_EQ(place.frame, pass / 2);
  for (vornadel_player* player : {h.player, threaded}) {
    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(places[i]);
      ASSERT_EQ(vornadel_player_seek_frame(player, places[i]), VORNADEL_OK);
      std::vector<int16_t> pcm(2 * FRAMES);
      ASSERT_EQ(vornadel_player_render_s16(player, pcm.data(), FRAMES), VORNADEL_OK);
      EXPECT_EQ(pcm, expected[i]);
    }
  }
  vornadel_player_destroy(threaded);
}

// A parameter and a preset edit on a player with snapshots, then a seek: the
// frames of a player that had both edits from the start and never seeks.
TEST(Library, AnEditedPlayerSeeksAsANewOneWithTheEdits) {
  const std::string text = readText(std::string(VORNADEL_SOURCE_DIR) + "/music/presets/09-lead.preset");
  ASSERT_FALSE(text.empty());
  const vornadel_preset_text preset{"09-lead.preset", text.data(), text.size()};
  Handles edited;
  Handles fresh;
  int64_t bar12 = 0;
  ASSERT_EQ(vornadel_player_bar_frame(edited.player, 12, &bar12), VORNADEL_OK);
  int32_t left = 0;
  ASSERT_EQ(vornadel_player_prepare_seeks(edited.player, 20, &left), VORNADEL_OK);
  edited.render(30000);
  for (Handles* h : {&edited, &fresh}) {
    ASSERT_EQ(vornadel_player_set_param(h->player, 6, "volume", 0.3), VORNADEL_OK);
    ASSERT_EQ(vornadel_player_set_preset(h->player, 2, &preset), VORNADEL_OK);
  }
  ASSERT_EQ(vornadel_player_seek_frame(edited.player, bar12 + 17), VORNADEL_OK);
  fresh.render(static_cast<size_t>(bar12 + 17));
  const std::vector<int16_t> expected = fresh.render(4000);
  EXPECT_EQ(edited.render(4000), expected);
  // Without the edits the bar sounds otherwise.
  Handles plain;
  ASSERT_EQ(vornadel_player_seek_frame(plain.player, bar12 + 17), VORNADEL_OK);
  EXPECT_NE(plain.render(4000), expected);
}
