/* Renders one pass of the carried song to a WAV file through libvornadel:
 * the same bytes as `vornadel-render --passes 1 -o FILE`.
 * Usage: render_wav OUT.wav */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vornadel.h>

/* Writes the low byte of value first, little-endian: put(out, 0x1234, 2) writes 0x34 then 0x12. */
static void put(FILE* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((int)((value >> (8 * i)) & 0xFF), out);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: render_wav OUT.wav\n");
    return 2;
  }
  vornadel_song* song = NULL;
  vornadel_player* player = NULL;
  /* A new song already holds the carried song, so nothing is loaded. */
  if (vornadel_song_create(&song) != VORNADEL_OK || vornadel_player_create(song, 1, &player) != VORNADEL_OK) {
    fprintf(stderr, "render_wav: cannot make the player\n");
    return 1;
  }
  int64_t frames = 0;
  vornadel_player_pass_frames(player, &frames);
  FILE* out = fopen(argv[1], "wb");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  /* Four bytes per frame, two channels of 16 bits; a pass of 0 frames gives an empty data chunk. */
  const uint32_t data = (uint32_t)frames * 4;
  fputs("RIFF", out);
  /* The RIFF size counts everything after its own field: 36 header bytes plus the data. */
  put(out, 36 + data, 4);
  fputs("WAVEfmt ", out);
  put(out, 16, 4);
  put(out, 1, 2); /* PCM */
  put(out, 2, 2); /* stereo */
  put(out, VORNADEL_SAMPLE_RATE, 4);
  /* Byte rate 44100 × 4 = 176400, then block align 4 and 16 bits per sample. */
  put(out, VORNADEL_SAMPLE_RATE * 4, 4);
  put(out, 4, 2);
  put(out, 16, 2);
  fputs("data", out);
  put(out, data, 4);
  int16_t block[2 * 4096];
  for (int64_t done = 0; done < frames;) {
    /* The last run holds only what remains, so exactly frames frames are written. */
    const size_t run = frames - done < 4096 ? (size_t)(frames - done) : 4096;
    vornadel_player_render_s16(player, block, run);
    /* The cast to uint16_t keeps the bits of negative samples, written little-endian whatever the
       host's byte order. */
    for (size_t i = 0; i < 2 * run; ++i) put(out, (uint16_t)block[i], 2);
    done += (int64_t)run;
  }
  vornadel_player_destroy(player);
  vornadel_song_destroy(song);
  /* fclose also reports a failed final write, which sets the exit status. */
  return fclose(out) == 0 ? 0 : 1;
}
