#!/usr/bin/python3
"""End-to-end checks of vornadel-play against a private sound server's null
sink, in the manner of run_e2e.py (whose sessions and comparisons it uses).

    play_e2e.py CASE --work DIR --play PATH --render PATH --music DIR

Cases: play-from (what --from 41 plays equals the renderer's --from 41),
play-watch (a valid preset save plays on from its bar with the new preset,
its first frame on the frame after the old version's last; a broken save
is reported and the playing version goes on), play-bad (a song or preset
that does not compile: the compiler's message, exit 1, no sound),
play-loop (a loop's rounds follow each other frame for frame), play-ends
(no sound server, a server that goes and comes back, a save that removes the
bar playing, and engines that end with the player however it is killed),
play-keys (on a terminal of its own: keys during the first fast-forward, the
status line's width, a deleted preset, Ctrl-Z and a closed terminal).
Exit code 0 passed, 1 failed, 77 skipped. Every process started here is
ended here, by its process id.
"""
import argparse
import fcntl
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import (FRAME_BYTES, Failure, Session, check, compare_song, first_sound, raise_priority,  # noqa: E402
                     read_render)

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
HANDOVER_SILENCE_FRAMES = 44  # 1 ms of silence before a new version's first frame is a gap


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
        # Raised, but not to real time as the sound server: the player's
        # fast-forwards would then take turns with its own playback.
        self.process = session.spawn("vornadel-play", [play] + args, stdout=open(self.log, "w"),
                                     stderr=open(self.log + ".err", "w"),
                                     preexec_fn=raise_priority)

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

        # A stretch of the new version half a second after its start (its
        # first bars may sound as the old version's did), found in the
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
        # The handover: the new version's first frame follows the old
        # version's last on the next frame, with no silence between them.
        switch = heard - offset
        lost = next((i for i in range(offset) if recording[(switch + i) * FRAME_BYTES:(switch + i + 1) * FRAME_BYTES]
                     != new[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]), None)
        if lost is not None:
            print("the new version's frame %d differs in the recording" % lost)
            print("recording: %s" % recording[(switch + lost) * FRAME_BYTES:(switch + lost + 8) * FRAME_BYTES].hex())
            print("new:       %s" % new[lost * FRAME_BYTES:(lost + 8) * FRAME_BYTES].hex())
        check(switch > 0 and recording[switch * FRAME_BYTES:heard * FRAME_BYTES] == new[:offset * FRAME_BYTES],
              "the new version is heard from its first frame on (recording frame %d)" % switch)
        last = recording[(switch - HANDOVER_SILENCE_FRAMES) * FRAME_BYTES:switch * FRAME_BYTES]
        check(last != b"\0" * len(last), "the old version sounds up to the new version's first frame")
        if same < count - 4410 and run_e2e.resumes(recording, new[offset * FRAME_BYTES:], heard + same, print):
            raise run_e2e.LateBlock("the stream was starved after %.3f s of the new version" % (same / 44100.0))
        check(same >= MATCH_FRAMES and same >= count - 4410,
              "from the save on, through the broken save, the recording is the new render bit for bit "
              "(%d frames, %.1f s)" % (same, same / 44100.0))
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def engines_of(pid):
    """The player's child processes (its engines) now."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def alive(pid):
    """Whether a process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def check_engines_end(engines, how):
    check(bool(engines), "%s: the player had an engine" % how)
    try:
        wait_for(lambda: not any(alive(pid) for pid in engines), WAIT_SECONDS, "the engines to end")
    except Failure:
        for pid in engines:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        raise Failure("%s: an engine outlived the player" % how)
    print("ok: %s: its engines ended with it" % how, flush=True)


def loop_case(args):
    session = Session(args.work, favoured=True)
    try:
        song = os.path.join(session.root, "song.txt")
        with open(song, "w") as f:
            f.write(SMALL_SONG)
        session.start_sound_server()
        player = Player(session, args.play, ["--song", song, "--loop", "2-3"])
        wait_for(lambda: first_sound(recorded(session)) is not None, WAIT_SECONDS, "the first sound")
        round_ = render(session, ["--song", song, "--from", "2", "--to", "3"], args.render, "round.wav")
        frames = len(round_) // FRAME_BYTES
        # The first round half a second in (a new stream may lose its first
        # milliseconds), then three more rounds.
        offset = 22050
        wanted = first_sound(recorded(session)) * FRAME_BYTES + (4 * frames + offset) * FRAME_BYTES
        wait_for(lambda: len(recorded(session)) >= wanted, WAIT_SECONDS + 4 * frames / 44100.0, "four rounds")
        recording = recorded(session)
        player.quit()
        rounds = round_ * 4
        window = round_[offset * FRAME_BYTES:(offset + run_e2e.ALIGN_FRAMES) * FRAME_BYTES]
        found = run_e2e.find_frames(recording, window, 0, len(recording))
        check(found >= 0, "the recording holds the loop's first round")
        heard = found // FRAME_BYTES
        count = min(len(recording) // FRAME_BYTES - heard, 3 * frames)
        same = 0
        while same < count and recording[(heard + same) * FRAME_BYTES:(heard + same + 1) * FRAME_BYTES] == \
                rounds[(offset + same) * FRAME_BYTES:(offset + same + 1) * FRAME_BYTES]:
            same += 1
        print("round of %d frames; %d of %d frames from the first round on equal the rounds back to back" %
              (frames, same, count), flush=True)
        if same < count and run_e2e.resumes(recording, rounds[offset * FRAME_BYTES:], heard + same, print):
            raise run_e2e.LateBlock("the stream was starved %.3f s into the loop" % (same / 44100.0))
        if same < count:
            for name, data in (("play-loop-recording.raw", recording), ("play-loop-round.raw", round_)):
                os.makedirs(args.artifacts, exist_ok=True)
                with open(os.path.join(args.artifacts, name), "wb") as f:
                    f.write(data)
        check(same == count and count >= 3 * frames - offset,
              "each round's end is followed on the next frame by the next round's start, bit for bit, "
              "through %d seams" % 3)
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def ends_case(args):
    session = Session(args.work)
    try:
        song = os.path.join(session.root, "song.txt")
        with open(song, "w") as f:
            f.write(SMALL_SONG)
        # No sound server: said, exit 1, and no word of playing.
        for extra in ([], ["--watch"]):
            result = session.run([args.play, "--song", song] + extra, timeout=60)
            print((result.stdout + result.stderr).strip(), flush=True)
            check(result.returncode == 1, "no sound server%s: exit 1 (got %s)" % (" with --watch" * bool(extra),
                                                                                    result.returncode))
            check("no sound server is reachable" in result.stderr, "the player says no sound server is reachable")
            check("playing from" not in result.stdout, "and does not say it plays")

        session.start_sound_server()
        # Killed however, the player takes its engines with it: while one
        # fast-forwards far into the carried song, and while one plays.
        for sig, args_ in ((signal.SIGKILL, ["--from", "100"]), (signal.SIGHUP, ["--song", song]),
                           (signal.SIGQUIT, ["--song", song, "--from", "3"])):
            player = Player(session, args.play, args_)
            if sig != signal.SIGKILL:
                player.wait_output(r"playing from ")
            wait_for(lambda: engines_of(player.process.pid), WAIT_SECONDS, "an engine")
            engines = engines_of(player.process.pid)
            player.process.send_signal(sig)
            code = player.process.wait(30)
            if sig != signal.SIGKILL:
                check(code == 0, "%s ends the player as an interrupt does (exit %s)" % (sig.name, code))
            check_engines_end(engines, sig.name)

        # A save that removes the bar playing says what happens.
        player = Player(session, args.play, ["--watch", "--song", song, "--from", "12"])
        player.wait_output(r"playing from bar 12,")
        mark = len(player.output())
        with open(song + ".new", "w") as f:
            f.write(SMALL_SONG.replace("verse*16", "verse*4"))
        os.rename(song + ".new", song)
        player.wait_output(r"bar 12 is gone \(.*has 4 bars\), playing from bar 1\n", mark)
        player.wait_output(r"playing from bar 1,", mark)
        check("playing on from bar 12" not in player.output()[mark:], "no word of playing on from bar 12")

        # The sound server goes and comes back: said, and played on.
        mark = len(player.output())
        server = [p for name, p in session.processes if name == "pulseaudio"][0]
        session.recorder.terminate()
        session.recorder.wait(5)
        server.terminate()
        server.wait(10)
        session.processes = [(n, p) for n, p in session.processes if p not in (server, session.recorder)]
        player.wait_output(r"the sound server has gone; playing on once it is back", mark)
        check(player.process.poll() is None, "the player waits for the server")
        session.start_sound_server()
        player.wait_output(r"the sound server is back", mark)
        player.wait_output(r"playing from bar \d+,", mark)
        wait_for(lambda: first_sound(recorded(session)) is not None, WAIT_SECONDS, "sound on the new server")
        print(player.output().strip(), flush=True)
        player.quit()
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


class TerminalPlayer:
    """The player on a pseudo-terminal of its own, in the foreground of it."""

    def __init__(self, session, play, args, columns, foreground=True):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.slave = slave

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            raise_priority()
        # Not in the foreground: a terminal that is not the player's own, as
        # a shell's job started with `&` has.
        self.process = session.spawn("vornadel-play", [play] + args, stdin=slave, stdout=slave, stderr=slave,
                                     preexec_fn=own_terminal if foreground else os.setpgrp)
        self.text = b""

    def read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536) if self.readable() else b""
            except OSError:
                chunk = b""
            if not chunk:
                return self.text.decode(errors="replace")
            self.text += chunk

    def readable(self):
        import select
        return bool(select.select([self.master], [], [], 0)[0])

    def wait_output(self, pattern, start=0):
        found = []

        def seen():
            match = re.compile(pattern).search(self.read(), start)
            found[:] = [match] if match else []
            return bool(match)
        try:
            wait_for(seen, WAIT_SECONDS, repr(pattern))
        except Failure:
            print(self.read(), flush=True)
            raise
        return found[0]

    def cooked(self):
        """Whether the terminal has line editing and echo (as a shell wants it)."""
        lflag = termios.tcgetattr(self.slave)[3]
        return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)

    def key(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def thread_nices(pid):
    """The nice value of each thread of a process."""
    nices = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                nices.append(int(f.read().rsplit(")", 1)[1].split()[16]))
    except OSError:
        pass
    return nices


def stopped(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def keys_case(args):
    session = Session(args.work)
    try:
        song = os.path.join(session.root, "song.txt")
        shutil.copy(os.path.join(args.music, "song.txt"), song)
        presets = os.path.join(session.root, "presets")
        shutil.copytree(os.path.join(args.music, "presets"), presets)
        session.start_sound_server()
        columns = 60
        player = TerminalPlayer(session, args.play, ["--watch", "--song", song, "--presets", presets,
                                                     "--from", "100"], columns)
        # During the first fast-forward: three presses of right and a save
        # count from the bar being prepared.
        player.wait_output(r"keys: ")
        wait_for(lambda: not player.cooked(), WAIT_SECONDS, "keys without Enter")
        for _ in range(3):
            player.key(b"\033[C")
        time.sleep(0.3)
        bass = os.path.join(presets, "04-bass.preset")
        with open(bass) as f:
            text = f.read()
        with open(bass + ".new", "w") as f:
            f.write(text + "\n")
        os.rename(bass + ".new", bass)
        player.wait_output(r"compiled, playing on from bar 103\b")
        player.wait_output(r"playing from bar 103,")
        out = player.read()
        check(re.search(r"playing from bar (1|2|101|102),", out) is None, "no playback from another bar")
        check("fast-forward" in out, "the first fast-forward shows its progress")
        time.sleep(1.5)

        # A deleted preset: said when it happens. Its version fast-forwards
        # while the old one plays, at a lower priority than the playing sound.
        mark = len(player.read())
        os.remove(os.path.join(presets, "06-pad.preset"))
        own = thread_nices(player.process.pid)[0]
        wait_for(lambda: any(nice >= own + 10 for pid in engines_of(player.process.pid)
                             for nice in thread_nices(pid)),
                 WAIT_SECONDS, "a fast-forward 10 nice steps below the playing engine")
        player.wait_output(r"instrument 6: \S*06-pad\.preset is gone; it plays the carried preset now", mark)

        # Every refresh of the status line fits the 60 columns; after a
        # resize, the new width.
        time.sleep(1.0)
        out = player.read()
        pieces = [piece.replace("\033[K", "") for line in out.split("\n") for piece in line.split("\r")]
        status = [p for p in pieces if p.startswith("bar ")]
        check(bool(status), "the status line is shown")
        widest = max(len(p) for p in status)
        check(widest <= columns - 1, "the status line fits %d columns (widest %d)" % (columns, widest))
        fcntl.ioctl(player.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 120, 0, 0))
        os.kill(player.process.pid, signal.SIGWINCH)
        mark = len(out)
        player.wait_output(r"\r\x1b\[Kbar [^\r\n]{60,}", mark)

        # Ctrl-Z gives the shell its terminal back; `fg` (a continue) takes
        # the keys again.
        os.killpg(player.process.pid, signal.SIGTSTP)
        wait_for(lambda: stopped(player.process.pid), WAIT_SECONDS, "the player to stop")
        check(player.cooked(), "stopped, the terminal has line editing and echo")
        os.killpg(player.process.pid, signal.SIGCONT)
        wait_for(lambda: not player.cooked(), WAIT_SECONDS, "the keys without Enter again")
        mark = len(player.read())
        player.key(b" ")
        player.wait_output(r"\(paused\)", mark)

        # Closing the terminal ends the player and its engines and leaves
        # the terminal as it was.
        engines = engines_of(player.process.pid)
        os.kill(player.process.pid, signal.SIGHUP)
        code = player.process.wait(30)
        check(code == 0, "a hang-up ends the player as an interrupt does (exit %s)" % code)
        check(player.cooked(), "the terminal has line editing and echo again")
        check_engines_end(engines, "SIGHUP on its terminal")
        player.close()

        # A terminal that is not the player's: it plays without keys and
        # leaves the terminal's mode alone.
        player = TerminalPlayer(session, args.play, ["--song", song, "--from", "2"], columns, foreground=False)
        player.wait_output(r"playing from bar 2,")
        check("keys:" not in player.read(), "no keys offered on a terminal that is not its own")
        check(player.cooked(), "the terminal keeps line editing and echo")
        player.process.send_signal(signal.SIGINT)
        check(player.process.wait(30) == 0, "the player quits on an interrupt")
        player.close()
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
    parser.add_argument("case", choices=["play-from", "play-watch", "play-bad", "play-loop", "play-ends",
                                         "play-keys"])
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
                {"play-from": from_case, "play-watch": watch_case, "play-bad": bad_case, "play-loop": loop_case,
                 "play-ends": ends_case, "play-keys": keys_case}[args.case](args)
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
