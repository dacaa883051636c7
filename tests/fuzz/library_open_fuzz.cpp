// libFuzzer target: the C interface's way in. The input is a song (its first
// two bytes give its length, little-endian) followed by one preset text; both
// go through open, then a player renders a little, seeks and renders again.
// Nothing may abort, and a failed open leaves a message on its handle.
#include <vornadel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Played when the input's song does not compile, so the presets still get a
// player (the carried song's plan would take most of the run).
const char SHORT_SONG[] =
    "tempo 24\nbar 16\npattern p\n  C-4 . . .  E-4 . . .  G-4 . . .  . . . . |\nend\n"
    "section s length 32\n  0: p*2\n  1: p*2\nend\nplay s\n";

void expectMessage(vornadel_status status, const char* message) {
  if (status != VORNADEL_OK && message[0] == '\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t songSize = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  if (songSize > size - 2) songSize = size - 2;
  const uint8_t* songBytes = data + 2;
  const uint8_t* presetBytes = songBytes + songSize;
  const size_t presetSize = size - 2 - songSize;

  vornadel_song* song = nullptr;
  if (vornadel_song_create(&song) != VORNADEL_OK) __builtin_trap();
  const uint8_t silent[VORNADEL_PRESET_TABLE_BYTES] = {};
  if (vornadel_song_load_preset_table(song, silent, sizeof silent) != VORNADEL_OK) __builtin_trap();
  vornadel_status status = vornadel_song_load(song, songBytes, songSize, "fuzz.txt");
  expectMessage(status, vornadel_song_error(song));
  if (status != VORNADEL_OK &&
      vornadel_song_load(song, SHORT_SONG, sizeof SHORT_SONG - 1, "short") != VORNADEL_OK)
    __builtin_trap();
  const vornadel_preset_text preset{"fuzz.preset", reinterpret_cast<const char*>(presetBytes), presetSize};
  status = vornadel_song_load_presets(song, &preset, 1);
  expectMessage(status, vornadel_song_error(song));

  vornadel_player* player = nullptr;
  if (vornadel_player_create(song, 1, &player) != VORNADEL_OK) __builtin_trap();
  vornadel_song_destroy(song);
  int16_t pcm[2 * 700];
  vornadel_player_render_s16(player, pcm, 700);
  vornadel_player_seek_frame(player, 250);
  float mix[2 * 300];
  vornadel_player_render_float(player, mix, 300);
  vornadel_position place;
  vornadel_player_position(player, &place);
  if (place.frame != 550) __builtin_trap();
  vornadel_player_destroy(player);
  return 0;
}
