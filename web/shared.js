// The layout the page, the engine's Worker and the audio worklet share: a
// header of 32-bit counters and a ring of interleaved stereo frames. Counters
// of frames only grow (they wrap after 13 hours at 44100 Hz).
'use strict';
(function (scope) {
  scope.VornadelShared = {
    H: {
      WRITE: 0, // frames the Worker has written
      READ: 1, // frames the worklet has taken
      CUT: 2, // where the current stream starts; the worklet skips to it
      SONG_AT_CUT: 3, // the song's frame there
      CUTS: 4, // streams started
      PLAYING: 5, // 1 while the page wants sound
      LATE: 6, // quanta the worklet could not fill while playing
      QUANTA: 7, // quanta played while playing
      TAP: 8, // frames copied to the tap (tests), while below its room
      TAP_ON: 9, // 1 to copy the stream to the tap
      SIZE: 16,
    },
    // A multiple of the chunk, with room for an old stream at its longest
    // lead (the pre-pass's) and a new one at its first; 2.18 s.
    RING_FRAMES: 96000,
    MOST_AHEAD_FRAMES: 32000, // the longest lead the Worker grows to, 0.73 s
    // The longest lead the Worker renders before it takes seek snapshots
    // ahead, a bar at a time, while it plays: 1.81 s, so one bar's pre-pass
    // (a few tenths of a second) never starves the worklet.
    MOST_PREPASS_AHEAD_FRAMES: 80000,
    CHUNK_FRAMES: 400, // four of the engine's 100-frame blocks
    LEVEL_SLOTS: 240, // RING_FRAMES / CHUNK_FRAMES: one level row per chunk in the ring
    INSTRUMENTS: 16,
    QUANTUM: 128,
    SAMPLE_RATE: 44100,
    // The engine's thread pool: pad table builders and a seek's second
    // thread (web.cmake builds the module for this many).
    POOL_WORKERS: 6,
  };
})(typeof self !== 'undefined' ? self : globalThis);
