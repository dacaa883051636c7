#!/usr/bin/env python3
"""The mix report measures what vornadel-render measures: its looping passes
through the library end where the renderer's end (the golden sounds' song,
whose later passes are a block longer than the first), with the renderer's
bytes, loudness, true peak, peak sample and clamp count.

Usage: mix_report_test.py SOURCE_DIR LIBRARY TOOLS_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE, LIBRARY, TOOLS = sys.argv[1:4]
os.environ["VORNADEL_LIBRARY"] = LIBRARY
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import mix_report  # noqa: E402
import vornadel  # noqa: E402

SONG = os.path.join(SOURCE, "tests", "golden", "song.txt")
PRESETS = sorted(Path(SOURCE, "music", "presets").glob("*.preset"))


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


class PassesTest(unittest.TestCase):
    def test_passes_and_figures_are_the_renderers(self):
        passes = 3
        command = [os.path.join(TOOLS, "vornadel-render"), "--song", SONG, "--presets",
                   os.path.join(SOURCE, "music", "presets"), "--passes", str(passes), "--stats-only"]
        text = subprocess.run(command, capture_output=True, text=True, check=True).stdout
        lengths = [int(n) for n in re.findall(r"^pass \d+\s+(\d+) frames", text, re.M)]
        self.assertEqual(len(set(lengths)), 2, "the fixture's passes should differ in length")

        with tempfile.TemporaryDirectory() as work:
            song = mix_report.Song(SONG, PRESETS, TOOLS, work)
            chunks = list(song.passes(passes, chunk_frames=50 * 100))  # whole chunks, then blocks
        pcm = b"".join(vornadel.to_pcm(chunk).tobytes() for chunk in chunks)
        self.assertEqual(len(pcm) // 4, sum(lengths))
        self.assertIn(f"fnv1a64 {fnv1a64(pcm):016x}", text)

        figures = mix_report.Loudness().output(chunks)
        self.assertIn(f"loudness          {figures['lufs']:.2f} LUFS", text)
        self.assertIn(f"true peak         {figures['true_peak']:.2f} dBTP", text)
        self.assertIn(f"peak sample       {figures['peak_sample']} ", text)
        self.assertIn(f"clamped samples   {figures['clamped']}\n", text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
