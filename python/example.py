#!/usr/bin/env python3
"""Plays bars 41-44 of the carried song with the bass alone, then with a
darker filter, and prints each bar's peak in 16-bit terms."""
import numpy

import vornadel

player = vornadel.Player()
print(f"one pass: {player.duration_frames / 44100:.1f} s")
player.solo(4)
for cutoff in (None, 0.2):
    if cutoff is not None:
        player.set_param(4, "flt_lp_cutoff", cutoff)
    player.seek(bar=41)
    while player.bar < 45:
        bar = player.bar
        frames = player.render(4410)
        peak = numpy.abs(frames).max() * 4000
        print(f"cutoff {cutoff}: bar {bar}, peak {peak:.0f}")
