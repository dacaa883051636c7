#!/usr/bin/python3
"""The mix report: a song rendered by libvornadel (through its Python binding),
measured the way a mastering engineer would, written as PNG plots and a
Markdown summary.

    tools/mix_report.py --out report/                  # music/song.txt, music/presets
    tools/mix_report.py --out r/ --seconds 12 --check-passes 0
    tools/mix_report.py --out r/ --song other.txt --presets mypresets/

Loudness (integrated, short-term, per section, per bar) comes from libebur128,
the library the renderer itself measures with, called through ctypes and fed
the same 16-bit samples, so that both tools give the same figures; spectra,
filters and statistics come from numpy and scipy, the plots from matplotlib
(all three from Debian). The library compiles the song text and the preset
files itself, so the report always shows what music/ says, even before data/
is regenerated; vornadel-songc lists the song's notes. The library is found
as python/vornadel.py finds it (VORNADEL_LIBRARY, then the build tree).
"""
import argparse
import ctypes
import ctypes.util
import math
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from scipy import signal

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
try:
    import vornadel  # noqa: E402
except (ImportError, OSError, RuntimeError) as error:
    sys.exit(f"mix_report: the library's Python binding cannot be loaded ({error}); "
             "build libvornadel or set VORNADEL_LIBRARY")

RATE = vornadel.SAMPLE_RATE
FRAMES_PER_TICK = 220
PCM_FULL_SCALE = 32768
MIX_TO_FULL_SCALE = float(vornadel.PCM_SCALE) / PCM_FULL_SCALE
BLOCK_FRAMES = 100  # the player's steps: a pass ends between two
PASS_MARGIN_FRAMES = 100 * BLOCK_FRAMES  # a later pass may be a few blocks shorter than the first
CHUNK_FRAMES = 4410 * BLOCK_FRAMES  # what one render call of a long measurement asks for (10 s)
INSTRUMENTS = 14
NAMES = ["kick", "snare", "closed hat", "open hat", "bass", "acid bass", "pad", "string pad",
         "chord stab", "lead", "arpeggio", "bell", "riser", "counter"]
SHORT_TERM_HOP = 4410  # 100 ms between short-term loudness readings

# Targets (one pass, and over the looping passes).
TARGET_LUFS = -14.0
TARGET_LUFS_TOLERANCE = 1.0
TARGET_TRUE_PEAK = -1.0
TARGET_BREAKDOWN_UNDER = 3.0  # LU under theme A and A'
TARGET_A2_OVER_BUILD2 = 1.5
TARGET_A_NEAR_B = 1.0
TARGET_SECTION_DROP = 2.0  # LU a section's first bar may fall below the bar before it
TARGET_2_5K = -13.0  # dB of the total, at most
TARGET_ABOVE_8K = -18.0
TARGET_BELOW_60 = (-6.0, -4.0)
TARGET_TILT = -2.0  # dB per octave, at most
TARGET_DC = 0.001  # of full scale
TARGET_KICK_HZ = 55.0
TARGET_KICK_CENTS = 50.0
TARGET_DUCK_DB = 6.0
TARGET_DUCK_MS = 60.0
TARGET_SIDE_UNDER_MID = -20.0  # dB below 150 Hz
TARGET_LEAD_SHARE = 0.5
TARGET_TAIL_DBFS = -60.0
TARGET_ALIAS_DB = -50.0

# 1/3-octave bands, 20 Hz .. 20 kHz, on the base-ten-ish series 1000 x 2^(k/3).
BAND_CENTRES = 1000.0 * 2.0 ** (np.arange(-17, 14) / 3.0)
BAND_LOW = BAND_CENTRES * 2.0 ** (-1.0 / 6.0)
BAND_HIGH = BAND_CENTRES * 2.0 ** (1.0 / 6.0)


class ReportError(Exception):
    pass


# ---------------------------------------------------------------- loudness

class Loudness:
    """libebur128 through ctypes (the renderer's own loudness meter)."""
    MODE_S = 3
    MODE_I = 5
    MODE_TRUE_PEAK = 49

    def __init__(self):
        path = ctypes.util.find_library("ebur128") or "libebur128.so.1"
        try:
            self.lib = ctypes.CDLL(path)
        except OSError as error:
            raise ReportError(f"libebur128 cannot be loaded ({error}); install libebur128-1")
        lib = self.lib
        lib.ebur128_init.restype = ctypes.c_void_p
        lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.ebur128_add_frames_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.ebur128_true_peak.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_double)]
        for name in ("ebur128_loudness_global", "ebur128_loudness_shortterm"):
            getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]

    def _state(self, mode):
        state = self.lib.ebur128_init(2, RATE, mode)
        if not state:
            raise ReportError("the loudness meter could not be set up")
        return ctypes.c_void_p(state)

    def _add(self, state, frames):
        frames = np.ascontiguousarray(frames, dtype=np.float32)
        self.lib.ebur128_add_frames_float(state, frames.ctypes.data, frames.shape[0])

    def _free(self, state):
        self.lib.ebur128_destroy(ctypes.byref(state))

    def integrated(self, frames):
        """Gated integrated loudness in LUFS (-inf for silence)."""
        state = self._state(self.MODE_I)
        self._add(state, frames)
        value = ctypes.c_double()
        self.lib.ebur128_loudness_global(state, ctypes.byref(value))
        self._free(state)
        return value.value

    def short_term(self, frames):
        """Short-term loudness (3 s window) every 100 ms."""
        state = self._state(self.MODE_S)
        readings = []
        value = ctypes.c_double()
        for start in range(0, frames.shape[0] - SHORT_TERM_HOP + 1, SHORT_TERM_HOP):
            self._add(state, frames[start:start + SHORT_TERM_HOP])
            self.lib.ebur128_loudness_shortterm(state, ctypes.byref(value))
            readings.append(value.value)
        self._free(state)
        return np.array(readings)

    def output(self, chunks):
        """What vornadel-render measures of its 16-bit output, over chunks of
        mix samples: integrated loudness, true peak (dBTP), the peak sample and
        the samples the conversion clamps."""
        state = self._state(self.MODE_I | self.MODE_TRUE_PEAK)
        peak = clamped = 0
        for chunk in chunks:
            pcm = np.ascontiguousarray(vornadel.to_pcm(chunk))
            self.lib.ebur128_add_frames_short(state, pcm.ctypes.data, pcm.shape[0])
            peak = max(peak, int(np.abs(pcm.astype(np.int32)).max(initial=0)))
            clamped += int(np.count_nonzero(vornadel.clamped_in_pcm(chunk)))
        lufs, channel_peak, true_peak = ctypes.c_double(), ctypes.c_double(), 0.0
        self.lib.ebur128_loudness_global(state, ctypes.byref(lufs))
        for channel in (0, 1):
            if self.lib.ebur128_true_peak(state, channel, ctypes.byref(channel_peak)) == 0:
                true_peak = max(true_peak, channel_peak.value)
        self._free(state)
        return {"lufs": lufs.value, "true_peak": 20.0 * math.log10(true_peak) if true_peak > 0 else -math.inf,
                "clamped": clamped, "peak_sample": peak}


# ---------------------------------------------------------------- the song

NOTE_STEP = re.compile(r"^(?:[A-G][-#b]?[0-8](?:\+[A-G][-#b]?[0-8])*|\.)(?::(\d+))?(?:@\d+)?$")


def song_sections(text):
    """[(name, steps)] in play order, and the ticks of a step, from song text."""
    patterns, sections, order, tempo = {}, {}, [], None
    current, kind = None, None
    for raw in text.splitlines():
        words = []
        for word in raw.split():
            if word.startswith("#"):
                break
            words.append(word)
        if not words:
            continue
        head = words[0]
        if kind is None:
            if head == "tempo":
                tempo = int(words[1])
            elif head == "pattern":
                current, kind = words[1], "pattern"
                patterns[current] = 0
            elif head == "section":
                current, kind = words[1], "section"
                length = int(words[3]) if len(words) > 3 and words[2] == "length" else None
                sections[current] = [length, []]
            elif head == "play":
                order += words[1:]
            continue
        if head == "end":
            kind = None
            continue
        if kind == "pattern":
            for word in words:
                if word in ("_",):
                    patterns[current] += 1
                elif word != "|":
                    match = NOTE_STEP.match(word)
                    patterns[current] += int(match.group(1)) if match and match.group(1) else 1
        else:
            steps = 0
            for item in words[1:]:
                match = re.match(r"^(\w+?)(?:[+-]\d+)?(?:\*(\d+))?$", item)
                steps += patterns.get(match.group(1), 0) * int(match.group(2) or 1)
            sections[current][1].append(steps)
    if tempo is None:
        raise ReportError("the song has no tempo line")
    played = []
    for item in order:
        name, _, times = item.partition("*")
        length, lanes = sections[name]
        played += [(name, length if length else max(lanes, default=0))] * int(times or 1)
    return played, tempo


def parse_dump(text):
    """Note events {track: [(tick, on, note)]} and the frames of one pass."""
    events = {}
    pass_frames = None
    for line in text.splitlines():
        match = re.match(r"^\s*(\d+)\s+(\d+)\s+\d+\s+(on|off)\s+(\S+)", line)
        if match:
            events.setdefault(int(match.group(1)), []).append(
                (int(match.group(2)), match.group(3) == "on", note_number(match.group(4))))
        match = re.match(r"^# frames per pass \(sequencer clock\): (\d+) first", line)
        if match:
            pass_frames = int(match.group(1))
    return events, pass_frames


def note_number(name):
    letter = "C D EF G A B".index(name[0])
    accidental = {"#": 1, "b": -1}.get(name[1], 0) if len(name) == 3 else 0
    return 12 * (int(name[-1]) + 1) + letter + accidental


def note_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def preset_facts(paths):
    """Per instrument: does it have pitched, non-pad sources, and an FM oscillator (preset text)."""
    facts = {}
    for path in paths:
        match = re.match(r"^(\d+)", Path(path).name)
        instrument = int(match.group(1)) if match else None
        values, prefix = {}, ""
        for raw in Path(path).read_text().splitlines():
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("["):
                prefix = "" if line == "[global]" else line.strip("[]") + "_"
                continue
            name, _, value = (part.strip() for part in line.partition("="))
            if name == "instrument":
                if instrument is not None and values:
                    facts[instrument] = values
                instrument, values = int(value), {}
                continue
            values[(name if "." in name else prefix + name).replace(".", "_")] = value
        if instrument is not None:
            facts[instrument] = values
    result = {}
    for instrument, values in facts.items():
        oscillators = [o for o in (1, 2, 3) if values.get(f"osc{o}_waveform", "off") != "off"]
        result[instrument] = {
            # Pad tables spread their partials on purpose and are band-limited: no image test.
            "pitched": any(float(values.get(f"osc{o}_fixed_pitch", "0")) == 0 and
                           values.get(f"osc{o}_waveform") != "pad" for o in oscillators),
            "fm": any(values.get(f"osc{o}_mode") == "fm" for o in oscillators),
        }
    return result


# ---------------------------------------------------------------- rendering

class Song:
    """The song and its presets in a player of the library; its notes from
    vornadel-songc's dump."""

    def __init__(self, song, presets, songc_directory, workdir):
        if not presets:
            raise ReportError("no preset files given")
        self.songc = str(Path(songc_directory) / "vornadel-songc")
        self.work = Path(workdir)
        self.song = str(song)
        texts = {str(path): Path(path).read_text() for path in presets}
        try:
            self.player = vornadel.Player(song=self.song, presets=texts, threads=min(os.cpu_count() or 1, 16))
        except vornadel.VornadelError as error:
            raise ReportError(str(error))
        self.soloed = None

    def dump(self):
        blob = str(self.work / "song.bin")
        for command in ([self.songc, "--blob", blob, self.song], [self.songc, "--dump", blob]):
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                raise ReportError(f"{' '.join(command)} failed:\n{result.stderr.strip()}")
        return result.stdout

    def start(self, solo=None):
        """Back to the song's start, with one instrument alone or all of them."""
        if self.soloed is not None:
            self.player.solo(self.soloed, False)
        if solo is not None:
            self.player.solo(solo)
        self.soloed = solo
        self.player.seek(frame=0)

    def render(self, frames, solo=None):
        """The first `frames` frames as an (N, 2) array of mix samples."""
        self.start(solo)
        return self.player.render(frames)

    def passes(self, count, chunk_frames=CHUNK_FRAMES):
        """Mix samples of `count` whole passes, chunk by chunk: as vornadel-render
        --passes renders them, the last pass ending where the next begins."""
        if self.player.duration_frames <= 0:
            raise ReportError(f"{self.song} renders no whole pass")
        self.start()
        whole = count * (self.player.duration_frames - PASS_MARGIN_FRAMES)
        rendered = 0
        while rendered + chunk_frames <= whole:
            yield self.player.render(chunk_frames)
            rendered += chunk_frames
        while True:
            block = self.player.render(BLOCK_FRAMES)
            if self.player.passes >= count:
                return
            yield block


# ---------------------------------------------------------------- analyses

def decibels(power):
    return 10.0 * np.log10(np.maximum(power, 1e-30))


def band_matrix(frequencies):
    """Bins x bands: 1 where a bin belongs to a 1/3-octave band."""
    matrix = np.zeros((frequencies.size, BAND_CENTRES.size))
    for b in range(BAND_CENTRES.size):
        matrix[(frequencies >= BAND_LOW[b]) & (frequencies < BAND_HIGH[b]), b] = 1.0
    return matrix


def frame_bands(frames, size=8192):
    """Power of both channels per 1/3-octave band, per frame of `size` (hop size / 2)."""
    power = 0.0
    for channel in (0, 1):
        _, _, spectrum = signal.stft(frames[:, channel], RATE, window="hann", nperseg=size,
                                     noverlap=size // 2, boundary=None, padded=False)
        power = power + np.abs(spectrum) ** 2
    frequencies = np.fft.rfftfreq(size, 1.0 / RATE)
    return power.T @ band_matrix(frequencies)  # frames x bands


def spectrum_figures(frames):
    mid = 0.5 * (frames[:, 0] + frames[:, 1])
    frequencies, density = signal.welch(mid, RATE, nperseg=16384, detrend="constant")
    step = frequencies[1] - frequencies[0]
    total = density.sum() * step

    def share(mask):
        return float(decibels(density[mask].sum() * step / total))

    bands = decibels((density * step) @ band_matrix(frequencies) / total)
    fit = (BAND_CENTRES >= 190) & (BAND_CENTRES <= 10500)
    tilt, offset = np.polyfit(np.log2(BAND_CENTRES[fit] / 1000.0), bands[fit], 1)
    return {
        "2_5k": share((frequencies >= 2000) & (frequencies < 5000)),
        "above_8k": share(frequencies >= 8000),
        "below_60": share(frequencies < 60),
        "tilt": float(tilt), "tilt_offset": float(offset), "bands": bands,
    }


def low_end_side(frames):
    sos = signal.butter(8, 150.0, "low", fs=RATE, output="sos")
    low = signal.sosfilt(sos, frames, axis=0)
    mid = 0.5 * (low[:, 0] + low[:, 1])
    side = 0.5 * (low[:, 0] - low[:, 1])
    return float(decibels(np.sum(side ** 2) / max(np.sum(mid ** 2), 1e-30)))


def event_frame(tick, scale):
    return int(round(tick * FRAMES_PER_TICK * scale))


def note_spans(track_events, scale):
    """[(on frame, off frame, note)] of one track."""
    spans, open_notes = [], {}
    for tick, on, note in track_events:
        if on:
            open_notes[note] = tick
        elif note in open_notes:
            spans.append((event_frame(open_notes.pop(note), scale), event_frame(tick, scale), note))
    return sorted(spans)


def kick_pitch(kick, onsets):
    """Median of the spectral peak 60..260 ms after each kick: where the pitch settles."""
    estimates = []
    mono = kick.sum(axis=1)
    for onset in onsets[:64]:
        window = mono[onset + int(0.06 * RATE):onset + int(0.26 * RATE)]
        if window.size < 1000 or np.max(np.abs(window)) < 1e-5:
            continue
        spectrum = np.abs(np.fft.rfft(window * np.hanning(window.size), 1 << 17))
        frequencies = np.fft.rfftfreq(1 << 17, 1.0 / RATE)
        search = (frequencies > 25) & (frequencies < 200)
        estimates.append(frequencies[search][np.argmax(spectrum[search])])
    return float(np.median(estimates)) if estimates else float("nan")


def bass_ducking(bass, onsets):
    """Median depth (dB) of the bass's first 60 ms after a kick under the rest of
    the beat, and how long (ms) it stays at least 6 dB under."""
    hop = int(0.005 * RATE)
    power = np.convolve(np.sum(bass ** 2, axis=1), np.ones(hop) / hop, mode="same")
    depths, holds = [], []
    for onset, following in zip(onsets, onsets[1:]):
        if following - onset > RATE:  # only kicks in a running beat
            continue
        rest = power[onset + int(0.1 * RATE):following]
        if rest.size == 0 or decibels(rest.mean()) < -50:
            continue
        reference = decibels(rest.mean())
        depths.append(reference - decibels(power[onset:onset + int(0.06 * RATE)].mean()))
        # The duck: the first run of 5 ms steps at least 6 dB under the rest of
        # the beat that begins within 30 ms of the kick (the bass's last note
        # may still be letting go at the hit itself).
        under = decibels(power[onset:following:hop]) <= reference - TARGET_DUCK_DB
        start = np.argmax(under[:7]) if under[:7].any() else None
        run = 0 if start is None else (np.argmin(under[start:]) if not under[start:].all() else under.size - start)
        holds.append(run * hop * 1000.0 / RATE)
    if not depths:
        return float("nan"), float("nan")
    return float(np.median(depths)), float(np.median(holds))


def cut_tails(solo):
    """Release tails that stop dead above -60 dBFS: the instrument's output falls
    from above -60 dBFS to digital silence within a millisecond (a voice freed
    while it still sounds). A voice taken over by a new note restarts its
    envelope instead, so that is not counted; behind a reverb or delay the cut
    hides under the effect's tail and is not counted either."""
    levels = []
    peak = np.max(np.abs(solo), axis=1)
    block = int(0.001 * RATE)
    blocks = peak[:peak.size // block * block].reshape(-1, block).max(axis=1)
    for i in np.nonzero((blocks[:-4] > 10 ** (TARGET_TAIL_DBFS / 20)) & (blocks[1:-3] == 0) &
                        (blocks[2:-2] == 0) & (blocks[4:] == 0))[0]:
        levels.append(20 * math.log10(blocks[i]))
    return levels


def alias_images(solo, spans, fm, notes_to_check=3):
    """Worst image (dB under the strongest partial) in the sustain of the highest notes."""
    mono = solo.sum(axis=1)
    worst = []
    highest = sorted({note for _, _, note in spans}, reverse=True)[:notes_to_check]
    for note in highest:
        on, off, _ = next(s for s in spans if s[2] == note)
        start = on + min(int(0.1 * RATE), (off - on) // 4)  # after any glide
        length = min(off - start, int(0.37 * RATE), mono.size - start)
        if length < int(0.03 * RATE):
            continue
        window = mono[start:start + length] * np.hanning(length)
        size = 1 << int(math.ceil(math.log2(length * 4)))
        spectrum = decibels(np.abs(np.fft.rfft(window, size)) ** 2)
        frequencies = np.fft.rfftfreq(size, 1.0 / RATE)
        harmonic = np.zeros(frequencies.size, dtype=bool)
        resolution = 4.0 * RATE / length
        step = 0.5 if fm else 1.0
        for s_on, s_off, s_note in spans:  # every note sounding in or shortly before the window
            if s_on <= start + length and s_off + 2 * RATE >= start:
                f0 = note_hz(s_note)
                for h in np.arange(step, RATE / 2 / f0 + 1, step) * f0:
                    harmonic |= np.abs(frequencies - h) <= 0.025 * h + resolution
        audible = (frequencies > 20) & (frequencies < 20000)
        if not np.any(audible & ~harmonic) or not np.any(harmonic & audible):
            continue
        worst.append((note, float(np.max(spectrum[audible & ~harmonic]) -
                                  np.max(spectrum[audible & harmonic]))))
    return worst


def lead_shares(band_power, mix_band_power):
    """How often each instrument is the loudest source in a 1/3-octave band that
    matters (within 30 dB of the mix's loudest band), over the frames it plays in."""
    stack = np.stack([band_power[i] for i in sorted(band_power)])  # instruments x frames x bands
    loudest = np.argmax(stack, axis=0)
    mix_top = mix_band_power.max(axis=1, keepdims=True)
    matters = mix_band_power >= mix_top * 1e-3
    shares = {}
    mix_total = mix_band_power.sum(axis=1)
    for index, instrument in enumerate(sorted(band_power)):
        total = stack[index].sum(axis=1)
        plays = (total > 1e-6 * stack.shape[2]) & (total >= mix_total * 1e-3)
        leads = np.any((loudest == index) & matters, axis=1)
        shares[instrument] = (float(np.mean(leads[plays])) if plays.any() else float("nan"),
                              int(plays.sum()))
    return shares


def band_region_shares(band_power):
    """Each instrument's share of the summed solo energy in the 1/3-octave bands
    of 2-5 kHz, above 8 kHz and below 60 Hz: who to turn down for each."""
    regions = [(BAND_CENTRES > 1900) & (BAND_CENTRES < 5100), BAND_CENTRES > 7900, BAND_CENTRES < 57]
    energy = {i: [power[:, region].sum() for region in regions] for i, power in band_power.items()}
    totals = [max(sum(e[r] for e in energy.values()), 1e-30) for r in range(len(regions))]
    return {i: [e[r] / totals[r] for r in range(len(regions))] for i, e in energy.items()}


# ---------------------------------------------------------------- the report

def shown_path(path, root):
    """A path inside the repository relative to it, so committed reports do not name a machine."""
    try:
        return str(Path(path).resolve().relative_to(root))
    except ValueError:
        return str(path)


def verdict(ok):
    return "pass" if ok else "**fail**"


def section_bounds(sections, tempo, scale, total_frames):
    """[(name, first frame, end frame, first bar, last bar)] of the sections rendered."""
    bounds, tick, bar_ticks = [], 0, 16 * tempo
    for name, steps in sections:
        start = event_frame(tick, scale)
        first_bar = tick // bar_ticks + 1
        tick += steps * tempo
        end = min(event_frame(tick, scale), total_frames)
        if start < total_frames:
            last_bar = first_bar + int(math.ceil((end - start) / event_frame(bar_ticks, scale))) - 1
            bounds.append((name, start, end, first_bar, last_bar))
    return bounds


def bar_loudness(meter, frames, bar_frames):
    return [meter.integrated(frames[start:start + bar_frames])
            for start in range(0, frames.shape[0] - bar_frames // 2, bar_frames)]


def plot_loudness(path, short_term, bounds, section_lufs):
    fig, ax = plt.subplots(figsize=(12, 4.5))
    times = (np.arange(short_term.size) + 1) * SHORT_TERM_HOP / RATE
    ax.plot(times, np.where(np.isfinite(short_term), short_term, np.nan), lw=0.8, label="short-term (3 s)")
    for name, start, end, _, _ in bounds:
        ax.axvline(start / RATE, color="0.7", lw=0.6)
        if np.isfinite(section_lufs[name]):
            ax.hlines(section_lufs[name], start / RATE, end / RATE, colors="C3", lw=2)
        ax.text(start / RATE + 0.5, -40 + 1, f"{name}\n{section_lufs[name]:.1f}", fontsize=7, va="bottom")
    ax.axhline(TARGET_LUFS, color="C2", ls="--", lw=0.8, label="target -14 LUFS")
    ax.set_ylim(-40, -6)
    ax.set_xlabel("s")
    ax.set_ylabel("LUFS")
    ax.set_title("Loudness: short-term curve, integrated per section (red)")
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def plot_spectrum(path, spectrum):
    fig, ax = plt.subplots(figsize=(10, 4.5))
    ax.semilogx(BAND_CENTRES, spectrum["bands"], "o-", ms=3, label="mix (mid), 1/3-octave bands")
    # The target band: a slope of -2 to -3 dB per octave through the fit's 1 kHz level.
    octaves = np.log2(BAND_CENTRES / 1000.0)
    corridor = (BAND_CENTRES >= 190) & (BAND_CENTRES <= 10500)
    upper = spectrum["tilt_offset"] + TARGET_TILT * octaves
    lower = spectrum["tilt_offset"] - 3.0 * octaves
    ax.fill_between(BAND_CENTRES[corridor], np.minimum(upper, lower)[corridor],
                    np.maximum(upper, lower)[corridor], color="C2", alpha=0.2,
                    label="target tilt -2..-3 dB/oct (200 Hz-10 kHz)")
    ax.plot(BAND_CENTRES[corridor], spectrum["tilt_offset"] + spectrum["tilt"] * octaves[corridor],
            "C3--", lw=1, label=f"fit {spectrum['tilt']:.2f} dB/oct")
    ax.axvspan(2000, 5000, color="C1", alpha=0.08)
    ax.axvspan(8000, 20000, color="C4", alpha=0.08)
    ax.axvspan(20, 60, color="C0", alpha=0.08)
    ax.text(2100, ax.get_ylim()[1] - 3, f"2-5 kHz\n{spectrum['2_5k']:.1f} dB", fontsize=8)
    ax.text(8200, ax.get_ylim()[1] - 3, f">8 kHz\n{spectrum['above_8k']:.1f} dB", fontsize=8)
    ax.text(22, ax.get_ylim()[1] - 3, f"<60 Hz\n{spectrum['below_60']:.1f} dB", fontsize=8)
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB re total")
    ax.set_title("Long-term spectrum")
    ax.legend(loc="lower left", fontsize=8)
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def plot_instruments(path, levels, names, shares):
    instruments = sorted(levels)
    matrix = np.array([[levels[i][n] for n in names] for i in instruments])
    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 5.5), gridspec_kw={"width_ratios": [3, 1]})
    shown = np.where(np.isfinite(matrix), matrix, np.nan)
    image = left.imshow(shown, aspect="auto", cmap="viridis", vmin=-45, vmax=-12)
    for r, row in enumerate(matrix):
        for c, value in enumerate(row):
            if np.isfinite(value):
                left.text(c, r, f"{value:.0f}", ha="center", va="center", fontsize=7, color="w")
    left.set_xticks(range(len(names)), names, rotation=30, fontsize=8)
    left.set_yticks(range(len(instruments)), [f"{i} {NAMES[i]}" for i in instruments], fontsize=8)
    left.set_title("Solo loudness per section (LUFS)")
    fig.colorbar(image, ax=left)
    values = [shares[i][0] * 100 if np.isfinite(shares[i][0]) else 0 for i in instruments]
    right.barh(range(len(instruments)), values,
               color=["C2" if v >= TARGET_LEAD_SHARE * 100 else "C3" for v in values])
    right.axvline(TARGET_LEAD_SHARE * 100, color="k", ls="--", lw=0.8)
    right.set_yticks(range(len(instruments)), [NAMES[i] for i in instruments], fontsize=8)
    right.invert_yaxis()
    right.set_xlim(0, 100)
    right.set_title("Leads a band (% of its frames)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def form_checks(section_lufs, roles, bar_levels, bounds, bar_frames, intended):
    checks = []
    get = {role: section_lufs.get(name) for role, name in roles.items()}
    if get["breakdown"] is not None and get["a"] is not None and get["a2"] is not None:
        under = min(get["a"], get["a2"]) - get["breakdown"]
        checks.append(("breakdown under A and A'", f"{under:.1f} LU", f">= {TARGET_BREAKDOWN_UNDER} LU",
                       under >= TARGET_BREAKDOWN_UNDER))
    if get["a2"] is not None:
        others = [v for n, v in section_lufs.items() if n != roles["a2"] and np.isfinite(v)]
        checks.append(("A' the loudest section", f"{get['a2'] - max(others):+.1f} LU over the next",
                       "> 0", get["a2"] > max(others)))
        if get["build2"] is not None:
            over = get["a2"] - get["build2"]
            checks.append(("A' over build 2", f"{over:.1f} LU", f">= {TARGET_A2_OVER_BUILD2} LU",
                           over >= TARGET_A2_OVER_BUILD2))
    if get["a"] is not None and get["b"] is not None:
        gap = abs(get["a"] - get["b"])
        checks.append(("A within 1 LU of B", f"{gap:.1f} LU", f"<= {TARGET_A_NEAR_B} LU",
                       gap <= TARGET_A_NEAR_B))
    drops = []
    for name, _, _, first_bar, _ in bounds[1:]:
        bar = first_bar - 1
        if 0 < bar < len(bar_levels):
            drop = bar_levels[bar - 1] - bar_levels[bar]
            if drop > TARGET_SECTION_DROP:
                drops.append((name, drop))
    unmeant = [f"{n} {d:.1f} LU" for n, d in drops if n not in intended]
    meant = [f"{n} {d:.1f} LU (meant)" for n, d in drops if n in intended]
    checks.append(("section starts dropping > 2 LU", ", ".join(unmeant + meant) or "none",
                   "only where meant", not unmeant))
    return checks


def main(argv):
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="directory for summary.md and the PNGs")
    parser.add_argument("--tools", default=str(root / "build" / "native"),
                        help="directory holding vornadel-songc (which lists the song's notes)")
    parser.add_argument("--song", default=str(root / "music" / "song.txt"), help="song text")
    parser.add_argument("--presets", nargs="+", default=[str(root / "music" / "presets")],
                        help="preset files or directories of *.preset")
    parser.add_argument("--seconds", type=float, help="measure only the first S seconds (default: one pass)")
    parser.add_argument("--check-passes", type=int, default=3,
                        help="also measure loudness, true peak and clamping over N looping passes (0: skip)")
    parser.add_argument("--no-instruments", action="store_true", help="skip the solo renders")
    parser.add_argument("--roles", default="a=theme_a,a2=theme_a2,b=theme_b,breakdown=breakdown,build2=build2",
                        help="which sections the form rules speak of")
    parser.add_argument("--intended-drops", default="breakdown",
                        help="sections whose start may drop more than 2 LU (comma list)")
    parser.add_argument("--kick", type=int, default=0)
    parser.add_argument("--bass", type=int, default=4)
    args = parser.parse_args(argv)

    presets = []
    for item in args.presets:
        presets += sorted(Path(item).glob("*.preset")) if Path(item).is_dir() else [Path(item)]
    roles = dict(pair.split("=") for pair in args.roles.split(","))
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    meter = Loudness()

    with tempfile.TemporaryDirectory(dir=out) as work:
        song = Song(args.song, presets, args.tools, work)
        events, pass_frames = parse_dump(song.dump())
        sections, tempo = song_sections(Path(args.song).read_text())
        nominal_ticks = sum(steps for _, steps in sections) * tempo
        scale = pass_frames / (nominal_ticks * FRAMES_PER_TICK) if pass_frames and nominal_ticks else 1.0
        length = int(math.floor(args.seconds * RATE + 0.5)) if args.seconds else song.player.duration_frames
        if length <= 0:
            raise ReportError(f"{args.song} renders no whole pass: give --seconds")
        facts = preset_facts(presets)

        mix = song.render(length)
        stats = meter.output([mix])
        mix = mix * MIX_TO_FULL_SCALE
        bounds = section_bounds(sections, tempo, scale, mix.shape[0])
        names = [bound[0] for bound in bounds]
        section_lufs = {name: meter.integrated(mix[start:end]) for name, start, end, _, _ in bounds}
        bar_frames = event_frame(16 * tempo, scale)
        bar_levels = bar_loudness(meter, mix, bar_frames)
        short_term = meter.short_term(mix)
        spectrum = spectrum_figures(mix)
        dc = float(np.max(np.abs(mix.mean(axis=0))))
        side = low_end_side(mix)
        passes = meter.output(song.passes(args.check_passes)) if args.check_passes > 0 else None

        levels, band_power, instrument_notes = {}, {}, {}
        kick_hz = duck_depth = duck_hold = float("nan")
        tails, aliases = {}, {}
        if not args.no_instruments:
            mix_bands = frame_bands(mix)
            for instrument in range(INSTRUMENTS):
                solo = song.render(length, instrument) * MIX_TO_FULL_SCALE
                spans = [s for s in note_spans(events.get(instrument, []), scale) if s[0] < solo.shape[0]]
                levels[instrument] = {name: meter.integrated(solo[start:end]) for name, start, end, _, _ in bounds}
                band_power[instrument] = frame_bands(solo)
                tails[instrument] = cut_tails(solo)
                if facts.get(instrument, {}).get("pitched") and spans:
                    aliases[instrument] = alias_images(solo, spans, facts[instrument]["fm"])
                if instrument == args.kick:
                    kick_onsets = [on for on, _, _ in spans]
                    kick_hz = kick_pitch(solo, kick_onsets)
                    kick_solo_onsets = kick_onsets
                if instrument == args.bass and args.kick in levels:
                    duck_depth, duck_hold = bass_ducking(solo, kick_solo_onsets)
                instrument_notes[instrument] = len(spans)
            shares = lead_shares(band_power, mix_bands)

    # ------------------------------------------------------------ figures
    rows = []

    def add(name, value, target, ok):
        rows.append((name, value, target, verdict(ok) if ok is not None else "n/a"))

    add("integrated loudness", f"{stats['lufs']:.2f} LUFS", "-14 +-1",
        abs(stats["lufs"] - TARGET_LUFS) <= TARGET_LUFS_TOLERANCE)
    add("true peak", f"{stats['true_peak']:.2f} dBTP", "<= -1", stats["true_peak"] <= TARGET_TRUE_PEAK)
    add("clamped samples", f"{int(stats['clamped'])}", "0", stats["clamped"] == 0)
    if passes:
        add(f"integrated, {args.check_passes} passes", f"{passes['lufs']:.2f} LUFS", "-14 +-1",
            abs(passes["lufs"] - TARGET_LUFS) <= TARGET_LUFS_TOLERANCE)
        add(f"true peak, {args.check_passes} passes", f"{passes['true_peak']:.2f} dBTP", "<= -1",
            passes["true_peak"] <= TARGET_TRUE_PEAK)
        add(f"clamped, {args.check_passes} passes", f"{int(passes['clamped'])}", "0", passes["clamped"] == 0)
    for name, value, target, ok in form_checks(section_lufs, roles, bar_levels, bounds, bar_frames,
                                               set(args.intended_drops.split(","))):
        add(name, value, target, ok)
    add("energy 2-5 kHz", f"{spectrum['2_5k']:.1f} dB re total", "<= -13", spectrum["2_5k"] <= TARGET_2_5K)
    add("energy above 8 kHz", f"{spectrum['above_8k']:.1f} dB", "<= -18", spectrum["above_8k"] <= TARGET_ABOVE_8K)
    add("energy below 60 Hz", f"{spectrum['below_60']:.1f} dB", "-6 .. -4",
        TARGET_BELOW_60[0] <= spectrum["below_60"] <= TARGET_BELOW_60[1])
    add("tilt 200 Hz-10 kHz", f"{spectrum['tilt']:.2f} dB/oct", "<= -2", spectrum["tilt"] <= TARGET_TILT)
    add("DC offset", f"{dc:.4f} of full scale", "< 0.001", dc < TARGET_DC)
    add("low end side under mid (< 150 Hz)", f"{side:.1f} dB", "<= -20", side <= TARGET_SIDE_UNDER_MID)
    if not args.no_instruments:
        cents = 1200 * math.log2(kick_hz / TARGET_KICK_HZ) if np.isfinite(kick_hz) else float("nan")
        add("kick settles at", f"{kick_hz:.1f} Hz ({cents:+.0f} cents re A1)", "55 Hz +-50 cents",
            abs(cents) <= TARGET_KICK_CENTS if np.isfinite(cents) else None)
        add("bass ducking after a kick", f"{duck_depth:.1f} dB over 60 ms, held {duck_hold:.0f} ms",
            ">= 6 dB for >= 60 ms",
            (duck_depth >= TARGET_DUCK_DB and duck_hold >= TARGET_DUCK_MS) if np.isfinite(duck_depth) else None)
        lagging = [f"{NAMES[i]} {shares[i][0] * 100:.0f}%" for i in sorted(shares)
                   if np.isfinite(shares[i][0]) and shares[i][0] < TARGET_LEAD_SHARE]
        add("instruments leading a band < 50 % of their frames", ", ".join(lagging) or "none", "none",
            not lagging)
        cut = [(i, len(v), max(v)) for i, v in sorted(tails.items()) if v]
        add("release tails cut above -60 dBFS",
            ", ".join(f"{NAMES[i]} {n} (worst {w:.0f} dBFS)" for i, n, w in cut) or "none", "none", not cut)
        bad = [(i, n, d) for i, found in sorted(aliases.items()) for n, d in found if d > TARGET_ALIAS_DB]
        worst = max((d for found in aliases.values() for _, d in found), default=float("nan"))
        add("aliasing images (highest notes)",
            ", ".join(f"{NAMES[i]} note {n} {d:.0f} dB" for i, n, d in bad) or f"worst {worst:.0f} dB",
            "<= -50 dB", not bad)

    # ------------------------------------------------------------ files
    plot_loudness(out / "loudness.png", short_term, bounds, section_lufs)
    plot_spectrum(out / "bands.png", spectrum)
    lines = ["# Mix report", "",
             f"Song `{shown_path(args.song, root)}`, {len(presets)} presets; "
             f"{mix.shape[0] / RATE:.1f} s rendered ({'one pass' if not args.seconds else 'part of a pass'}).",
             "Loudness by libebur128, spectra on the mid channel (L+R)/2.", "",
             "| figure | value | target | |", "|---|---|---|---|"]
    lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
    lines += ["", "## Sections", "", "| section | bars | LUFS |", "|---|---|---|"]
    for name, start, end, first_bar, last_bar in bounds:
        lines.append(f"| {name} | {first_bar}-{last_bar} | "
                     f"{section_lufs[name]:.1f} |")
    lines += ["", "![loudness](loudness.png)", "", "![1/3-octave bands](bands.png)", ""]
    if not args.no_instruments:
        plot_instruments(out / "instruments.png", levels, names, shares)
        lines += ["## Instruments", "", "Solo loudness per section (LUFS), and the share of its frames in "
                  "which the instrument is the loudest source of a 1/3-octave band.", "",
                  "The last three columns: the instrument's share of the summed solo energy in "
                  "the 1/3-octave bands of 2-5 kHz, above 8 kHz and below 60 Hz.", "",
                  "| # | instrument | " + " | ".join(names) + " | leads | 2-5 kHz | >8 kHz | <60 Hz |",
                  "|---|---|" + "---|" * (len(names) + 4)]
        region_shares = band_region_shares(band_power)
        for i in sorted(levels):
            cells = [f"{levels[i][n]:.1f}" if np.isfinite(levels[i][n]) else "" for n in names]
            share = f"{shares[i][0] * 100:.0f}%" if np.isfinite(shares[i][0]) else ""
            regions = " | ".join(f"{region_shares[i][r] * 100:.0f}%" for r in range(3))
            lines.append(f"| {i} | {NAMES[i]} | " + " | ".join(cells) + f" | {share} | {regions} |")
        lines += ["", "![instruments](instruments.png)", ""]
    (out / "summary.md").write_text("\n".join(lines))
    print("\n".join(lines[:len(rows) + 7]))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except ReportError as error:
        print(f"mix_report: {error}", file=sys.stderr)
        sys.exit(1)
