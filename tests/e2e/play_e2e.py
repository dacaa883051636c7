#!/usr/bin/python3
"""End-to-end checks of vornadel-play against a private sound server's null
sink, in the manner of run_e2e.py (whose sessions and comparisons it uses).

    play_e2e.py CASE --work DIR --play PATH --render PATH --music DIR

Cases: play-from (what --from 41 plays equals the renderer's --from 41),
play-watch (a valid preset save plays on from its bar with the new preset;
a broken save is reported and the playing version goes on), play-bad (a song
or preset that does not compile: the compiler's message, exit 1, no sound).
Exit code 0 passed, 1 failed, 77 skipped. Every process started here is
ended here, by its process id.
"""
import argparse
import os
import re
import shutil
import signal
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import FRAME_BYTES, Failure, Session, check, compare_song, first_sound, read_render  # noqa: E402

SMALL_SONG = """tempo 24
bar 16
pattern kick velocity 120
  C-2 . . .  C-2 . . .  C-2 . . .  C-2 . . . |
end
pattern bass
  A-1:2 . A-1 . A-1 A-2 .  A-1:2 . A-1 . G-1 A-1 . |
end
section verse
  0: kick
  4: bass
end
play verse*16
"""
WAIT_SECONDS = 60  # for the first sound and for each message of the player
PLAY_SECONDS = 3.0  # of sound between the steps of the watch case
MATCH_FRAMES = 4 * 44100  # after a valid save: this much equals the new render


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise Failure("waited %d s for %s" % (seconds, what))


def recorded(session):
    with open(session.capture, "rb") as f:
        data = f.read()
    return data[: len(data) // FRAME_BYTES * FRAME_BYTES]


def render(session, args, renderer, name):
    path = os.path.join(session.root, name)
    result = session.run([renderer] + args + ["-o", path], timeout=300)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
    check(result.returncode == 0, "the renderer wrote %s (%s)" % (name, " ".join(args)))
    return read_render(path)


class Player:
    def __init__(self, session, play, args):
        self.log = os.path.join(session.root, "play.log")
        self.process = session.spawn("vornadel-play", [play] + args, stdout=open(self.log, "w"),
                                     stderr=open(self.log + ".err", "w"))

    def output(self):
        with open(self.log) as out, open(self.log + ".err") as err:
            return out.read() + err.read()

    def wait_output(self, pattern, start=0):
        found = []

        def seen():
            if self.process.poll() is not None:
                raise Failure("the player ended (exit %s):\n%s" % (self.process.returncode, self.output()))
            match = re.compile(pattern).search(self.output(), start)
            found[:] = [match] if match else []
            return bool(match)
        wait_for(seen, WAIT_SECONDS, repr(pattern))
        return found[0]

    def quit(self):
        self.process.send_signal(signal.SIGINT)
        code = self.process.wait(30)
        check(code == 0, "the player quits on an interrupt with exit 0 (got %s)" % code)


def from_case(args):
    session = Session(args.work, favoured=True)
    try:
        session.start_sound_server()
        player = Player(session, args.play, ["--from", "41"])
        recording = session.record_song(player.process)
        print(player.output().strip(), flush=True)
        reference = render(session, ["--from", "41", "--seconds", "20"], args.render, "from41.wav")
        compare_song(recording, reference, args.artifacts, "play-from")
        player.quit()
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def watch_case(args):
    session = Session(args.work, favoured=True)
    try:
        song = os.path.join(session.root, "song.txt")
        with open(song, "w") as f:
            f.write(SMALL_SONG)
        presets = os.path.join(session.root, "presets")
        shutil.copytree(os.path.join(args.music, "presets"), presets)
        bass = os.path.join(presets, "04-bass.preset")
        with open(bass) as f:
            original = f.read()
        changed = re.sub(r"(?m)^volume = .*$", "volume = 2.4", original)
        check(changed != original, "the bass preset has a volume to change")

        session.start_sound_server()
        player = Player(session, args.play, ["--watch", "--song", song, "--presets", presets])
        wait_for(lambda: first_sound(recorded(session)) is not None, WAIT_SECONDS, "the first sound")
        time.sleep(PLAY_SECONDS)

        # A valid save: the new version plays on from the bar playing then.
        with open(bass + ".new", "w") as f:
            f.write(changed)
        os.rename(bass + ".new", bass)
        saved = player.wait_output(r"compiled, playing on from bar (\d+)")
        bar = int(saved.group(1))
        player.wait_output(r"playing from bar %d," % bar, saved.end())
        time.sleep(PLAY_SECONDS)

        # A broken save: the compiler's message, and the new version goes on.
        mark = len(player.output())
        with open(bass, "w") as f:
            f.write(changed + "\nfilter_cutoff = loud\n")
        player.wait_output(r"04-bass\.preset:\d+: error: .*", mark)
        player.wait_output(r"the playing version goes on", mark)
        time.sleep(PLAY_SECONDS)
        check(player.process.poll() is None, "the player still plays after the broken save")
        print(player.output().strip(), flush=True)
        recording = recorded(session)
        session.recorder.terminate()
        session.recorder.wait(5)
        player.quit()

        with open(bass, "w") as f:
            f.write(changed)
        place = ["--song", song, "--from", str(bar), "--to", "16"]
        new = render(session, place + ["--presets", presets], args.render, "new.wav")
        with open(bass, "w") as f:
            f.write(original)
        old = render(session, place + ["--presets", presets], args.render, "old.wav")
        check(new != old, "the new preset changes the sound from bar %d" % bar)

        # A stretch of the new version half a second after its start (the
        # device may lose a new stream's first milliseconds), found in the
        # recording, then compared frame for frame from there to the end.
        offset = 22050
        window = new[offset * FRAME_BYTES:(offset + run_e2e.ALIGN_FRAMES) * FRAME_BYTES]
        found = recording.find(window)
        while found >= 0 and found % FRAME_BYTES:
            found = recording.find(window, found + 1)
        if found < 0:
            for name, data in (("play-watch-recording.raw", recording), ("play-watch-new.raw", new)):
                os.makedirs(args.artifacts, exist_ok=True)
                with open(os.path.join(args.artifacts, name), "wb") as f:
                    f.write(data)
        check(found >= 0, "the recording holds the new version from bar %d" % bar)
        heard = found // FRAME_BYTES
        count = min(len(recording) // FRAME_BYTES - heard, len(new) // FRAME_BYTES - offset)
        same = 0
        while same < count and recording[(heard + same) * FRAME_BYTES:(heard + same + 1) * FRAME_BYTES] == \
                new[(offset + same) * FRAME_BYTES:(offset + same + 1) * FRAME_BYTES]:
            same += 1
        print("recording frame %d is the new render's frame %d; %d of %d frames equal" % (heard, offset, same, count))
        if same < count - 4410 and run_e2e.resumes(recording, new[offset * FRAME_BYTES:], heard + same, print):
            raise run_e2e.LateBlock("the stream was starved after %.3f s of the new version" % (same / 44100.0))
        check(same >= MATCH_FRAMES and same >= count - 4410,
              "from the save on, through the broken save, the recording is the new render bit for bit "
              "(%d frames, %.1f s)" % (same, same / 44100.0))
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def bad_case(args):
    session = Session(args.work)
    try:
        session.start_sound_server()
        song = os.path.join(session.root, "bad.txt")
        with open(song, "w") as f:
            f.write("tempo 24\npattern p\n  C-4 X-9\nend\n")
        preset = os.path.join(session.root, "bad.preset")
        with open(preset, "w") as f:
            f.write("instrument = 4\nvolume = loud\n")
        cases = [(["--song", song], r"bad\.txt:3: .*X-9"),
                 (["--presets", preset], r"bad\.preset:2: error: "),
                 (["--song", os.path.join(session.root, "missing.txt")], r"missing\.txt: no such file or directory")]
        for options, message in cases:
            result = session.run([args.play] + options, timeout=60)
            print((result.stdout + result.stderr).strip())
            check(result.returncode == 1, "%s: exit 1 (got %s)" % (" ".join(options), result.returncode))
            check(re.search(message, result.stderr) is not None, "the compiler's message: " + message)
        session.recorder.terminate()
        session.recorder.wait(5)
        check(first_sound(recorded(session)) is None, "nothing was played")
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["play-from", "play-watch", "play-bad"])
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--play", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--music", required=True)
    args = parser.parse_args()
    args.artifacts = args.artifacts or os.path.join(args.work, "artifacts")
    missing = [tool for tool in ["pulseaudio", "pactl", "parec"] if not shutil.which(tool)]
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing), flush=True)
        return 77
    try:
        for attempt in range(1, run_e2e.SONG_ATTEMPTS + 1):
            try:
                {"play-from": from_case, "play-watch": watch_case, "play-bad": bad_case}[args.case](args)
                break
            except run_e2e.LateBlock as late:
                if attempt == run_e2e.SONG_ATTEMPTS:
                    raise
                print("late block: %s; once more" % late, flush=True)
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        return 1
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
