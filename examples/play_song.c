/* Plays a song text from a bar through the sound server, with the carried
 * presets, until the end of its first pass (or Ctrl-C).
 * Usage: play_song SONG.txt BAR */
#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vornadel.h>

static char* readAll(const char* path, size_t* size) {
  FILE* in = fopen(path, "rb");
  if (!in) return NULL;
  char* text = NULL;
  size_t used = 0;
  /* The buffer starts at 65536 bytes and doubles whenever it is full; the loop ends only on a read
     that returns 0, at end of file or on a read error. */
  for (size_t room = 0;;) {
    if (used == room) {
      room = room ? 2 * room : 65536;
      char* bigger = realloc(text, room);
      /* A failed realloc stops with what was read so far; when the first one fails, text stays
         null and main reports the file. */
      if (!bigger) break;
      text = bigger;
    }
    const size_t got = fread(text + used, 1, room - used, in);
    used += got;
    if (got == 0) break;
  }
  fclose(in);
  *size = used;
  return text;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: play_song SONG.txt BAR\n");
    return 2;
  }
  size_t size = 0;
  char* text = readAll(argv[1], &size);
  if (!text) {
    perror(argv[1]);
    return 1;
  }
  vornadel_song* song = NULL;
  vornadel_player* player = NULL;
  vornadel_song_create(&song);
  if (vornadel_song_load(song, text, size, argv[1]) != VORNADEL_OK) {
    fprintf(stderr, "%s\n", vornadel_song_error(song));
    return 1;
  }
  free(text);
  if (vornadel_player_create(song, 2, &player) != VORNADEL_OK) return 1;
  /* The player copies what it needs, so the song can go once the player exists. */
  vornadel_song_destroy(song);
  /* atoi gives 0 for text that is not a number, which falls outside 1..bar count and is reported
     with the player's message. */
  if (vornadel_player_seek_bar(player, atoi(argv[2])) != VORNADEL_OK) {
    fprintf(stderr, "%s\n", vornadel_player_error(player));
    return 1;
  }
  /* Signed 16-bit little-endian stereo at the library's rate, the layout render_s16 writes. */
  const pa_sample_spec format = {PA_SAMPLE_S16LE, VORNADEL_SAMPLE_RATE, 2};
  int error = 0;
  pa_simple* server =
      pa_simple_new(NULL, "play_song", PA_STREAM_PLAYBACK, NULL, "song", &format, NULL, NULL, &error);
  if (!server) {
    fprintf(stderr, "sound server: %s\n", pa_strerror(error));
    return 1;
  }
  int64_t end = 0;
  vornadel_player_pass_frames(player, &end);
  /* 2205 frames is 50 ms at 44100 Hz; a whole block is rendered each time, so playback can run up
     to 2204 frames past end. */
  int16_t block[2 * 2205];
  vornadel_position place;
  /* bar starts at 0, so the first bar is printed at once, while a song without bars reports bar 0
     and prints nothing. */
  for (int32_t bar = 0; vornadel_player_position(player, &place) == VORNADEL_OK && place.frame < end;) {
    if (place.bar != bar) fprintf(stderr, "\rbar %d ", bar = place.bar);
    vornadel_player_render_s16(player, block, 2205);
    if (pa_simple_write(server, block, sizeof block, &error) < 0) break;
  }
  /* Draining waits until the server has played everything written. */
  pa_simple_drain(server, &error);
  pa_simple_free(server);
  vornadel_player_destroy(player);
  fprintf(stderr, "\n");
  return 0;
}
