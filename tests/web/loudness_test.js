// The page's short-term loudness meter on tones whose loudness is known from
// the K-weighting's definition: a full-scale 1 kHz sine in both channels is
// 0 LUFS, in one channel 3 dB less; a 20 Hz tone is cut by the high-pass;
// the window forgets what is older than 3 s.
//   node loudness_test.js
'use strict';
require('../../web/loudness.js');

const RATE = 44100;
const CHUNK = 400;
const { ShortTermLoudness } = globalThis.VornadelLoudness;

// The meter's reading after `seconds` of the tone, fed chunk by chunk.
function measure(parts) {
  const meter = new ShortTermLoudness(RATE, CHUNK);
  const chunk = new Float32Array(2 * CHUNK);
  let frame = 0;
  let lufs = -Infinity;
  for (const { hz, amplitude, left = true, right = true, seconds } of parts) {
    for (let n = Math.round((seconds * RATE) / CHUNK); n > 0; --n) {
      for (let i = 0; i < CHUNK; ++i, ++frame) {
        const x = amplitude * Math.sin((2 * Math.PI * hz * frame) / RATE);
        chunk[2 * i] = left ? x : 0;
        chunk[2 * i + 1] = right ? x : 0;
      }
      lufs = meter.add(chunk, CHUNK);
    }
  }
  return lufs;
}

const cases = [
  { name: '1 kHz full scale, both channels', parts: [{ hz: 1000, amplitude: 1, seconds: 4 }], lufs: 0, within: 0.05 },
  { name: '1 kHz full scale, left only', parts: [{ hz: 1000, amplitude: 1, right: false, seconds: 4 }], lufs: -3.01, within: 0.05 },
  { name: '1 kHz at -20 dBFS', parts: [{ hz: 1000, amplitude: 0.1, seconds: 4 }], lufs: -20, within: 0.05 },
  { name: '20 Hz full scale (high-pass)', parts: [{ hz: 20, amplitude: 1, seconds: 4 }], lufs: -14, within: 0.5 },
  {
    name: 'loud, then 1 s of -20 dBFS: both in the window',
    parts: [{ hz: 1000, amplitude: 1, seconds: 4 }, { hz: 1000, amplitude: 0.1, seconds: 1 }],
    lufs: 10 * Math.log10((2 + 0.01) / 3),
    within: 0.05,
  },
  {
    name: 'loud, then 3.1 s of silence: forgotten',
    parts: [{ hz: 1000, amplitude: 1, seconds: 4 }, { hz: 1000, amplitude: 0, seconds: 3.1 }],
    lufs: -Infinity,
  },
];

let failed = 0;
for (const c of cases) {
  const got = measure(c.parts);
  const ok = c.lufs === -Infinity ? got === -Infinity : Math.abs(got - c.lufs) <= c.within;
  console.log(`${ok ? 'ok' : 'FAILED'} ${c.name}: ${got.toFixed(3)} LUFS, expected ${c.lufs.toFixed(3)}`);
  if (!ok) ++failed;
}
process.exit(failed ? 1 : 0);
