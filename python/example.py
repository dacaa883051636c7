#!/usr/bin/env python3
"""Plays bars 17-20 of the carried song with the bass alone, then again with
its low-pass filter closed further, and prints each bar's peak in 16-bit
terms (a mix sample of 1.0 is 4000)."""
import numpy

import vornadel

BASS = 4
player = vornadel.Player()
print(f"one pass: {player.duration_frames / 44100:.1f} s")
player.solo(BASS)
for cutoff in (None, 0.2):
    if cutoff is not None:
        player.set_param(BASS, "flt_lp_cutoff", cutoff)
    player.seek(bar=17)
    peaks = {}
    while player.bar < 21:
        bar = player.bar
        peaks[bar] = max(peaks.get(bar, 0.0), float(numpy.abs(player.render(4410)).max()) * 4000)
    print(f"cutoff {cutoff or 'as the preset has it'}: " + ", ".join(f"bar {b} {p:.0f}" for b, p in peaks.items()))
