#!/usr/bin/python3
"""Click to sound in vornadel-play, on a private sound server's null sink:
for each bar, the start with --from (before the pre-pass has taken any
snapshot), then a bar back with the keys once the pre-pass has had its time
(the player plays a loop of the one bar, so a bar back is the bar again), and at the last bar a saved preset (the bass, louder). Each
figure runs from the key press (or the save, or the start) to the line
"playing from bar N", which the player prints when the new playback's first
blocks are written and it has taken over from the old one.

    python3 bench/play_latency.py --play build/native/vornadel-play --music music [--bars 2 41 104]
"""
import argparse
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import play_e2e  # noqa: E402
from run_e2e import Session  # noqa: E402

FILL_SECONDS = 30.0  # the pre-pass of the whole song on two idle cores, with room to spare
COLUMNS = 200


def timed(player, pattern, action):
    mark = len(player.read())
    begin = time.monotonic()
    action()
    match = player.wait_output(pattern, mark)
    return time.monotonic() - begin, match


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--play", required=True)
    parser.add_argument("--music", required=True)
    parser.add_argument("--bars", type=int, nargs="+", default=[2, 41, 104])
    parser.add_argument("--work", default="build/native/e2e")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    for bar in args.bars:
        # A loop of the one bar: the keys and a save play it from its start again.
        session = Session(args.work)
        try:
            presets = os.path.join(session.root, "presets")
            shutil.copytree(os.path.join(args.music, "presets"), presets)
            song = os.path.join(session.root, "song.txt")
            shutil.copy(os.path.join(args.music, "song.txt"), song)
            session.start_sound_server()
            holder = {}

            def start():
                holder["player"] = play_e2e.TerminalPlayer(
                    session, args.play, ["--watch", "--song", song, "--presets", presets, "--loop", "%d-%d" % (bar, bar)],
                    COLUMNS)
            begin = time.monotonic()
            start()
            player = holder["player"]
            match = player.wait_output(r"playing from bar %d,.*fast-forward ([\d.]+) s" % bar)
            print("bar %3d  start with --loop B-B: %.3f s (its fast-forward %s s)" %
                  (bar, time.monotonic() - begin, match.group(1)), flush=True)
            play_e2e.wait_for(lambda: not player.cooked(), play_e2e.WAIT_SECONDS, "keys without Enter")
            time.sleep(FILL_SECONDS)
            # Within the loop a bar back is the loop's start: bar B again.
            seconds, match = timed(player, r"playing from bar %d,.*fast-forward ([\d.]+) s" % bar,
                                   lambda: player.key(b"\033[D"))
            print("bar %3d  a bar back, pre-pass done: %.3f s (its fast-forward %s s)" %
                  (bar, seconds, match.group(1)), flush=True)
            if bar == args.bars[-1]:
                time.sleep(2.0)
                bass = os.path.join(presets, "04-bass.preset")
                with open(bass) as f:
                    text = re.sub(r"(?m)^volume = .*$", "volume = 2.4", f.read())

                def save():
                    with open(bass + ".new", "w") as f:
                        f.write(text)
                    os.rename(bass + ".new", bass)
                seconds, match = timed(player, r"playing from bar %d,.*fast-forward ([\d.]+) s" % bar, save)
                print("bar %3d  a saved preset (the bass): %.3f s (its fast-forward %s s)" %
                      (bar, seconds, match.group(1)), flush=True)
            player.process.send_signal(2)
            player.process.wait(30)
        finally:
            session.stop()
            shutil.rmtree(session.root, ignore_errors=True)


if __name__ == "__main__":
    main()
