// Every handle gives back all its memory: create, render and destroy cycles
// leave the heap's live blocks where they were and the
// resident size flat. And every null pointer, size and range of the header is
// refused with a status, once each.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vornadel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/heap.h"

namespace {

// A thousand cycles take minutes on a loaded machine (a player's 16
// Instruments take their time to make): the test command runs a
// hundred, VORNADEL_LIFETIME_CYCLES=1000 the whole count.
int cycleCount() {
  // A value that atoi reads as zero or less, or no variable at all, falls back to the hundred
  // cycles; the text is parsed twice, once for the test and once for the value.
  const char* given = std::getenv("VORNADEL_LIFETIME_CYCLES");
  // For example, VORNADEL_LIFETIME_CYCLES=1000 gives 1000, while "0", "-3" or "abc" all give 100.
  return given && std::atoi(given) > 0 ? std::atoi(given) : 100;
}
// The first 20 cycles run before any baseline is taken, so memory that settles after a few cycles
// (allocator pools, pages touched once) is not counted as growth.
constexpr int WARM_CYCLES = 20;
// Resident growth allowed between the warm-up and the end: the allocator's
// own bookkeeping, far below one cycle's memory (a player is about 60 MB).
constexpr long RESIDENT_SLACK_KB = 4096;

// Reads the second field of /proc/self/statm, the resident page count, and turns it into
// kilobytes; with 4096-byte pages, 15000 resident pages give 60000 kB.
long residentKb() {
  // The first field, the total program size, is read only to reach the resident count after it.
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  // A file that cannot be opened gives -1, which makes the later growth figure meaningless rather
  // than stopping the test.
  if (!statm) return -1;
  // If the two numbers cannot be read, resident becomes -1 and the result is the negative page
  // size in kB, for example -4.
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  // Integer division of the page size by 1024: 4096-byte pages give a factor of 4.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the cycle count times in all, warm-up included, and checks two things over the measured
// cycles: the heap's live block count returns exactly to its baseline, and resident memory grows
// by less than RESIDENT_SLACK_KB.
void cycles(const char* what, const std::function<void()>& cycle) {
  const int count = cycleCount();
  for (int i = 0; i < WARM_CYCLES; ++i) cycle();
  // Baseline taken after warm-up; every later cycle must leave exactly this many live blocks, so
  // even one block kept across the whole run fails.
  const int64_t blocks = platformHeapLiveBlocks();
  const long resident = residentKb();
  // With a count of 20 or less, this loop does not run and both checks compare against state
  // measured right after the warm-up.
  for (int i = WARM_CYCLES; i < count; ++i) cycle();
  // Growth covers only the measured cycles, since the baseline was read after the warm-up.
  const long grown = residentKb() - resident;
  // The %+ld format prints the growth with its sign, so a shrink reads as, for example, -120 kB.
  std::printf("%s: %d cycles, live blocks %lld -> %lld, resident %ld kB -> %+ld kB\n", what, count,
              static_cast<long long>(blocks), static_cast<long long>(platformHeapLiveBlocks()), resident,
              grown);
  EXPECT_EQ(platformHeapLiveBlocks(), blocks);
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer's allocator holds freed memory back on purpose; there its
  // leak check at exit stands for this one.
  EXPECT_LT(grown, RESIDENT_SLACK_KB);
#endif
}

}  // namespace

// A short song, and a preset that makes delay lines and reverb buffers; the
// pad tables an Instrument owns are given back as the teardown test of the
// Instruments shows (a pad table takes 50 ms to build: a thousand would take
// the test command's time).
const char SHORT_SONG[] =
    "tempo 24\nbar 16\npattern p\n  C-4 . . .  E-4 . . .  G-4 . . .  . . . . |\nend\n"
    "section s length 32\n  0: p*2\n  1: p*2\nend\nplay s\n";
// A saw oscillator with delay and reverb enabled, on instrument 0.
const char ECHO_PRESET[] =
    "instrument = 0\n[osc1]\nwaveform = saw_up\nlevel = 0.5\n[delay]\nenable = on\n[reverb]\nenable = on\n";

// The song and its presets are loaded once, outside the cycles, so only a player's own memory is
// measured: each cycle creates a one-thread player, renders 1000 frames and destroys it.
TEST(LibraryLifetime, PlayersGiveTheirMemoryBack) {
  vornadel_song* song = nullptr;
  ASSERT_EQ(vornadel_song_create(&song), VORNADEL_OK);
  // The size excludes the terminating NUL of the string literal.
  ASSERT_EQ(vornadel_song_load(song, SHORT_SONG, sizeof SHORT_SONG - 1, "short.txt"), VORNADEL_OK)
      << vornadel_song_error(song);
  const uint8_t silent[VORNADEL_PRESET_TABLE_BYTES] = {};
  // Passes exactly VORNADEL_PRESET_TABLE_BYTES; one byte fewer is refused, as the bad-argument
  // test checks with 3625.
  ASSERT_EQ(vornadel_song_load_preset_table(song, silent, sizeof silent), VORNADEL_OK);
  const vornadel_preset_text echo{"echo.preset", ECHO_PRESET, sizeof ECHO_PRESET - 1};
  // Loaded after the table, with the song's error text streamed into the failure message.
  ASSERT_EQ(vornadel_song_load_presets(song, &echo, 1), VORNADEL_OK) << vornadel_song_error(song);
  // Interleaved stereo: two 16-bit samples per frame for the 1000-frame render.
  std::vector<int16_t> pcm(2 * 1000);
  cycles("player", [&] {
    vornadel_player* player = nullptr;
    // An ASSERT inside the lambda returns from the lambda only, so a failed create skips this
    // cycle's render and destroy while the loop goes on.
    ASSERT_EQ(vornadel_player_create(song, 1, &player), VORNADEL_OK);
    // The render's status is not checked here; only the memory it leaves behind matters.
    vornadel_player_render_s16(player, pcm.data(), 1000);
    vornadel_player_destroy(player);
  });
  // Destroyed after the cycles, so the song's memory stays out of both measurements.
  vornadel_song_destroy(song);
}

// Each cycle builds an Instrument from nothing (create, preset compile, note, render, destroy), so
// everything loading a preset allocates must be given back within the cycle.
TEST(LibraryLifetime, InstrumentsGiveTheirMemoryBack) {
  const vornadel_preset_text text{"echo.preset", ECHO_PRESET, sizeof ECHO_PRESET - 1};
  // Interleaved stereo floats for the 1000-frame render.
  std::vector<float> samples(2 * 1000);
  cycles("instrument", [&] {
    vornadel_instrument* instrument = nullptr;
    ASSERT_EQ(vornadel_instrument_create(&instrument), VORNADEL_OK);
    ASSERT_EQ(vornadel_instrument_load_preset(instrument, &text), VORNADEL_OK)
        << vornadel_instrument_error(instrument);
    // Note 60 at velocity 100 and offset 0 sounds within the render, so voice and effect state is
    // in use when the Instrument is destroyed.
    vornadel_instrument_note_on(instrument, 60, 100, 0);
    vornadel_instrument_render_float(instrument, samples.data(), 1000);
    vornadel_instrument_destroy(instrument);
  });
}

// One row per refused argument: the call and the status it must give.
TEST(LibraryLifetime, EveryBadArgumentIsRefused) {
  vornadel_song* song = nullptr;
  vornadel_player* player = nullptr;
  vornadel_instrument* instrument = nullptr;
  ASSERT_EQ(vornadel_song_create(&song), VORNADEL_OK);
  // A one-thread player on a song that was created but never loaded, as the other tests use it.
  ASSERT_EQ(vornadel_player_create(song, 1, &player), VORNADEL_OK);
  ASSERT_EQ(vornadel_instrument_create(&instrument), VORNADEL_OK);
  // The refused player_create rows write to this pointer's address; it must still be null
  // afterwards.
  vornadel_player* noPlayer = nullptr;
  vornadel_instrument* noInstrument = nullptr;
  // One interleaved stereo frame, enough for the rows that render a count of 1.
  float f[2] = {};
  int16_t s[2] = {};
  int64_t frame = 0;
  int32_t count = 0;
  vornadel_position place{};
  // An all-zero table of the full size, used by the rows whose refusal comes from another
  // argument.
  const uint8_t table[VORNADEL_PRESET_TABLE_BYTES] = {};
  // Correctly sized positions; the count rows pass 258 and 260, one each side of the 259 the other
  // position rows use.
  std::vector<float> positions(VORNADEL_PARAMETERS, 0.0f);
  std::vector<float> badPositions(VORNADEL_PARAMETERS, 0.0f);
  // A single NaN at index 7 among zeros is enough for the whole set to be refused.
  badPositions[7] = std::numeric_limits<float>::quiet_NaN();
  const char text[] = "instrument = 0\n";
  const vornadel_preset_text preset{"p", text, sizeof text - 1};
  // A name and a nonzero size but no text pointer.
  const vornadel_preset_text nullText{"p", nullptr, 4};
  // The argument status expected by every row except the missing preset folder, which gives
  // VORNADEL_ERROR_INPUT.
  constexpr vornadel_status A = VORNADEL_ERROR_ARGUMENT;
  // The call is held unevaluated, so each row runs only inside the loop, in table order, against
  // the same handles.
  struct Row {
    const char* what;
    std::function<vornadel_status()> call;
    vornadel_status expected;
  };
  const std::vector<Row> rows = {
      {"song_create null", [&] { return vornadel_song_create(nullptr); }, A},
      {"song_load null song", [&] { return vornadel_song_load(nullptr, "x", 1, "n"); }, A},
      {"song_load null bytes", [&] { return vornadel_song_load(song, nullptr, 1, "n"); }, A},
      {"song_load size 0", [&] { return vornadel_song_load(song, "x", 0, "n"); }, A},
      {"song_load_presets null song", [&] { return vornadel_song_load_presets(nullptr, &preset, 1); }, A},
      {"song_load_presets null array", [&] { return vornadel_song_load_presets(song, nullptr, 1); }, A},
      {"song_load_presets count 0", [&] { return vornadel_song_load_presets(song, &preset, 0); }, A},
      {"song_load_presets null text", [&] { return vornadel_song_load_presets(song, &nullText, 1); }, A},
      {"song_load_preset_folder null song", [&] { return vornadel_song_load_preset_folder(nullptr, "/"); },
       A},
      {"song_load_preset_folder null", [&] { return vornadel_song_load_preset_folder(song, nullptr); }, A},
      {"song_load_preset_folder missing",
       [&] { return vornadel_song_load_preset_folder(song, "/nonexistent"); }, VORNADEL_ERROR_INPUT},
      {"song_load_preset_table null song",
       [&] { return vornadel_song_load_preset_table(nullptr, table, 3626); }, A},
      {"song_load_preset_table null", [&] { return vornadel_song_load_preset_table(song, nullptr, 3626); },
       A},
      {"song_load_preset_table size", [&] { return vornadel_song_load_preset_table(song, table, 3625); }, A},
      {"player_create null song", [&] { return vornadel_player_create(nullptr, 1, &noPlayer); }, A},
      {"player_create null out", [&] { return vornadel_player_create(song, 1, nullptr); }, A},
      {"player_create threads 0", [&] { return vornadel_player_create(song, 0, &noPlayer); }, A},
      {"player_create threads 17", [&] { return vornadel_player_create(song, 17, &noPlayer); }, A},
      {"render_float null player", [&] { return vornadel_player_render_float(nullptr, f, 1); }, A},
      {"render_float null samples", [&] { return vornadel_player_render_float(player, nullptr, 1); }, A},
      {"render_s16 null player", [&] { return vornadel_player_render_s16(nullptr, s, 1); }, A},
      {"render_s16 null samples", [&] { return vornadel_player_render_s16(player, nullptr, 1); }, A},
      {"seek_frame null", [&] { return vornadel_player_seek_frame(nullptr, 0); }, A},
      {"seek_frame negative", [&] { return vornadel_player_seek_frame(player, -1); }, A},
      {"seek_frame too far", [&] { return vornadel_player_seek_frame(player, int64_t{1} << 31); }, A},
      {"seek_seconds null", [&] { return vornadel_player_seek_seconds(nullptr, 0.0); }, A},
      {"seek_seconds NaN", [&] { return vornadel_player_seek_seconds(player, std::nan("")); }, A},
      {"seek_seconds too far", [&] { return vornadel_player_seek_seconds(player, 40001.0); }, A},
      {"seek_bar null", [&] { return vornadel_player_seek_bar(nullptr, 1); }, A},
      {"seek_bar 0", [&] { return vornadel_player_seek_bar(player, 0); }, A},
      {"seek_bar 105", [&] { return vornadel_player_seek_bar(player, 105); }, A},
      {"prepare_seeks null", [&] { return vornadel_player_prepare_seeks(nullptr, 1, nullptr); }, A},
      {"prepare_seeks negative", [&] { return vornadel_player_prepare_seeks(player, -1, nullptr); }, A},
      {"pass_frames null player", [&] { return vornadel_player_pass_frames(nullptr, &frame); }, A},
      {"pass_frames null out", [&] { return vornadel_player_pass_frames(player, nullptr); }, A},
      {"bar_count null player", [&] { return vornadel_player_bar_count(nullptr, &count); }, A},
      {"bar_count null out", [&] { return vornadel_player_bar_count(player, nullptr); }, A},
      {"bar_frame null player", [&] { return vornadel_player_bar_frame(nullptr, 1, &frame); }, A},
      {"bar_frame null out", [&] { return vornadel_player_bar_frame(player, 1, nullptr); }, A},
      {"bar_frame 0", [&] { return vornadel_player_bar_frame(player, 0, &frame); }, A},
      {"position null player", [&] { return vornadel_player_position(nullptr, &place); }, A},
      {"position null out", [&] { return vornadel_player_position(player, nullptr); }, A},
      {"set_solo null", [&] { return vornadel_player_set_solo(nullptr, 0, 1); }, A},
      {"set_solo -1", [&] { return vornadel_player_set_solo(player, -1, 1); }, A},
      {"set_solo 16", [&] { return vornadel_player_set_solo(player, 16, 1); }, A},
      {"set_mute null", [&] { return vornadel_player_set_mute(nullptr, 0, 1); }, A},
      {"set_mute 16", [&] { return vornadel_player_set_mute(player, 16, 1); }, A},
      {"levels null player", [&] { return vornadel_player_levels(nullptr, f, 1); }, A},
      {"levels null out", [&] { return vornadel_player_levels(player, nullptr, 1); }, A},
      {"levels count 0", [&] { return vornadel_player_levels(player, f, 0); }, A},
      {"levels count 17", [&] { return vornadel_player_levels(player, f, 17); }, A},
      {"set_param null player", [&] { return vornadel_player_set_param(nullptr, 0, "volume", 0.5); }, A},
      {"set_param null symbol", [&] { return vornadel_player_set_param(player, 0, nullptr, 0.5); }, A},
      {"set_param unknown symbol", [&] { return vornadel_player_set_param(player, 0, "nothing", 0.5); }, A},
      {"set_param instrument 16", [&] { return vornadel_player_set_param(player, 16, "volume", 0.5); }, A},
      {"set_param NaN", [&] { return vornadel_player_set_param(player, 0, "volume", std::nan("")); }, A},
      {"set_param_index null", [&] { return vornadel_player_set_param_index(nullptr, 0, 0, 0.5); }, A},
      {"set_param_index -1", [&] { return vornadel_player_set_param_index(player, 0, -1, 0.5); }, A},
      {"set_param_index 259", [&] { return vornadel_player_set_param_index(player, 0, 259, 0.5); }, A},
      {"set_param_index instrument -1", [&] { return vornadel_player_set_param_index(player, -1, 0, 0.5); },
       A},
      {"set_preset null player", [&] { return vornadel_player_set_preset(nullptr, 0, &preset); }, A},
      {"set_preset null preset", [&] { return vornadel_player_set_preset(player, 0, nullptr); }, A},
      {"set_preset null text", [&] { return vornadel_player_set_preset(player, 0, &nullText); }, A},
      {"set_preset instrument 16", [&] { return vornadel_player_set_preset(player, 16, &preset); }, A},
      {"replace_song null player", [&] { return vornadel_player_replace_song(nullptr, song); }, A},
      {"replace_song null song", [&] { return vornadel_player_replace_song(player, nullptr); }, A},
      {"instrument_create null", [&] { return vornadel_instrument_create(nullptr); }, A},
      {"load_preset null instrument", [&] { return vornadel_instrument_load_preset(nullptr, &preset); }, A},
      {"load_preset null preset", [&] { return vornadel_instrument_load_preset(instrument, nullptr); }, A},
      {"note_on null", [&] { return vornadel_instrument_note_on(nullptr, 60, 100, 0); }, A},
      {"note_on note -1", [&] { return vornadel_instrument_note_on(instrument, -1, 100, 0); }, A},
      {"note_on note 128", [&] { return vornadel_instrument_note_on(instrument, 128, 100, 0); }, A},
      {"note_on velocity 0", [&] { return vornadel_instrument_note_on(instrument, 60, 0, 0); }, A},
      {"note_on velocity 128", [&] { return vornadel_instrument_note_on(instrument, 60, 128, 0); }, A},
      {"note_off null", [&] { return vornadel_instrument_note_off(nullptr, 60, 0); }, A},
      {"note_off note 128", [&] { return vornadel_instrument_note_off(instrument, 128, 0); }, A},
      {"all_notes_off null", [&] { return vornadel_instrument_all_notes_off(nullptr); }, A},
      {"instrument_render null", [&] { return vornadel_instrument_render_float(nullptr, f, 1); }, A},
      {"instrument_render null samples",
       [&] { return vornadel_instrument_render_float(instrument, nullptr, 1); }, A},
      {"instrument_set_param null", [&] { return vornadel_instrument_set_param(nullptr, "volume", 0.5); }, A},
      {"instrument_set_param null symbol",
       [&] { return vornadel_instrument_set_param(instrument, nullptr, 0.5); }, A},
      {"instrument_set_param unknown", [&] { return vornadel_instrument_set_param(instrument, "x", 0.5); },
       A},
      {"instrument_set_param inf",
       [&] { return vornadel_instrument_set_param(instrument, "volume", INFINITY); }, A},
      {"get_positions null instrument", [&] { return vornadel_instrument_get_positions(nullptr, f, 259); },
       A},
      {"get_positions null out", [&] { return vornadel_instrument_get_positions(instrument, nullptr, 259); },
       A},
      {"get_positions count",
       [&] { return vornadel_instrument_get_positions(instrument, positions.data(), 258); }, A},
      {"set_positions null instrument", [&] { return vornadel_instrument_set_positions(nullptr, f, 259); },
       A},
      {"set_positions null", [&] { return vornadel_instrument_set_positions(instrument, nullptr, 259); }, A},
      {"set_positions count",
       [&] { return vornadel_instrument_set_positions(instrument, positions.data(), 260); }, A},
      {"set_positions NaN",
       [&] {
         // The count is the full VORNADEL_PARAMETERS, so only the NaN value can make the call
         // fail.
         return vornadel_instrument_set_positions(instrument, badPositions.data(), badPositions.size());
       },
       A},
  };
  for (const Row& row : rows) {
    // EXPECT rather than ASSERT lets every row run, and the row's label names any one that fails.
    EXPECT_EQ(row.call(), row.expected) << row.what;
  }
  // The 256-event room, and the handles' error texts after all this.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(vornadel_instrument_note_on(instrument, 60, 100, 0), VORNADEL_OK);
  // With no render between them, 256 note_on calls are accepted and the 257th is refused with the
  // argument status.
  EXPECT_EQ(vornadel_instrument_note_on(instrument, 60, 100, 0), A);
  // After the refused calls, both handles carry a non-empty error text.
  EXPECT_STRNE(vornadel_instrument_error(instrument), "");
  EXPECT_STRNE(vornadel_player_error(player), "");
  // A null player yields an empty string rather than a null pointer, so the string comparison is
  // defined.
  EXPECT_STREQ(vornadel_player_error(nullptr), "");
  EXPECT_EQ(noPlayer, nullptr);
  EXPECT_EQ(noInstrument, nullptr);
  // Destroying a null handle of each kind is accepted and does nothing visible to the test.
  vornadel_song_destroy(nullptr);
  vornadel_player_destroy(nullptr);
  vornadel_instrument_destroy(nullptr);
  vornadel_instrument_destroy(instrument);
  // The player is destroyed before the song it was created from.
  vornadel_player_destroy(player);
  vornadel_song_destroy(song);
}
