#!/usr/bin/python3
"""Drop-outs of vornadel-play while saves reload the song: the player plays
the whole song with --watch on a private sound server's null sink while a
preset is saved every few seconds (each save fast-forwards a new version
beside the one playing), and the recording of the sink is searched for
stretches of digital silence the song itself does not hold.

    python3 bench/reload_dropouts.py --play build/native/vornadel-play \
        --render build/native/vornadel-render --music music [--saves 55 --every 3.4]

The player runs at the priority a musician's terminal gives it; the sound
server and the recorder run as a desktop runs them (real time where the
machine allows it), so that what is counted is the player's.
"""
import argparse
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from play_e2e import recorded, render, wait_for  # noqa: E402
from run_e2e import FRAME_BYTES, RATE, Session, first_sound  # noqa: E402

DROPOUT_FRAMES = 44  # 1 ms of exact zeros in both channels
HANDOVER_FRAMES = 22050  # a drop-out this near a new version's start is put down to the handover
POLL_SECONDS = 0.05
SILENT_FRAME = b"\0" * FRAME_BYTES


def silences(pcm, begin, end):
    """(first frame, length) of each stretch of at least DROPOUT_FRAMES
    silent frames in pcm's frames begin..end."""
    found = []
    frame = begin
    probe = SILENT_FRAME * DROPOUT_FRAMES
    while True:
        at = pcm.find(probe, frame * FRAME_BYTES, end * FRAME_BYTES)
        while at >= 0 and at % FRAME_BYTES:
            at = pcm.find(probe, at + 1, end * FRAME_BYTES)
        if at < 0:
            return found
        start = at // FRAME_BYTES
        stop = start + DROPOUT_FRAMES
        while stop < end and pcm[stop * FRAME_BYTES:(stop + 1) * FRAME_BYTES] == SILENT_FRAME:
            stop += 1
        found.append((start, stop - start))
        frame = stop


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--play", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--music", required=True)
    parser.add_argument("--saves", type=int, default=55)
    parser.add_argument("--every", type=float, default=3.4, help="seconds between saves")
    parser.add_argument("--work", default="build/native/e2e")
    args = parser.parse_args()
    session = Session(os.path.abspath(args.work), favoured=True)
    try:
        presets = os.path.join(session.root, "presets")
        shutil.copytree(os.path.join(args.music, "presets"), presets)
        song = os.path.join(session.root, "song.txt")
        shutil.copy(os.path.join(args.music, "song.txt"), song)
        bass = os.path.join(presets, "04-bass.preset")
        with open(bass) as f:
            original = f.read()
        versions = [re.sub(r"(?m)^volume = .*$", "volume = %s" % volume, original) for volume in ("2.4", "2.2")]

        reference = render(session, ["--song", song, "--presets", presets, "--passes", "1"], args.render, "song.wav")
        song_silences = silences(reference, first_sound(reference), len(reference) // FRAME_BYTES)

        session.start_sound_server()
        log = open(os.path.join(session.root, "play.log"), "w")
        player = session.spawn("vornadel-play", [args.play, "--watch", "--song", song, "--presets", presets],
                               stdout=log, stderr=log, preexec_fn=None)
        wait_for(lambda: first_sound(recorded(session)) is not None, 60, "the first sound")
        began = time.monotonic()
        loads = []
        handovers = []  # recording frames at which the player said a new version plays

        def watch(seconds):
            # The recording's length when the player says a new version
            # took over; the recorder's own latency makes it a little early.
            until = time.monotonic() + seconds
            while time.monotonic() < until:
                with open(log.name) as f:
                    said = len(re.findall(r"playing from bar", f.read()))
                while len(handovers) < said:
                    handovers.append(os.path.getsize(session.capture) // FRAME_BYTES)
                time.sleep(POLL_SECONDS)

        for save in range(args.saves):
            watch(args.every)
            with open(bass + ".new", "w") as f:
                f.write(versions[save % 2])
            os.rename(bass + ".new", bass)
            loads.append(os.getloadavg()[0])
        watch(args.every)
        played = time.monotonic() - began
        recording = recorded(session)
        player.terminate()
        player.wait(30)

        start = first_sound(recording)
        heard = silences(recording, start, len(recording) // FRAME_BYTES)
        lengths = sorted(length * 1000.0 / RATE for _, length in heard)
        near = [(at, length) for at, length in heard if any(abs(at - mark) <= HANDOVER_FRAMES for mark in handovers)]
        print("song: %d stretches of 1 ms or more of silence in one pass of its own" % len(song_silences))
        print("played %.0f s with %d saves, load %.1f to %.1f" % (played, args.saves, min(loads), max(loads)))
        spread = ", from %.1f to %.1f ms" % (lengths[0], lengths[-1]) if lengths else ""
        print("drop-outs: %d, %.0f ms in all%s" % (len(heard), sum(lengths), spread))
        print("of them within %.1f s of a new version's start: %d, %.0f ms in all" %
              (HANDOVER_FRAMES / RATE, len(near), sum(length for _, length in near) * 1000.0 / RATE))
        with open(log.name) as f:
            reloads = len(re.findall(r"compiled, playing on from bar", f.read()))
        print("reloads the player reported: %d" % reloads)
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


if __name__ == "__main__":
    main()
