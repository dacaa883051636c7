// Short-term loudness (the last 3 s, K-weighted, in LUFS) of a stereo stream
// fed in interleaved chunks, as the program's own player shows it. The
// engine's Worker runs one over what it renders; it allocates nothing after
// it is made. The window is a whole number of chunks, 3 s to within one; a
// seek does not clear it, so the figure moves on smoothly as the ear does.
'use strict';
(function (scope) {
  // The K-weighting's two stages (a high shelf, then a high-pass) from their
  // analogue prototypes, so any sample rate gets the same curve.
  function kWeighting(rate) {
    let K = Math.tan((Math.PI * 1681.974450955533) / rate);
    let Q = 0.7071752369554196;
    const Vh = Math.pow(10, 3.999843853973347 / 20);
    const Vb = Math.pow(Vh, 0.4996667741545416);
    let a0 = 1 + K / Q + K * K;
    const shelf = {
      b: [(Vh + (Vb * K) / Q + K * K) / a0, (2 * (K * K - Vh)) / a0, (Vh - (Vb * K) / Q + K * K) / a0],
      a: [(2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0],
    };
    K = Math.tan((Math.PI * 38.13547087602444) / rate);
    Q = 0.5003270373238773;
    a0 = 1 + K / Q + K * K;
    const highPass = { b: [1, -2, 1], a: [(2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0] };
    return [shelf, highPass];
  }

  const SILENCE_LUFS = -70;

  class ShortTermLoudness {
    constructor(rate, chunkFrames) {
      this.stages = kWeighting(rate);
      this.state = new Float64Array(2 * 2 * 2); // channel x stage x two delays
      this.energies = new Float64Array(Math.round((3 * rate) / chunkFrames));
      this.next = 0;
    }

    // Adds `frames` interleaved stereo frames (one chunk) and returns the
    // loudness of the window ending with them; -Infinity for silence.
    add(samples, frames) {
      let energy = 0;
      for (let channel = 0; channel < 2; ++channel) {
        for (let i = 0; i < frames; ++i) {
          let x = samples[2 * i + channel];
          for (let s = 0; s < 2; ++s) {
            const { b, a } = this.stages[s];
            const at = 4 * channel + 2 * s;
            // Transposed direct form II.
            const y = b[0] * x + this.state[at];
            this.state[at] = b[1] * x - a[0] * y + this.state[at + 1];
            this.state[at + 1] = b[2] * x - a[1] * y;
            x = y;
          }
          energy += x * x;
        }
      }
      // A running sum would drift from rounding over an hour's play.
      this.energies[this.next] = energy;
      this.next = (this.next + 1) % this.energies.length;
      let sum = 0;
      for (let i = 0; i < this.energies.length; ++i) sum += this.energies[i];
      const mean = sum / (this.energies.length * frames);
      const lufs = mean > 0 ? -0.691 + 10 * Math.log10(mean) : -Infinity;
      // The filters' tails never reach zero: below the measure's own
      // absolute gate is silence.
      return lufs < SILENCE_LUFS ? -Infinity : lufs;
    }
  }

  scope.VornadelLoudness = { ShortTermLoudness };
})(typeof self !== 'undefined' ? self : globalThis);
