// The audio worklet: copies 128-frame quanta out of the shared ring the
// engine's Worker fills. It never runs the engine and allocates nothing while
// it plays; a quantum it cannot fill in full counts as late and the rest of
// it is silence (the stream then goes on where it stopped, nothing skipped).
'use strict';

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const shared = options.processorOptions;
    this.H = shared.H;
    this.ringFrames = shared.RING_FRAMES;
    this.header = new Int32Array(shared.header);
    this.ring = new Float32Array(shared.ring);
    this.tap = shared.tap ? new Float32Array(shared.tap) : null;
    this.cuts = 0;
  }

  process(inputs, outputs) {
    const H = this.H;
    const header = this.header;
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const quantum = left.length;
    if (Atomics.load(header, H.PLAYING) !== 1) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    let read = Atomics.load(header, H.READ);
    const cuts = Atomics.load(header, H.CUTS);
    if (cuts !== this.cuts) {
      this.cuts = cuts;
      read = Math.max(read, Atomics.load(header, H.CUT));
    }
    const write = Atomics.load(header, H.WRITE);
    const frames = Math.min(quantum, Math.max(0, write - read));
    const ring = this.ring;
    let at = read % this.ringFrames;
    for (let i = 0; i < frames; ++i) {
      left[i] = ring[2 * at];
      right[i] = ring[2 * at + 1];
      if (++at === this.ringFrames) at = 0;
    }
    for (let i = frames; i < quantum; ++i) {
      left[i] = 0;
      right[i] = 0;
    }
    if (this.tap && Atomics.load(header, H.TAP_ON) === 1) {
      const room = this.tap.length >> 1;
      let tapped = Atomics.load(header, H.TAP);
      for (let i = 0; i < frames && tapped < room; ++i, ++tapped) {
        this.tap[2 * tapped] = left[i];
        this.tap[2 * tapped + 1] = right[i];
      }
      Atomics.store(header, H.TAP, tapped);
    }
    Atomics.store(header, H.READ, read + frames);
    Atomics.notify(header, H.READ);
    Atomics.add(header, H.QUANTA, 1);
    if (frames < quantum) Atomics.add(header, H.LATE, 1);
    return true;
  }
}

registerProcessor('vornadel-ring', RingPlayer);
