#!/usr/bin/env python3
"""The Python binding: the carried song's first 20 seconds give the renderer's
digest once converted by the binding's to_pcm, bars and seeks agree, and
errors come back as exceptions.

Usage: python_test.py SOURCE_DIR LIBRARY
"""
import os
import sys
import unittest

import numpy

SOURCE, LIBRARY = sys.argv[1], sys.argv[2]
os.environ["VORNADEL_LIBRARY"] = LIBRARY
sys.path.insert(0, os.path.join(SOURCE, "python"))
import vornadel  # noqa: E402


def digest(pcm):
    """FNV-1a 64 over the bytes, in numpy-sized pieces."""
    value = 0xCBF29CE484222325
    for byte in pcm.astype("<i2").tobytes():
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


class BindingTest(unittest.TestCase):
    def test_render_is_the_renderers_mix(self):
        expected = [line for line in open(os.path.join(SOURCE, "tests", "render_digest.txt")) if line[0] != "#"]
        player = vornadel.Player()
        frames = player.render(20 * 44100)
        self.assertEqual(frames.shape, (20 * 44100, 2))
        self.assertEqual(frames.dtype, numpy.float32)
        self.assertEqual(f"{digest(vornadel.to_pcm(frames)):016x}", expected[-1].strip())

    def test_seek_bar_solo_mute_and_errors(self):
        player = vornadel.Player(threads=1)
        self.assertGreater(player.duration_frames, 3 * 60 * 44100)
        player.seek(bar=3)
        self.assertEqual(player.bar, 3)
        at_bar = player.render(1000)
        self.assertGreater(player.prepare_seeks(bars=4), 90)
        self.assertEqual(player.bar, 3)
        player.seek(bar=3)
        self.assertTrue(numpy.array_equal(player.render(1000), at_bar))
        player.seek(frame=0)
        self.assertEqual(player.bar, 1)
        player.solo(6)
        player.mute(6)
        player.seek(bar=3)
        self.assertFalse(player.render(1000).any())
        player.mute(6, False)
        player.set_param(6, "volume", 0.5)
        self.assertFalse(numpy.array_equal(player.render(1000), at_bar))
        with self.assertRaises(vornadel.VornadelError):
            player.set_param(6, "no_such_parameter", 1.0)
        with self.assertRaises(vornadel.VornadelError) as caught:
            vornadel.Player(song="tempo 24\nbar 16\nwhat\n")
        self.assertIn("song:3", str(caught.exception))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
