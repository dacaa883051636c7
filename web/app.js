// The page: the player, the mixer and the instrument editor. Sound comes from
// the engine's Worker through a shared ring the audio worklet copies from;
// this thread only sends commands and reads the shared counters.
'use strict';

const { H, RING_FRAMES, CHUNK_FRAMES, LEVEL_SLOTS, INSTRUMENTS, SAMPLE_RATE } = self.VornadelShared;
const PRESET_INSTRUMENTS = 14;
const params = new URLSearchParams(location.search);
const TAP_SECONDS = Number(params.get('tap') || 0); // the tests' copy of what the worklet played

const header = new Int32Array(new SharedArrayBuffer(4 * H.SIZE));
const ringBuffer = new SharedArrayBuffer(4 * 2 * RING_FRAMES);
const ring = new Float32Array(ringBuffer);
const levelBuffer = new SharedArrayBuffer(4 * LEVEL_SLOTS * INSTRUMENTS);
const levels = new Float32Array(levelBuffer);
const loudnessBuffer = new SharedArrayBuffer(4 * LEVEL_SLOTS);
const loudness = new Float32Array(loudnessBuffer).fill(-Infinity);
const tapBuffer = TAP_SECONDS > 0 ? new SharedArrayBuffer(4 * 2 * Math.round(TAP_SECONDS * SAMPLE_RATE)) : null;

const state = {
  song: null, // { name, text | bytes }
  presets: [], // [{ name, text }] as loaded, one per instrument
  names: [], // instrument names
  bytes: [], // [instrument][param] preset bytes 0..100, as edited
  ports: [],
  values: [], // [port][byte] = [number, text]
  passFrames: 0,
  bars: [],
  sections: [],
  muted: new Array(INSTRUMENTS).fill(false),
  soloed: new Array(INSTRUMENTS).fill(false),
  context: null,
  lastSeek: null, // { started, cut, ms } for click-to-sound
  seekTo: null, // { bar, started }: the seek waiting for the one running
  seekBar: null, // the bar of the seek running
  seekHeld: false, // a pointer is on the seek bar
};

const $ = (id) => document.getElementById(id);

// ---- The engine's Worker -------------------------------------------------------------------

const worker = new Worker('engine.js');
// The engine's thread pool is made here and handed to its Worker as ports: in
// Firefox a Worker that makes Workers of its own now and then never returns
// from one of those constructors when the machine is busy, and the page stays
// at "Loading the engine…". Made from the page, none of them is nested.
const pool = Array.from({ length: self.VornadelShared.POOL_WORKERS }, () => {
  const thread = new Worker('pool.js');
  const channel = new MessageChannel();
  thread.postMessage({ port: channel.port2 }, [channel.port2]);
  thread.onerror = (event) => showError(`A thread of the engine failed: ${event.message}`);
  return { thread, port: channel.port1 };
});
worker.postMessage(
  { pool: pool.map((p) => p.port) },
  pool.map((p) => p.port),
);
let nextId = 1;
const waiting = new Map();
worker.onmessage = (event) => {
  const { id, ok, result, error } = event.data;
  const entry = waiting.get(id);
  waiting.delete(id);
  if (ok) entry.resolve(result);
  else entry.reject(new Error(error));
};
worker.onerror = (event) => showError(`The engine's Worker failed: ${event.message}`);
function engine(command, message = {}) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage(Object.assign({ id, command }, message));
  });
}

// ---- Place -------------------------------------------------------------------------------

// The song's frame the worklet is playing now.
function songFrame() {
  const read = Atomics.load(header, H.READ);
  const cut = Atomics.load(header, H.CUT);
  const frame = Atomics.load(header, H.SONG_AT_CUT) + Math.max(0, read - cut);
  return state.passFrames > 0 ? frame % state.passFrames : frame;
}

function barOf(frame) {
  let lo = 0;
  let hi = state.bars.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (state.bars[mid] <= frame) lo = mid;
    else hi = mid - 1;
  }
  return lo + 1;
}

function placeText(frame) {
  const bar = barOf(frame);
  const start = state.bars[bar - 1] || 0;
  const end = state.bars[bar] || state.passFrames;
  const beat = Math.min(4, 1 + Math.floor((4 * (frame - start)) / Math.max(1, end - start)));
  const seconds = frame / SAMPLE_RATE;
  const time = `${Math.floor(seconds / 60)}:${(seconds % 60).toFixed(1).padStart(4, '0')}`;
  return { bar, text: `bar ${bar} · beat ${beat} · ${time}` };
}

// The sections named in the song text's form table ("#   41-56   breakdown ...").
function sectionsOf(text) {
  const found = [];
  for (const line of text.split('\n')) {
    const match = /^#\s+(\d+)-(\d+)\s+(\S+(?: \S+)?)\s{2,}/.exec(line);
    if (match) found.push({ from: Number(match[1]), to: Number(match[2]), name: match[3] });
  }
  return found;
}

// ---- Player ------------------------------------------------------------------------------

async function startAudio() {
  if (state.context) return;
  const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
  state.context = context;
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'vornadel-ring', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { H, RING_FRAMES, header: header.buffer, ring: ringBuffer, tap: tapBuffer },
  });
  node.connect(context.destination);
}

async function togglePlay() {
  if (!state.context) await startAudio();
  if (state.context.state !== 'running') await state.context.resume();
  const playing = Atomics.load(header, H.PLAYING) === 1;
  Atomics.store(header, H.PLAYING, playing ? 0 : 1);
  $('play').textContent = playing ? 'Play' : 'Pause';
  $('play').setAttribute('aria-pressed', String(!playing));
}

// Seeks to the start of a bar; the time from here to the first frame of
// the new place leaving the worklet is kept as click-to-sound. A seek asked
// for while one runs replaces any other still waiting (a held arrow key or a
// drag must not queue a fast-forward per bar), and the promise ends when the
// last one has.
let seeking = null;
function seekBar(bar) {
  bar = Math.max(1, Math.min(state.bars.length, bar));
  $('seek').value = String(bar);
  state.seekTo = { bar, started: performance.now() };
  if (!seeking) seeking = runSeeks().finally(() => (seeking = null));
  return seeking;
}

async function runSeeks() {
  while (state.seekTo) {
    const { bar, started } = state.seekTo;
    state.seekBar = bar;
    state.seekTo = null;
    const cutsBefore = Atomics.load(header, H.CUTS);
    // Silence, not late quanta, while the Worker fast-forwards.
    const playing = Atomics.exchange(header, H.PLAYING, 0);
    try {
      const result = await engine('seek', { frame: state.bars[bar - 1] });
      state.lastSeek = { bar, started, cuts: cutsBefore + 1, seekMs: result.seekMs, ms: null };
    } finally {
      Atomics.store(header, H.PLAYING, playing);
      state.seekBar = null;
    }
  }
}

// The bar the player is at or on its way to: arrows step from there.
function targetBar() {
  if (state.seekTo) return state.seekTo.bar;
  return state.seekBar || barOf(songFrame());
}

function sectionOf(bar) {
  return state.sections.find((section) => section.from <= bar && bar <= section.to);
}

function barText(bar) {
  const section = sectionOf(bar);
  return `bar ${bar} of ${state.bars.length}${section ? `, ${section.name}` : ''}`;
}

// Page Up and Page Down on the seek bar go by section.
function sectionStep(direction) {
  const bar = targetBar();
  const starts = state.sections.map((section) => section.from);
  const next = direction > 0 ? starts.find((from) => from > bar) : [...starts].reverse().find((from) => from < bar);
  if (next) seekBar(next);
}

function showError(message) {
  const line = document.createElement('p');
  line.textContent = message;
  $('errors').replaceChildren(line);
}

function buildMixer() {
  const body = $('mixer').querySelector('tbody');
  body.replaceChildren();
  state.names.forEach((name, i) => {
    const row = document.createElement('tr');
    row.innerHTML = `<th scope="row">${i} ${name}</th>
      <td><meter min="0" max="1" value="0" aria-label="Level of ${name}"></meter></td>
      <td><button type="button" aria-pressed="false" aria-label="Mute ${name}">M</button></td>
      <td><button type="button" aria-pressed="false" aria-label="Solo ${name}">S</button></td>`;
    const [mute, solo] = row.querySelectorAll('button');
    mute.onclick = () => toggle('mute', state.muted, i, mute);
    solo.onclick = () => toggle('solo', state.soloed, i, solo);
    body.appendChild(row);
  });
}

function toggle(command, flags, instrument, button) {
  flags[instrument] = !flags[instrument];
  button.setAttribute('aria-pressed', String(flags[instrument]));
  engine(command, { instrument, on: flags[instrument] });
}

function buildSeekBar() {
  const seek = $('seek');
  seek.max = String(state.bars.length);
  seek.disabled = false;
  const strip = $('sections');
  strip.replaceChildren();
  const ticks = $('section-starts');
  ticks.replaceChildren();
  for (const section of state.sections) {
    const mark = document.createElement('span');
    mark.textContent = section.name;
    mark.style.left = `${(100 * (section.from - 1)) / state.bars.length}%`;
    mark.style.width = `${(100 * (section.to - section.from + 1)) / state.bars.length}%`;
    mark.title = `bars ${section.from}-${section.to}: ${section.name}`;
    mark.onclick = () => seekBar(section.from);
    strip.appendChild(mark);
    ticks.appendChild(new Option('', String(section.from)));
  }
}

// Meters, place and counters, once a frame.
function refresh() {
  const frame = songFrame();
  const place = placeText(frame);
  if (!state.seekHeld) $('place').textContent = place.text;
  // The thumb follows the music unless a hand is on it or a seek is on its way.
  const seek = $('seek');
  if (!state.seekHeld && !seeking) {
    seek.value = String(place.bar);
    seek.setAttribute('aria-valuetext', barText(place.bar));
  }
  $('late').textContent = `late ${Atomics.load(header, H.LATE)} / ${Atomics.load(header, H.QUANTA)}`;
  const slot = Math.floor(Atomics.load(header, H.READ) / CHUNK_FRAMES) % LEVEL_SLOTS;
  $('mixer').querySelectorAll('meter').forEach((meter, i) => {
    meter.value = Math.min(1, levels[slot * INSTRUMENTS + i]);
  });
  const lufs = loudness[slot];
  $('loudness').textContent = lufs > -Infinity ? `${lufs.toFixed(1)} LUFS` : '−∞ LUFS';
  const last = state.lastSeek;
  if (last && last.ms === null && Atomics.load(header, H.CUTS) >= last.cuts &&
      Atomics.load(header, H.READ) > Atomics.load(header, H.CUT)) {
    last.ms = performance.now() - last.started;
  }
  requestAnimationFrame(refresh);
}

// ---- Editor ------------------------------------------------------------------------------

function buildEditor() {
  const pick = $('instrument');
  pick.replaceChildren(...state.names.map((name, i) => new Option(`${i} ${name}`, String(i))));
  pick.onchange = () => showControls(Number(pick.value));
  showControls(0);
}

function showControls(instrument) {
  const holder = $('controls');
  holder.replaceChildren();
  const groups = new Map();
  state.ports.forEach((port, k) => {
    const section = port.section || 'general';
    if (!groups.has(section)) groups.set(section, []);
    groups.get(section).push(k);
  });
  for (const [section, members] of groups) {
    const set = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = section;
    set.appendChild(legend);
    for (const k of members) set.appendChild(control(instrument, k));
    holder.appendChild(set);
  }
}

function control(instrument, k) {
  const port = state.ports[k];
  const byte = state.bytes[instrument][port.param];
  const label = document.createElement('label');
  label.className = 'control';
  const name = document.createElement('span');
  name.textContent = port.key + (port.unit ? ` (${port.unit})` : '');
  label.appendChild(name);
  let input;
  const shown = document.createElement('output');
  if (port.words.length) {
    input = document.createElement('select');
    const seen = new Set();
    state.values[k].forEach(([, text], b) => {
      if (seen.has(text)) return;
      seen.add(text);
      input.appendChild(new Option(text, String(b)));
    });
    input.value = String([...input.options].find((o) => o.text === state.values[k][byte][1])?.value ?? byte);
  } else {
    input = document.createElement('input');
    input.type = 'range';
    input.min = '0';
    input.max = '100';
    input.step = '1';
    input.value = String(byte);
    shown.textContent = state.values[k][byte][1];
  }
  input.dataset.symbol = port.symbol;
  input.setAttribute('aria-label', `${state.names[instrument]} ${port.symbol}`);
  input.oninput = () => {
    const b = Number(input.value);
    shown.textContent = port.words.length ? '' : state.values[k][b][1];
    input.setAttribute('aria-valuetext', state.values[k][b][1]);
    setParam(instrument, port.param, b);
  };
  label.appendChild(input);
  label.appendChild(shown);
  return label;
}

// A byte of the editor heard from the next block the Worker renders; the
// frame it starts at comes back (the tests compare from there).
async function setParam(instrument, param, byte) {
  state.bytes[instrument][param] = byte;
  const k = state.ports.findIndex((port) => port.param === param);
  return engine('param', { instrument, param, value: state.values[k][byte][0] });
}

async function presetText(instrument) {
  return (await engine('presetText', { instrument, bytes: state.bytes[instrument] })).text;
}

function download(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function currentPresets() {
  const texts = [];
  for (let i = 0; i < PRESET_INSTRUMENTS; ++i)
    texts.push({ name: state.presets[i].name, text: await presetText(i) });
  return texts;
}

// Files chosen or dropped: preset files replace their instrument's preset,
// a song text or MIDI file the song; the place is kept. On an error the
// compiler's message (file:line) is shown and the old song plays on.
async function loadFiles(files) {
  try {
    const presets = await currentPresets();
    let song = state.song;
    for (const file of files) {
      if (file.name.endsWith('.preset')) {
        const text = await file.text();
        const { instrument, bytes } = await engine('presetBytes', { preset: { name: file.name, text } });
        state.bytes[instrument] = bytes;
        presets[instrument] = { name: file.name, text };
      } else if (/\.midi?$/i.test(file.name)) {
        song = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
      } else {
        song = { name: file.name, text: await file.text() };
      }
    }
    await loadSong(song, presets, songFrame());
    $('errors').replaceChildren();
    showControls(Number($('instrument').value));
    status(`Loaded ${[...files].map((f) => f.name).join(', ')}.`);
  } catch (error) {
    showError(error.message);
  }
}

async function loadSong(song, presets, frame) {
  const result = await engine('load', { song, presets, frame, muted: state.muted, soloed: state.soloed });
  state.song = song;
  state.passFrames = result.passFrames;
  state.bars = result.bars;
  if (song.text) state.sections = sectionsOf(song.text);
  buildSeekBar();
  return result;
}

function status(text) {
  $('status').textContent = text;
}

// ---- Start -------------------------------------------------------------------------------

async function start() {
  const shared = await engine('init', {
    header: header.buffer,
    ring: ringBuffer,
    levels: levelBuffer,
    loudness: loudnessBuffer,
    aheadFrames: Number(params.get('ahead') || 8192),
    seekThreads: Number(params.get('seekThreads') || 2),
    prepass: params.get('prepass') !== '0', // ?prepass=0 leaves the seeks to fast-forward, for measuring
  });
  state.ports = shared.ports;
  state.values = shared.values;
  const list = await (await fetch('music/index.json')).json();
  const songText = await (await fetch('music/song.txt')).text();
  state.presets = await Promise.all(
    list.presets.map(async (name) => ({ name, text: await (await fetch(`music/${name}`)).text() })),
  );
  state.names = list.presets.map((name) => name.replace(/^\d+-/, '').replace(/\.preset$/, ''));
  for (let i = state.names.length; i < INSTRUMENTS; ++i) state.names.push(`track ${i}`);
  state.names.length = PRESET_INSTRUMENTS;
  state.bytes = await Promise.all(state.presets.map(async (preset) => (await engine('presetBytes', { preset })).bytes));
  await loadSong({ name: 'song.txt', text: songText }, state.presets, 0);
  $('title').textContent = (/^title\s+"?([^"\n]+)/m.exec(songText) || [])[1] || '';
  buildMixer();
  buildEditor();
  // Made now so the first click only resumes it (a browser keeps it
  // suspended until a click).
  await startAudio().catch(() => {});
  $('play').disabled = false;
  status('Ready: press Play (or space).');
  document.body.dataset.ready = 'true';
  requestAnimationFrame(refresh);
}

$('play').onclick = () => togglePlay();
// The seek bar: a drag shows where it will land and seeks where it is let
// go; keys (arrows, Home, End) seek at once, as each changes the value.
$('seek').oninput = () => {
  const bar = Number($('seek').value);
  $('seek').setAttribute('aria-valuetext', barText(bar));
  if (state.seekHeld) $('place').textContent = `to ${barText(bar)}`;
};
$('seek').onchange = () => seekBar(Number($('seek').value));
$('seek').addEventListener('pointerdown', () => (state.seekHeld = true));
for (const end of ['pointerup', 'pointercancel']) window.addEventListener(end, () => (state.seekHeld = false));
$('download').onclick = async () => {
  const i = Number($('instrument').value);
  download(state.presets[i].name, await presetText(i));
};
$('download-all').onclick = async () => {
  download('presets.preset', (await currentPresets()).map((p) => p.text).join('\n'));
};
$('files').onchange = () => loadFiles($('files').files);
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  loadFiles(event.dataTransfer.files);
});
// Space plays and pauses, arrows step by bar, wherever the key would not
// do something of its own (a button's space, a list's arrows, a slider's).
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const target = event.target;
  const tag = target.tagName;
  const slider = tag === 'INPUT' && target.type === 'range';
  const ownsArrows = tag === 'SELECT' || tag === 'TEXTAREA' || tag === 'INPUT';
  const ownsSpace = tag === 'BUTTON' || (ownsArrows && !slider);
  if (event.key === ' ' && !ownsSpace) {
    event.preventDefault();
    togglePlay();
  } else if (target.id === 'seek' && (event.key === 'PageUp' || event.key === 'PageDown')) {
    event.preventDefault();
    sectionStep(event.key === 'PageDown' ? 1 : -1);
  } else if ((event.key === 'ArrowRight' || event.key === 'ArrowLeft') && !ownsArrows && state.bars.length) {
    event.preventDefault();
    seekBar(targetBar() + (event.key === 'ArrowRight' ? 1 : -1));
  }
});

// For the tests and for measuring by hand in the console.
self.vornadel = { state, header, tap: tapBuffer ? new Float32Array(tapBuffer) : null, engine, seekBar, setParam, togglePlay, songFrame, loadFiles };

start().catch((error) => {
  status('The engine did not start: ' + error.message);
  showError(error.message);
});
