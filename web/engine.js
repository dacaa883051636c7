// The engine's Worker: it owns the one player and renders ahead into the
// shared ring the audio worklet copies from. Everything that takes time (song
// and preset compiles, pad tables, a seek's fast-forward) happens here, so
// the worklet never runs the engine, never waits and allocates nothing.
'use strict';
importScripts('shared.js', 'loudness.js', 'vornadel-engine.js');

const { H, RING_FRAMES, CHUNK_FRAMES, LEVEL_SLOTS, INSTRUMENTS, MOST_AHEAD_FRAMES, MOST_PREPASS_AHEAD_FRAMES, SAMPLE_RATE } =
  self.VornadelShared;

let M = null; // the WebAssembly module
let song = 0;
let player = 0;
let header = null; // Int32Array over the shared header
let ring = null; // Float32Array, RING_FRAMES interleaved stereo frames
let levels = null; // Float32Array, LEVEL_SLOTS x INSTRUMENTS
let loudness = null; // Float32Array, LEVEL_SLOTS: short-term LUFS up to each chunk
const meter = new self.VornadelLoudness.ShortTermLoudness(SAMPLE_RATE, CHUNK_FRAMES);
let firstAheadFrames = 8192; // what a new stream is rendered ahead before it is heard
let aheadFrames = 8192; // what the Worker keeps ahead while it plays; grows when it nearly ran dry
let chunk = 0; // CHUNK_FRAMES stereo floats in the module's memory
let levelBuffer = 0;
let renderedFrames = 0; // frames of the song the player has rendered
let sourceNames = []; // what the current song was compiled from, for messages

function text(pointer) {
  return M.UTF8ToString(pointer);
}

// A string copied into the module's memory; the caller frees it.
function cString(value) {
  const size = M.lengthBytesUTF8(value) + 1;
  const pointer = M._malloc(size);
  M.stringToUTF8(value, pointer, size);
  return pointer;
}

function withPresetTexts(presets, use) {
  const entry = 12; // name, text, size: three 32-bit words
  const array = M._malloc(entry * Math.max(1, presets.length));
  const owned = [array];
  presets.forEach((preset, i) => {
    const name = cString(preset.name);
    const body = cString(preset.text);
    owned.push(name, body);
    M.HEAPU32[(array + entry * i) >> 2] = name;
    M.HEAPU32[(array + entry * i + 4) >> 2] = body;
    M.HEAPU32[(array + entry * i + 8) >> 2] = M.lengthBytesUTF8(preset.text);
  });
  try {
    return use(array, presets.length);
  } finally {
    owned.forEach((p) => M._free(p));
  }
}

// A song from a song text (or MIDI bytes) and preset texts; throws the
// compiler's message (file:line) and leaves the current song as it was.
function compileSong(source, presets) {
  const out = M._malloc(4);
  if (M._vornadel_song_create(out) !== 0) throw new Error('out of memory');
  const made = M.HEAPU32[out >> 2];
  M._free(out);
  try {
    const bytes = typeof source.text === 'string' ? new TextEncoder().encode(source.text) : source.bytes;
    const data = M._malloc(bytes.length);
    M.HEAPU8.set(bytes, data);
    const name = cString(source.name);
    const status = M._vornadel_song_load(made, data, bytes.length, name);
    M._free(data);
    M._free(name);
    if (status !== 0) throw new Error(text(M._vornadel_song_error(made)));
    if (presets.length) {
      const loaded = withPresetTexts(presets, (array, count) => M._vornadel_song_load_presets(made, array, count));
      if (loaded !== 0) throw new Error(text(M._vornadel_song_error(made)));
    }
    return made;
  } catch (error) {
    M._vornadel_song_destroy(made);
    throw error;
  }
}

// Threads a seek's fast-forward renders on (the library's parallel path, the
// same bits): the module's pool has room for two beside the pad builders.
let seekThreads = 2;

function makePlayer(from, threads = seekThreads) {
  const out = M._malloc(4);
  const status = M._vornadel_player_create(from, threads, out);
  const made = M.HEAPU32[out >> 2];
  M._free(out);
  if (status !== 0) throw new Error('cannot make a player: ' + text(M._vornadel_status_text(status)));
  return made;
}

function grid(of) {
  const out = M._malloc(8);
  M._vornadel_player_pass_frames(of, out);
  const passFrames = M.HEAPU32[out >> 2] + M.HEAP32[(out + 4) >> 2] * 4294967296;
  M._vornadel_player_bar_count(of, out);
  const count = M.HEAP32[out >> 2];
  const bars = [];
  for (let bar = 1; bar <= count; ++bar) {
    M._vornadel_player_bar_frame(of, bar, out);
    bars.push(M.HEAPU32[out >> 2] + M.HEAP32[(out + 4) >> 2] * 4294967296);
  }
  M._free(out);
  return { passFrames, bars };
}

// Starts a new stream in the ring: the worklet skips what it has not played
// yet of the old one and plays this from its first frame.
// The new stream is rendered ahead before it is published, so its first
// quanta are never late; only the first lead, so a seek is heard soon.
function cut(songFrame) {
  const at = Atomics.load(header, H.WRITE);
  while (Atomics.load(header, H.WRITE) - at < firstAheadFrames) renderChunk();
  Atomics.store(header, H.SONG_AT_CUT, songFrame);
  Atomics.store(header, H.CUT, at);
  Atomics.add(header, H.CUTS, 1);
}

// Views of the chunk and the levels in the module's memory, made again only
// when the memory grows: a chunk then allocates nothing.
let views = { buffer: null, chunk: null, levels: null };
function heapViews() {
  if (views.buffer !== M.HEAPF32.buffer) {
    views = {
      buffer: M.HEAPF32.buffer,
      chunk: M.HEAPF32.subarray(chunk >> 2, (chunk >> 2) + 2 * CHUNK_FRAMES),
      levels: M.HEAPF32.subarray(levelBuffer >> 2, (levelBuffer >> 2) + INSTRUMENTS),
    };
  }
  return views;
}

function renderChunk() {
  M._vornadel_player_render_float(player, chunk, CHUNK_FRAMES);
  M._vornadel_player_levels(player, levelBuffer, INSTRUMENTS);
  const { chunk: from, levels: levelsNow } = heapViews();
  const write = Atomics.load(header, H.WRITE);
  const at = (write % RING_FRAMES) * 2; // RING_FRAMES is a multiple of CHUNK_FRAMES
  ring.set(from, at);
  const slot = Math.floor(write / CHUNK_FRAMES) % LEVEL_SLOTS;
  levels.set(levelsNow, slot * INSTRUMENTS);
  loudness[slot] = meter.add(from, CHUNK_FRAMES);
  renderedFrames += CHUNK_FRAMES;
  Atomics.store(header, H.WRITE, write + CHUNK_FRAMES);
}

// The pre-pass: the player's snapshots of the song's bar lines, taken a bar
// at a time in the Worker's idle time, after which a seek anywhere restores
// one and renders less than a bar. A call renders about a bar and a half
// (the bar ahead, then back to the place from its bar line) and holds the
// Worker that long, so the ring is first filled to cover half as long again
// as the slowest recent call took; while the lead that needs would not fit
// the ring, the pre-pass waits for a pause. An edit holds it until the next seek or
// song: a call would make the edited instrument again from the song's start
// with the edit, and the stream played on would no longer be the one with
// the edit from the block it was made in.
const prepass = {
  on: true,
  held: false,
  left: -1, // bar lines without a snapshot; -1 before the first call
  calls: 0,
  ms: 0, // the calls' time since the song was loaded
  lastMs: 0,
  longestMs: 0,
  // What the next call may take: the slowest recent call (a bar's time
  // varies with its instruments and the machine's load), a guess at first.
  expectMs: 500,
};
let prepassLeft = 0; // an int32 in the module's memory

function prepassStep() {
  if (!player || !prepass.on || prepass.held || prepass.left === 0) return false;
  const cover = CHUNK_FRAMES * Math.ceil((1.5 * prepass.expectMs * SAMPLE_RATE) / 1000 / CHUNK_FRAMES);
  const lead = aheadFrames + cover;
  if (lead > MOST_PREPASS_AHEAD_FRAMES) {
    if (Atomics.load(header, H.PLAYING) === 1) return false;
  } else {
    while (Atomics.load(header, H.WRITE) - Atomics.load(header, H.READ) < lead) renderChunk();
  }
  const started = performance.now();
  const status = M._vornadel_player_prepare_seeks(player, 1, prepassLeft);
  const ms = performance.now() - started;
  // Out of memory: the seeks render further where no snapshot was taken.
  prepass.left = status === 0 ? M.HEAP32[prepassLeft >> 2] : 0;
  prepass.calls += 1;
  prepass.ms += ms;
  prepass.lastMs = ms;
  prepass.expectMs = Math.max(ms, 0.8 * prepass.expectMs);
  prepass.longestMs = Math.max(prepass.longestMs, ms);
  return true;
}

// A new player starts the pre-pass again; a seek after an edit (which made
// the edited instrument again and dropped its snapshots) lets it go on.
function restartPrepass(fresh) {
  if (fresh) Object.assign(prepass, { left: -1, calls: 0, ms: 0, lastMs: 0, longestMs: 0 });
  else if (prepass.held) prepass.left = -1;
  prepass.held = false;
}

// Fills the ring, then sleeps until the worklet takes a quantum (it wakes us)
// or 3 ms pass, and lets the page's messages in through a message to itself:
// timers would be clamped to 4 ms and more under load.
const tick = new MessageChannel();
// What a late quantum is traced back with: the fewest frames ahead the Worker
// saw, its longest sleep and its slowest chunk, while playing.
const watch = { lowestLead: Infinity, longestGapMs: 0, slowestChunkMs: 0, woke: 0, late: 0 };
function pump() {
  if (player && Atomics.load(header, H.PLAYING) === 1) {
    const now = performance.now();
    if (watch.woke) watch.longestGapMs = Math.max(watch.longestGapMs, now - watch.woke);
    // The thread was kept from running for most of the lead (by the system,
    // a busy tab, a collection), seen here or by the worklet: a longer lead
    // rides out the next such wait, at the cost of hearing edits that much
    // later.
    const late = Atomics.load(header, H.LATE);
    let lowest = Infinity;
    for (;;) {
      const lead = Atomics.load(header, H.WRITE) - Atomics.load(header, H.READ);
      lowest = Math.min(lowest, lead);
      if (lead >= aheadFrames) break;
      const started = performance.now();
      renderChunk();
      watch.slowestChunkMs = Math.max(watch.slowestChunkMs, performance.now() - started);
    }
    watch.lowestLead = Math.min(watch.lowestLead, lowest);
    if ((lowest < aheadFrames / 4 || late !== watch.late) && aheadFrames < MOST_AHEAD_FRAMES)
      aheadFrames = Math.min(MOST_AHEAD_FRAMES, CHUNK_FRAMES * Math.ceil((1.5 * aheadFrames) / CHUNK_FRAMES));
    watch.late = late;
    prepassStep();
    watch.woke = performance.now();
    Atomics.wait(header, H.READ, Atomics.load(header, H.READ), 3);
    tick.port2.postMessage(0);
  } else {
    watch.woke = 0;
    // Paused: the pre-pass runs bar after bar, the page's messages in
    // between.
    if (prepassStep()) tick.port2.postMessage(0);
    else setTimeout(pump, 10);
  }
}
tick.port1.onmessage = pump;

const commands = {
  init(message) {
    header = new Int32Array(message.header);
    ring = new Float32Array(message.ring);
    levels = new Float32Array(message.levels);
    loudness = new Float32Array(message.loudness);
    firstAheadFrames = message.aheadFrames || firstAheadFrames;
    aheadFrames = firstAheadFrames;
    seekThreads = message.seekThreads || seekThreads;
    chunk = M._malloc(2 * CHUNK_FRAMES * 4);
    prepassLeft = M._malloc(4);
    prepass.on = message.prepass !== false;
    levelBuffer = M._malloc(INSTRUMENTS * 4);
    const ports = JSON.parse(text(M._vornadel_web_ports()));
    const values = ports.map((port) => {
      const list = [];
      for (let byte = 0; byte <= 100; ++byte)
        list.push([M._vornadel_web_value(port.param, byte), text(M._vornadel_web_value_text(port.param, byte))]);
      return list;
    });
    return { ports, values };
  },
  // The song and presets; the player starts at the frame given (0 at first,
  // the place it was at for a loaded song, as `--watch` keeps it).
  load(message) {
    const made = compileSong(message.song, message.presets);
    const next = makePlayer(made);
    M._vornadel_song_destroy(made);
    // The snapshot store made over the new engine at the song's start: made
    // later, it would start the engine again (pad tables and all) and render
    // it up to the place.
    if (prepass.on) M._vornadel_player_prepare_seeks(next, 0, 0);
    const started = performance.now();
    if (message.frame > 0) M._vornadel_player_seek_frame(next, message.frame, 0);
    const seekMs = performance.now() - started;
    message.muted.forEach((on, i) => M._vornadel_player_set_mute(next, i, on ? 1 : 0));
    message.soloed.forEach((on, i) => M._vornadel_player_set_solo(next, i, on ? 1 : 0));
    if (player) M._vornadel_player_destroy(player);
    if (song) M._vornadel_song_destroy(song);
    player = next;
    restartPrepass(true);
    renderedFrames = message.frame;
    sourceNames = [message.song.name];
    cut(message.frame);
    return Object.assign(grid(player), { seekMs, frame: message.frame });
  },
  seek(message) {
    const started = performance.now();
    const status = M._vornadel_player_seek_frame(player, message.frame, 0);
    if (status !== 0) throw new Error(text(M._vornadel_player_error(player)));
    restartPrepass(false);
    renderedFrames = message.frame;
    cut(message.frame);
    return { seekMs: performance.now() - started, frame: message.frame };
  },
  // A parameter by its row, heard from the next block rendered: the frame it
  // applies from is the one returned.
  param(message) {
    const status = M._vornadel_player_set_param_index(player, message.instrument, message.param, message.value);
    if (status !== 0) throw new Error(text(M._vornadel_player_error(player)));
    prepass.held = true;
    return { frame: renderedFrames };
  },
  mute(message) {
    M._vornadel_player_set_mute(player, message.instrument, message.on ? 1 : 0);
    return {};
  },
  solo(message) {
    M._vornadel_player_set_solo(player, message.instrument, message.on ? 1 : 0);
    return {};
  },
  // A preset file compiled on its own: its instrument and bytes, or the
  // compiler's message (file:line).
  presetBytes(message) {
    const name = cString(message.preset.name);
    const body = cString(message.preset.text);
    const column = M._malloc(259);
    const said = M._malloc(4);
    try {
      const instrument = M._vornadel_web_preset_bytes(name, body, column, said);
      if (instrument < 0) throw new Error(text(M.HEAPU32[said >> 2]));
      return { instrument, bytes: Array.from(M.HEAPU8.subarray(column, column + 259)) };
    } finally {
      [name, body, column, said].forEach((p) => M._free(p));
    }
  },
  // How far the pre-pass is, and the module's memory (the snapshots live
  // there: it grows as they are taken).
  prepass() {
    return Object.assign({}, prepass, { heapBytes: M.HEAP8.buffer.byteLength });
  },
  // The watch's figures since the last call, which starts them again.
  watch() {
    const seen = Object.assign({}, watch, { aheadFrames });
    Object.assign(watch, { lowestLead: Infinity, longestGapMs: 0, slowestChunkMs: 0 });
    return seen;
  },
  // Keeps the Worker busy: the tests' way to make the ring run dry.
  stall(message) {
    const until = performance.now() + message.ms;
    while (performance.now() < until);
    return {};
  },
  presetText(message) {
    const column = M._malloc(259);
    M.HEAPU8.set(message.bytes, column);
    const result = text(M._vornadel_web_preset_text(message.instrument, column));
    M._free(column);
    return { text: result };
  },
  // Renders on a player of its own, for the page's measurement of speed and
  // for the tests' reference streams (the live player is not touched).
  reference(message) {
    const made = compileSong(message.song, message.presets);
    const own = makePlayer(made, 1);
    M._vornadel_song_destroy(made);
    const buffer = M._malloc(2 * CHUNK_FRAMES * 4);
    const out = new Float32Array(2 * message.frames);
    const started = performance.now();
    if (message.from > 0) M._vornadel_player_seek_frame(own, message.from, 0);
    let done = 0;
    for (const edit of message.edits || []) {
      while (done < edit.at - message.from) done += renderInto(own, buffer, out, done, edit.at - message.from - done);
      M._vornadel_player_set_param_index(own, edit.instrument, edit.param, edit.value);
    }
    while (done < message.frames) done += renderInto(own, buffer, out, done, message.frames - done);
    const ms = performance.now() - started;
    M._free(buffer);
    M._vornadel_player_destroy(own);
    return { samples: out, ms };
  },
};

function renderInto(of, buffer, out, done, wanted) {
  const frames = Math.min(CHUNK_FRAMES, wanted);
  M._vornadel_player_render_float(of, buffer, frames);
  out.set(M.HEAPF32.subarray(buffer >> 2, (buffer >> 2) + 2 * frames), 2 * done);
  return frames;
}

// The module made while its pool's Workers, the page's, are taken from
// `ports` where it would make them (each of them runs pool.js, which hands
// the thread's script this port as its own): its `new Worker` is answered
// with the next port, whose close ends the thread. A thread asked for beyond
// them is a Worker of this one's, as the module would make it.
function createEngine(ports) {
  const ownWorker = self.Worker;
  self.Worker = function PoolWorker(url) {
    if (!ports.length) return new ownWorker(url);
    const port = ports.shift();
    port.terminate = () => {
      port.postMessage('close');
      port.close();
    };
    return port;
  };
  try {
    // The pool's threads load the module's script by this address.
    return createVornadelEngine({ mainScriptUrlOrBlob: new URL('vornadel-engine.js', self.location).href });
  } finally {
    self.Worker = ownWorker;
  }
}

// The page's first message carries the pool.
let poolArrived = null;
const ready = new Promise((resolve) => (poolArrived = resolve))
  .then((ports) => createEngine(ports))
  .then((module) => {
    M = module;
  });

self.onmessage = async (event) => {
  const message = event.data;
  if (message.pool) {
    poolArrived(message.pool);
    return;
  }
  await ready;
  try {
    const result = commands[message.command](message);
    self.postMessage({ id: message.id, ok: true, result });
  } catch (error) {
    self.postMessage({ id: message.id, ok: false, error: String(error.message || error) });
  }
};

ready.then(pump);
