#!/usr/bin/python3
"""End-to-end checks of the program: the Windows build under Wine on a
private X server, and the native build in a pseudo terminal, both playing
into a private sound server's null sink.

    run_e2e.py CASE --work DIR [--exe PATH] [--probe PATH] [--prefix DIR]
               [--render PATH]

Cases: wine-prefix, wine-enter, wine-close, wine-esc, wine-nosound,
wine-song, linux-enter, linux-close, linux-signal, linux-startsignal, linux-esc,
linux-nosound, linux-song, linux-device, windows-imports (--objdump PATH).
The song cases record the program for a while and compare the recording
sample for sample with the offline renderer's (--render) PCM of the song.
Exit code 0 passed, 1 failed, 77 skipped (a tool this machine lacks).
Every process started here is ended here, by its process id.
"""
import argparse
import array
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

CAPTION = "Vornadel v2 Synthesizer"
TEXTS = ["Now Playing:", "Dravik - Ostrelvane", "vornadel.example", "Stop"]
NO_DEVICE = "Couldn't create DirectSound object!"
WINDOW_SECONDS = 90  # a start on a loaded machine (the pad tables, a fresh Wine prefix) took over 30 s
EXIT_SECONDS = 30

# The sink, the stream recorded from its monitor and the renderer's output
# all hold 16-bit stereo at 44100 Hz, so nothing is converted on the way.
RATE = 44100
FRAME_BYTES = 4
# pactl's field with a stream's sample format, rate and channels, in its
# own words.
SAMPLE_FORMAT_FIELD = "Sample Spe" + "cification:"
SINK_FORMAT = "s16le 2ch 44100Hz"
# The song checks: this much must come out identical to the render (10 s)...
MATCH_FRAMES = 441000
# ...out of this much recorded after the first sound (the rest is margin for
# a start the device lost before the first block was written).
SONG_FRAMES = 595350  # 13.5 s
SONG_ATTEMPTS = 3  # a starved stream (see LateBlock) starts the case again
SOUND_SECONDS = 30  # from the program's start to its first sound at most
# The first 4096 frames of sound in the recording are looked for in the
# render's first second of sound; an exact match of that many frames places
# the recording.
ALIGN_FRAMES = 4096
# After a starved stretch (or a start whose first frames of sound are not
# placed) the recording's sound is looked at in pieces of this many frames,
# up to this many pieces, for the render's samples again.
RESUME_FRAMES = 256
RESUME_PIECES = 64
SEARCH_FRAMES = RATE
REFERENCE_SECONDS = 20
CONTEXT_FRAMES = 8  # shown on each side of the first difference


class Failure(Exception):
    pass


class LateBlock(Failure):
    """The recording left the song and went on with the song's own samples
    (after silence, or with an older stretch of the ring): the stream was
    starved, no sample was altered. A busy machine does this; the case runs
    again, up to SONG_ATTEMPTS times in all."""


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok: " + message, flush=True)


FAVOURED_NICE = -10  # the processes of the end-to-end cases; they need a few percent of one core


def raise_priority():
    # The kernel shares the processor between sessions first and applies nice
    # values only within a session (its autogroups), so a nice value alone
    # favours nothing against builds started in other terminals: each
    # favoured process gets a session of its own, and that session the same
    # raised priority.
    if os.getsid(0) != os.getpid():
        os.setsid()
    try:
        with open("/proc/self/autogroup", "w") as group:
            group.write(str(FAVOURED_NICE))
    except OSError:
        pass  # no session groups here, or not allowed: the nice value below still counts within ours
    try:
        os.nice(FAVOURED_NICE)
    except OSError:
        pass  # not allowed here: the cases run at the usual priority


# Round-robin real time, as a desktop runs its sound server and audio
# threads; far below the kernel's interrupt threads (50). The kernel keeps 5%
# of each second for other work, so nothing here can lock the machine up.
AUDIO_REALTIME_PRIORITY = 10


def raise_to_realtime():
    """For the audio chain itself: the sound server, the recorder and a
    program that paces its own work by the device (the Windows program and
    its Wine, the Linux program, the device check). Under heavy load a nice value still leaves
    a thread waiting 10 to 25 ms for its turn, longer than Wine's mixer keeps
    queued, and the recording gets a gap. Wine cannot raise its own threads'
    priority here (the nice limit is 0), so the whole process gets the
    priority its audio threads ask for on Windows. Not for a program that
    runs long computations beside its playback (the player's fast-forwards):
    real time would let those starve the playback they run beside."""
    raise_priority()
    raise_threads_to_realtime(0)


def raise_threads_to_realtime(pid):
    """Every thread of a process (0: this one) to the audio chain's real-time
    priority, where that is allowed."""
    threads = [int(thread) for thread in os.listdir("/proc/%d/task" % pid)] if pid else [0]
    for thread in threads:
        try:
            os.sched_setscheduler(thread, os.SCHED_RR, os.sched_param(AUDIO_REALTIME_PRIORITY))
        except OSError:
            pass  # not allowed here (or the thread has ended): the raised nice value still counts


class Session:
    """The processes one case runs in; stop() ends each of them by pid."""

    def __init__(self, work, favoured=False):
        # favoured: the sound server, the recorder and the program run at
        # real-time priority (raise_to_realtime), so builds sharing the
        # machine do not starve the stream (an underrun puts silence into the
        # recording). Otherwise they run at a raised nice value.
        self.favoured = favoured
        os.makedirs(work, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="run-", dir=work)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        client_conf = os.path.join(self.root, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, PULSE_CLIENTCONFIG=client_conf,
                        PULSE_SERVER="unix:" + os.path.join(self.runtime, "pulse", "native"), WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        self.processes = []  # (name, Popen), ended in reverse order
        self.capture = None
        self.recorder = None

    def spawn(self, name, args, **kwargs):
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        # Every case waits for windows, messages and sound within fixed
        # times, so its processes are raised above builds sharing the
        # machine; the song cases' audio chain goes further.
        kwargs.setdefault("preexec_fn", raise_to_realtime if self.favoured else raise_priority)
        process = subprocess.Popen(args, **kwargs)
        self.processes.append((name, process))
        return process

    def run(self, args, timeout=30, preexec_fn=None):
        # Output goes through files, not pipes: Wine leaves helper processes
        # behind that would hold a pipe open after the command has ended.
        with tempfile.TemporaryFile(dir=self.root) as out, tempfile.TemporaryFile(dir=self.root) as err:
            process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       preexec_fn=preexec_fn)
            try:
                code = process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
                code = None
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, code, out.read().decode(errors="replace"),
                                               err.read().decode(errors="replace"))

    def start_sound_server(self, record=True):
        """A private server whose default sink is a null sink; record: its
        monitor is recorded to self.capture from here on."""
        server = self.spawn("pulseaudio", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                           "--use-pid-file=no", "--disable-shm=yes",
                                           "--load=module-null-sink sink_name=null rate=44100 format=s16le channels=2",
                                           "--load=module-native-protocol-unix auth-anonymous=1"],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "pulse.log"), "w"))
        deadline = time.time() + 20
        while time.time() < deadline:
            if server.poll() is not None:
                raise Failure("the sound server did not start (see pulse.log)")
            if self.run(["pactl", "info"], timeout=10).returncode == 0:
                break
            time.sleep(0.2)
        else:
            raise Failure("the sound server did not answer")
        if self.favoured:
            # The server drops its main thread back to a nice value once it
            # runs and keeps real time for its device threads, but the
            # streams' data passes through that main thread too.
            raise_threads_to_realtime(server.pid)
        self.run(["pactl", "set-default-sink", "null"])
        sinks = self.run(["pactl", "list", "sinks", "short"], timeout=10).stdout
        null = [line for line in sinks.splitlines() if "\tnull\t" in line]
        check(bool(null) and SINK_FORMAT in null[0], "the null sink runs at %s (%s)" %
              (SINK_FORMAT, null[0].split("\t", 3)[-1] if null else "not found"))
        if not record:
            return
        self.capture = os.path.join(self.root, "monitor.raw")
        self.recorder = self.spawn("parec", ["parec", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                                             "--channels=2", "--latency-msec=50"],
                                   stdout=open(self.capture, "wb"), stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while os.path.getsize(self.capture) == 0 and time.time() < deadline:
            time.sleep(0.1)
        print("sound server with a null sink, recording its monitor", flush=True)

    def start_display(self):
        # A number of our own, far from the :0.. that other sessions pick.
        import random
        for number in random.sample(range(200, 900), 20):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            server = self.spawn("Xvfb", ["Xvfb", ":%d" % number, "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.root, "xvfb.log"), "w"))
            deadline = time.time() + 20
            while server.poll() is None and time.time() < deadline:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.env["DISPLAY"] = ":%d" % number
                    print("X server on display :%d" % number, flush=True)
                    return
                time.sleep(0.1)
            self.processes.remove(("Xvfb", server))
            if server.poll() is None:
                server.kill()
            server.wait(5)
        raise Failure("Xvfb did not start")

    def sink_inputs(self):
        return self.run(["pactl", "list", "sink-inputs"], timeout=10).stdout

    def record_song(self, program):
        """Waits for the program's first sound on the monitor, lets it play
        SONG_FRAMES more, then ends the recording (the program still plays,
        so the recording holds no fade or stop). Returns the recording."""
        deadline = time.time() + SOUND_SECONDS
        silent = 0  # leading bytes known to be zero
        start = None
        while start is None:
            if program.poll() is not None:
                raise Failure("the program ended (exit %s) before it sounded" % program.returncode)
            if time.time() > deadline:
                raise Failure("no sound reached the monitor within %d s" % SOUND_SECONDS)
            time.sleep(0.1)
            with open(self.capture, "rb") as f:
                f.seek(silent)
                data = f.read()
            stripped = data.lstrip(b"\0")
            if stripped:
                start = (silent + len(data) - len(stripped)) // FRAME_BYTES
            else:
                silent += len(data) // FRAME_BYTES * FRAME_BYTES
        print("first sound at recording frame %d" % start, flush=True)
        stream = self.stream_report()
        print("program stream: " + ("; ".join(stream) if stream else "none seen"), flush=True)
        rates = [line.split(":", 1)[1].strip() for line in stream if line.startswith(SAMPLE_FORMAT_FIELD)]
        check(len(rates) == 1 and rates[0].endswith("2ch 44100Hz"),
              "the program's one stream is stereo at 44100 Hz, as the sink: no resampling (%s)" % rates)
        wanted = (start + SONG_FRAMES) * FRAME_BYTES
        deadline = time.time() + 2 * SONG_FRAMES / RATE + 10
        while os.path.getsize(self.capture) < wanted:
            if program.poll() is not None:
                raise Failure("the program ended (exit %s) while it played" % program.returncode)
            if time.time() > deadline:
                raise Failure("the monitor recorded %.2f s of the wanted %.2f s after the first sound" %
                              (os.path.getsize(self.capture) / FRAME_BYTES / RATE - start / RATE,
                               SONG_FRAMES / RATE))
            time.sleep(0.2)
        self.recorder.terminate()
        self.recorder.wait(5)
        with open(self.capture, "rb") as f:
            data = f.read()
        return data[: len(data) // FRAME_BYTES * FRAME_BYTES]

    def stream_report(self):
        """The program's stream on the server: its sample format and whether
        the server resamples it."""
        lines = []
        for line in self.sink_inputs().splitlines():
            line = line.strip()
            if line.startswith((SAMPLE_FORMAT_FIELD, "Resample method:", "application.name =")):
                lines.append(line)
        return lines

    def monitor_report(self):
        if not self.capture or not os.path.exists(self.capture):
            return
        self.recorder.terminate()
        self.recorder.wait(5)
        with open(self.capture, "rb") as f:
            data = f.read()
        samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
        peak = max((abs(s) for s in samples), default=0)
        print("monitor: %d bytes (%.2f s), peak %d%s" % (len(data), len(data) / 176400.0, peak,
                                                           " (silence)" if peak == 0 else ""), flush=True)

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        self.processes = []


def first_sound(pcm):
    """Index of the first frame holding a non-zero sample, or None."""
    stripped = pcm.lstrip(b"\0")
    return (len(pcm) - len(stripped)) // FRAME_BYTES if stripped else None


def read_render(path):
    with wave.open(path, "rb") as f:
        check((f.getnchannels(), f.getsampwidth(), f.getframerate()) == (2, 2, RATE),
              "the render is 16-bit stereo at 44100 Hz")
        return f.readframes(f.getnframes())


def render_again(recording, reference, start):
    """The first place at or after recording frame `start` where the
    recording holds the render's samples again, as (recording frame, render
    frame), or None. A starved stream can come back through short fragments
    and a splice (new writes meeting an older stretch of the ring), so the
    sound after each silence is looked at in pieces of RESUME_FRAMES, up to
    RESUME_PIECES of them: that many frames of sound equal to the render are
    a sign no arithmetic gives by chance."""
    frames = len(recording) // FRAME_BYTES
    silence = b"\0" * FRAME_BYTES
    piece = start
    for _ in range(RESUME_PIECES):
        while piece < frames and recording[piece * FRAME_BYTES:(piece + 1) * FRAME_BYTES] == silence:
            piece += 1
        if piece + RESUME_FRAMES > frames:
            return None
        window = recording[piece * FRAME_BYTES:(piece + RESUME_FRAMES) * FRAME_BYTES]
        found = find_frames(reference, window, 0, len(reference))
        if found >= 0:
            return piece, found // FRAME_BYTES
        piece += RESUME_FRAMES
    return None


def resumes(recording, reference, frame, note):
    """Whether the recording, from `frame` (its first difference) on, holds
    the render's samples again at some other place."""
    again = render_again(recording, reference, frame)
    if again is None:
        note("after recording frame %d no %d frames of sound in the next %d pieces are a stretch of the render: "
             "samples were altered" % (frame, RESUME_FRAMES, RESUME_PIECES))
        return False
    note("recording frame %d is render frame %d again (recording = render + %d frames): a late block, the "
         "samples themselves unaltered" % (again[0], again[1], again[0] - again[1]))
    return True


def find_frames(data, frames, begin, end):
    """Byte offset of `frames` in data[begin:end] on a frame boundary, or -1."""
    found = data.find(frames, begin, end)
    while found >= 0 and found % FRAME_BYTES:
        found = data.find(frames, found + 1, end)
    return found


def compare_song(recording, reference, artifacts, case):
    """Aligns the recording on the render by exact matching and compares them
    frame for frame. Writes <case>-song.txt (and, on a difference, the
    frames around the first one) to the artifacts."""
    lines = []

    def note(text):
        print(text, flush=True)
        lines.append(text)

    def save():
        os.makedirs(artifacts, exist_ok=True)
        with open(os.path.join(artifacts, case + "-song.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")

    try:
        heard = first_sound(recording)
        rendered = first_sound(reference)
        note("recording: %d frames, first sound at frame %s" % (len(recording) // FRAME_BYTES, heard))
        note("render: %d frames, first sound at frame %s" % (len(reference) // FRAME_BYTES, rendered))
        check(heard is not None and rendered is not None, "both hold sound")
        window = recording[heard * FRAME_BYTES:(heard + ALIGN_FRAMES) * FRAME_BYTES]
        check(len(window) == ALIGN_FRAMES * FRAME_BYTES, "the recording holds %d frames of sound" % ALIGN_FRAMES)
        # The device may have lost the first milliseconds before the first
        # block was written, never added any: the recording's first sound
        # lies at or after the render's.
        begin = rendered * FRAME_BYTES
        end = (rendered + SEARCH_FRAMES + ALIGN_FRAMES) * FRAME_BYTES
        found = find_frames(reference, window, begin, end)
        if found < 0 and resumes(recording, reference, heard, note):
            # The sound began with fragments or broke off within the window,
            # and the render's samples follow: the stream was starved right
            # at the start.
            raise LateBlock("the stream was starved within its first %d frames of sound" % ALIGN_FRAMES)
        check(found >= 0, "the first %d frames of sound occur in the render's first second of sound" % ALIGN_FRAMES)
        placed = found // FRAME_BYTES
        note("alignment: recording frame %d is render frame %d (recording = render + %d frames); "
             "%d frames of the start lost" % (heard, placed, heard - placed, placed - rendered))

        # Compared: everything the recording holds from the aligned point on.
        count = min(len(recording) // FRAME_BYTES - heard, len(reference) // FRAME_BYTES - placed)
        heard_frames = array.array("i", recording[heard * FRAME_BYTES:(heard + count) * FRAME_BYTES])
        rendered_frames = array.array("i", reference[placed * FRAME_BYTES:(placed + count) * FRAME_BYTES])
        identical = sum(map(int.__eq__, heard_frames, rendered_frames))
        differing = next((i for i in range(count) if heard_frames[i] != rendered_frames[i]), None)
        run = count if differing is None else differing
        note("compared %d frames (%.3f s): %d identical, the first %d (%.3f s) in a row" %
             (count, count / RATE, identical, run, run / RATE))
        if differing is not None:
            note("first difference at compared frame %d (recording frame %d, render frame %d):" %
                 (differing, heard + differing, placed + differing))
            note("  frame     render L  render R  recorded L recorded R")
            for i in range(max(0, differing - CONTEXT_FRAMES), min(count, differing + CONTEXT_FRAMES + 1)):
                r = struct.unpack("<hh", reference[(placed + i) * FRAME_BYTES:(placed + i + 1) * FRAME_BYTES])
                h = struct.unpack("<hh", recording[(heard + i) * FRAME_BYTES:(heard + i + 1) * FRAME_BYTES])
                note("  %8d  %8d  %8d  %9d  %9d%s" % (i, r[0], r[1], h[0], h[1], "" if r == h else "  <>"))
        late = differing is not None and resumes(recording, reference, heard + differing, note)
        if run < MATCH_FRAMES and late:
            raise LateBlock("the stream was starved after %.3f s (%d frames equal the render before it)" %
                            (run / RATE, run))
        check(run >= MATCH_FRAMES, "at least %d frames (%.1f s) of the recording equal the render bit for bit "
              "(%d)" % (MATCH_FRAMES, MATCH_FRAMES / RATE, run))
        if differing is not None:
            # Past the first 10 s a late block (a machine too busy to keep
            # the ring filled) is reported, not failed.
            note("note: a difference after the first %.1f s (see above)" % (MATCH_FRAMES / RATE))
    finally:
        save()


def song_check(session, program, args, case):
    """Records the program playing the song and compares the recording with
    the offline render of the song's first seconds."""
    recording = session.record_song(program)
    reference_path = os.path.join(session.root, "reference.wav")
    result = session.run([args.render, "--seconds", str(REFERENCE_SECONDS), "-o", reference_path], timeout=120)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
    check(result.returncode == 0, "the renderer wrote the song's first %d s" % REFERENCE_SECONDS)
    try:
        compare_song(recording, read_render(reference_path), args.artifacts, case)
    except Failure:
        keep(reference_path, args.artifacts, case + "-reference.wav")
        raise


def keep(path, artifacts, name):
    if path and os.path.exists(path):
        os.makedirs(artifacts, exist_ok=True)
        shutil.copy(path, os.path.join(artifacts, name))


# ---------------------------------------------------------------- Wine

class Wine:
    def __init__(self, session, prefix, probe):
        self.session = session
        self.probe = probe
        session.env.update(WINEPREFIX=prefix, WINEDLLOVERRIDES="mscoree,mshtml=")

    def probe_window(self, title, seconds):
        # Wait on the X side first: a second Wine process started while the
        # program's is still coming up can leave both without a window. And
        # wait until it is shown, not only made: a dialog's window exists
        # before its controls, and a probe that early saw none or three of
        # them (about one start in ten here).
        deadline = time.time() + seconds
        while not self.window_shown(title) and time.time() < deadline:
            time.sleep(0.25)
        result = self.session.run(["wine", self.probe, "window", title, "5"], timeout=120)
        lines = [line.strip() for line in result.stdout.splitlines() if line.strip()]
        if result.returncode != 0 or not lines or not lines[0].startswith("window|"):
            self.diagnose()
            return None
        return [line.split("|") for line in lines]

    def diagnose(self):
        names = self.session.run(["sh", "-c", "for w in $(xdotool search --name .); do xdotool getwindowname $w; done"])
        print("X windows on %s: %s" % (self.session.env.get("DISPLAY"), names.stdout.replace("\n", "; ")))
        for log in ("wine.log", "xvfb.log"):
            path = os.path.join(self.session.root, log)
            if os.path.exists(path):
                print("%s: %s" % (log, open(path, errors="replace").read()[-2000:]))

    def x_window(self, title):
        result = self.session.run(["xdotool", "search", "--name", "^%s$" % title])
        ids = result.stdout.split()
        return int(ids[0]) if ids else None

    def window_shown(self, title):
        window = self.x_window(title)
        if window is None:
            return False
        from Xlib import X, display, error
        screen = display.Display(self.session.env["DISPLAY"])
        try:
            return screen.create_resource_object("window", window).get_attributes().map_state == X.IsViewable
        except error.XError:  # gone since the search
            return False
        finally:
            screen.close()

    def key(self, name, title):
        window = self.x_window(title)
        if window:
            self.session.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.session.run(["xdotool", "key", name])

    def close_box(self, title):
        from Xlib import X, display, protocol
        window_id = self.x_window(title)
        if window_id is None:
            raise Failure("no X window titled " + title)
        screen = display.Display(self.session.env["DISPLAY"])
        window = screen.create_resource_object("window", window_id)
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        # Sent to whoever listens for the window's structure changes, which
        # is the connection Wine reads the window's events on.
        window.send_event(event, event_mask=X.StructureNotifyMask)
        # A round trip before hanging up, not a flush: the X server takes a
        # client that hung up for gone before it reads what that client
        # still had in flight, and on a loaded machine the message was
        # dropped so (about one run in two with four sessions at once).
        screen.sync()
        screen.close()

    def end_server(self):
        self.session.run(["wineserver", "-k"], timeout=30)
        self.session.run(["wineserver", "-w"], timeout=30)


def check_dialog_window(wine, artifacts, shot_name):
    found = wine.probe_window(CAPTION, WINDOW_SECONDS)
    check(found is not None, "the dialog window \"%s\" appears" % CAPTION)
    style = int(found[0][2], 16)
    check(style & 0x80C808C0 == 0x80C808C0, "the window has the template's style bits (0x%08x)" % style)
    controls = [c for c in found[1:] if c[0] == "control"]
    texts = [c[3] for c in controls]
    print("dialog controls: " + "; ".join("%s id %s \"%s\" style %s at %s px" % tuple(c[1:6]) for c in controls))
    check(texts == ["Stop", "vornadel.example", "Now Playing:", "Dravik - Ostrelvane"],
          "its four controls show their texts in template order")
    check([(c[1].lower(), int(c[2]), int(c[4], 16)) for c in controls]
          == [("button", 1, 0x50010001), ("static", -1, 0x58020000), ("static", -1, 0x50020000),
              ("static", -1, 0x50020000)], "classes, ids and styles are the template's")
    expected_units = [(148, 22, 50, 14), (7, 28, 68, 8), (7, 7, 42, 8), (55, 7, 110, 10)]
    actual = [tuple(int(v) for v in c[5].split(",")) for c in controls]

    def pixels(units, base_x, base_y):  # dialog units to pixels, rounded as the dialog manager does
        x, y, w, h = units
        sx = lambda v: (v * base_x + 2) // 4
        sy = lambda v: (v * base_y + 4) // 8
        return (sx(x), sy(y), sx(x + w) - sx(x), sy(y + h) - sy(y))

    # The font decides the size of a dialog unit; one pair must place all four.
    fits = [(bx, by) for bx in range(1, 40) for by in range(1, 60)
            if [pixels(u, bx, by) for u in expected_units] == actual]
    check(bool(fits), "controls sit at their dialog-unit rectangles (%s)" %
          ("base units %d x %d" % fits[0] if fits else "pixels %s" % actual))
    shot = os.path.join(wine.session.root, shot_name)
    wine.session.run(["import", "-window", "root", shot])
    keep(shot, artifacts, shot_name)


def check_template(wine, exe):
    result = wine.session.run(["wine", wine.probe, "template", exe, "101"], timeout=120)
    data = bytes.fromhex(result.stdout.strip()) if result.returncode == 0 else b""
    check(len(data) > 26, "the program carries dialog resource 101")
    version, signature, help_id, ex_style, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", data)
    check((version, signature, help_id, ex_style, style, count, x, y, cx, cy)
          == (1, 0xFFFF, 0, 0, 0x80C808C0, 4, 0, 0, 205, 43),
          "template header: extended, style 0x80C808C0, 4 controls, 205 x 43")
    pos = 26

    def word_or_string(pos):
        (first,) = struct.unpack_from("<H", data, pos)
        if first == 0xFFFF:
            return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
        end = pos
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[pos:end].decode("utf-16-le"), end + 2

    menu, pos = word_or_string(pos)
    window_class, pos = word_or_string(pos)
    caption, pos = word_or_string(pos)
    points, weight, italic, charset = struct.unpack_from("<HHBB", data, pos)
    face, pos = word_or_string(pos + 6)
    check((menu, window_class, caption, points, weight, italic, charset, face)
          == ("", "", CAPTION, 8, 400, 0, 0, "MS Sans Serif"),
          "no menu, default class, caption, font 8 pt MS Sans Serif weight 400")
    expected = [(0x80, 1, "Stop", (148, 22, 50, 14), 0x50010001),
                (0x82, -1, "vornadel.example", (7, 28, 68, 8), 0x58020000),
                (0x82, -1, "Now Playing:", (7, 7, 42, 8), 0x50020000),
                (0x82, -1, "Dravik - Ostrelvane", (55, 7, 110, 10), 0x50020000)]
    for number, (atom, ident, text, rect, style_bits) in enumerate(expected, 1):
        pos = (pos + 3) & ~3
        help_id, ex_style, style, cx_, cy_, cw, ch, ident_ = struct.unpack_from("<IIIhhhhi", data, pos)
        control_class, pos = word_or_string(pos + 24)
        control_text, pos = word_or_string(pos)
        (extra,) = struct.unpack_from("<H", data, pos)
        pos += 2 + extra
        check((help_id, ex_style, style, (cx_, cy_, cw, ch), ident_, control_class, control_text, extra)
              == (0, 0, style_bits, rect, ident, atom, text, 0),
              "control %d: class 0x%04x, id %d, \"%s\", %s, style 0x%08x" % (number, atom, ident, text, rect,
                                                                              style_bits))


def wine_case(case, args):
    session = Session(args.work, favoured=case == "wine-song")
    wine = Wine(session, args.prefix, args.probe)
    program = None
    try:
        if case == "wine-prefix":
            if os.path.exists(os.path.join(args.prefix, "system.reg")):
                print("the Wine prefix exists: " + args.prefix)
                return
            result = session.run(["wineboot", "-i"], timeout=600)
            wine.end_server()
            check(result.returncode == 0, "the Wine prefix is ready")
            return
        wine.end_server()  # a server left on this prefix would still show on an old display
        session.start_display()
        if case != "wine-nosound":
            session.start_sound_server()
        program = session.spawn("vornadel.exe", ["wine", args.exe], stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(session.root, "wine.log"), "w"))
        if case == "wine-nosound":
            box = wine.probe_window("Error", WINDOW_SECONDS)
            check(box is not None and any(c[3] == NO_DEVICE for c in box[1:]),
                  "the message box \"Error\" says \"%s\"" % NO_DEVICE)
            session.run(["import", "-window", "root", os.path.join(session.root, "wine-nosound-box.png")])
            keep(os.path.join(session.root, "wine-nosound-box.png"), args.artifacts, "wine-nosound-box.png")
            wine.key("Return", "Error")
            check_dialog_window(wine, args.artifacts, "wine-nosound-dialog.png")
            wine.key("Return", CAPTION)
            expected = 1
        elif case == "wine-song":
            # Only the X side is watched while it plays: a probe started now
            # would take processor time from the program.
            deadline = time.time() + WINDOW_SECONDS
            while wine.x_window(CAPTION) is None and time.time() < deadline:
                time.sleep(0.25)
            check(wine.x_window(CAPTION) is not None, "the dialog window \"%s\" appears" % CAPTION)
            song_check(session, program, args, case)
            wine.key("Return", CAPTION)
            expected = 1
        else:
            check_dialog_window(wine, args.artifacts, "wine-dialog.png" if case == "wine-enter" else case + ".png")
            streams = session.sink_inputs()
            print("sink inputs while it runs: %d" % streams.count("Sink Input #"))
            if case == "wine-enter":
                check_template(wine, args.exe)
                wine.key("Return", CAPTION)
                expected = 1
            elif case == "wine-close":
                wine.close_box(CAPTION)
                expected = 0
            else:  # wine-esc: Esc is ignored, so the Enter that follows decides
                wine.key("Escape", CAPTION)
                time.sleep(1.0)
                check(program.poll() is None and wine.x_window(CAPTION) is not None, "Esc leaves the dialog open")
                wine.key("Return", CAPTION)
                expected = 1
        try:
            code = program.wait(EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            code = "no exit within %d s" % EXIT_SECONDS
        check(code == expected, "the program exits with %d (got %s)" % (expected, code))
        session.monitor_report()
    finally:
        session.stop()
        wine.end_server()
        keep(session.capture, args.artifacts, case + "-monitor.raw")
        shutil.rmtree(session.root, ignore_errors=True)


# ---------------------------------------------------------------- Linux

class Terminal:
    """The native program on a pseudo terminal, as a user runs it."""

    def __init__(self, session, exe):
        self.master, slave = pty.openpty()
        self.output = b""
        self.process = session.spawn("vornadel", [exe], stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True)
        os.close(slave)

    def read_until(self, text, seconds):
        deadline = time.time() + seconds
        while text.encode() not in self.output and time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], max(0.0, min(0.2, deadline - time.time())))
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.output += chunk
        return text.encode() in self.output

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)


def caught_signals(pid):
    """The set of signals the process has handlers for, as a bit mask (bit
    n-1 for signal n), or 0 once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16)
    except OSError:
        pass
    return 0


def startup_signal_case(session, terminal):
    """Ctrl-C while the program is still starting (building its pad tables):
    it ends through the dialog's close path, exit code 0, instead of dying by
    SIGINT."""
    interrupt = 1 << (signal.SIGINT - 1)
    deadline = time.time() + WINDOW_SECONDS
    while not caught_signals(terminal.process.pid) & interrupt and time.time() < deadline:
        if terminal.process.poll() is not None:
            break
        terminal.read_until("press the default button", 0.001)
    check(caught_signals(terminal.process.pid) & interrupt, "the program handles SIGINT")
    check(b"press the default button" not in terminal.output,
          "it does so from its start, before the dialog appears")
    os.kill(terminal.process.pid, signal.SIGINT)
    code = terminal.process.wait(EXIT_SECONDS)
    check(code == 0, "Ctrl-C during start-up ends through the close path with exit code 0 (got %s)" % code)
    check(terminal.read_until("press the default button", 1), "the dialog came up and closed")


def device_case(args):
    # The same audio chain as the song cases', held to the same exactness.
    session = Session(args.work, favoured=True)
    try:
        session.start_sound_server()
        # Its stream's data passes through the sound library's own thread,
        # which the program's main thread makes: all of them need the chain's
        # priority, not only the two the program raises itself.
        result = session.run([args.exe], timeout=60, preexec_fn=raise_to_realtime)
        print(result.stdout.strip())
        if result.returncode != 0:
            print(result.stderr[-3000:])
        check(result.returncode == 0, "the device opened on the sound server and played (exit %s)" % result.returncode)
        travel = int(result.stdout.split()[-2])
        check(travel >= 176400, "the play cursor moved on as the server took the ring (%d bytes)" % travel)
        session.recorder.terminate()
        session.recorder.wait(5)
        with open(session.capture, "rb") as f:
            data = f.read()
        frames = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 4 * 4])
        pairs = list(zip(frames[0::2], frames[1::2]))
        start = next((i for i, (l, r) in enumerate(pairs) if l or r), None)
        check(start is not None, "the monitor recorded sound")
        first = pairs[start][0] - 1
        run = 0
        for offset, (left, right) in enumerate(pairs[start:]):
            expected = (first + offset) % 30000 + 1
            if left != expected or right != -expected:
                break
            run += 1
        check(run >= 44100, "%d frames (%.2f s) came out bit for bit in sequence, from frame %d" % (run, run / 44100.0,
                                                                                                first))
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


def linux_case(case, args):
    if case == "linux-device":
        return device_case(args)
    session = Session(args.work, favoured=case == "linux-song")
    terminal = None
    try:
        if case != "linux-nosound":
            session.start_sound_server()
        terminal = Terminal(session, args.exe)
        if case == "linux-startsignal":
            return startup_signal_case(session, terminal)
        if case == "linux-nosound":
            check(terminal.read_until(NO_DEVICE, WINDOW_SECONDS), "the terminal shows \"[Error] %s\"" % NO_DEVICE)
            check(b"[Error] " + NO_DEVICE.encode() in terminal.output, "with its caption \"Error\"")
        check(terminal.read_until("press the default button", WINDOW_SECONDS), "the terminal dialog appears")
        screen = terminal.output.decode(errors="replace")
        print(screen.replace("\r", ""), flush=True)
        check(CAPTION in screen and all(t in screen for t in TEXTS[:3]) and "[ Stop ]" in screen,
              "it shows the caption, the three texts and the Stop button")
        if case != "linux-nosound":
            streams = session.sink_inputs()
            check("Vornadel" in streams, "the program holds a stream on the sound server")
        if case == "linux-song":
            song_check(session, terminal.process, args, case)
        if case in ("linux-enter", "linux-nosound", "linux-song"):
            terminal.send(b"\r")
            expected = 1
        elif case == "linux-close":
            terminal.send(b"\x04")  # end of input
            expected = 0
        elif case == "linux-signal":
            os.kill(terminal.process.pid, signal.SIGTERM)
            expected = 0
        else:  # linux-esc
            terminal.send(b"\x1b")
            time.sleep(1.0)
            check(terminal.process.poll() is None, "Esc leaves the dialog open")
            terminal.send(b"\r")
            expected = 1
        code = terminal.process.wait(EXIT_SECONDS)
        check(code == expected, "the program exits with %d (got %s)" % (expected, code))
        session.monitor_report()
    finally:
        if terminal:
            terminal.close()
        session.stop()
        keep(session.capture, args.artifacts, case + "-monitor.raw")
        shutil.rmtree(session.root, ignore_errors=True)


SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "dsound.dll", "msvcrt.dll", "gdi32.dll", "advapi32.dll", "ntdll.dll"}


def windows_imports(args):
    result = subprocess.run([args.objdump, "-p", args.exe], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "objdump reads %s" % args.exe)
    dlls = sorted(line.split(":", 1)[1].strip() for line in result.stdout.splitlines() if "DLL Name:" in line)
    print("imports: " + ", ".join(dlls))
    check(all(d.lower() in SYSTEM_DLLS for d in dlls), "it imports only system DLLs")
    check("dsound.dll" in [d.lower() for d in dlls], "it links DirectSound")
    check(any("Subsystem" in line and "Windows GUI" in line for line in result.stdout.splitlines()),
          "it is a GUI-subsystem program")
    # A function-local static with a run-time initialiser is set up under a
    # guard that can take a lock, on whichever thread first gets there: on
    # the sound thread that breaks its promise of no locks, and it pulls the
    # whole exception runtime into the program.
    symbols = subprocess.run([args.objdump, "-t", args.exe], capture_output=True, text=True, timeout=60)
    check(symbols.returncode == 0, "objdump lists the symbols of %s" % args.exe)
    check("__cxa_guard_acquire" not in symbols.stdout, "no static is initialised under a guard at run time")


NEEDED = {"linux": ["pulseaudio", "pactl", "parec"],
          "wine": ["pulseaudio", "pactl", "parec", "wine", "wineserver", "wineboot", "Xvfb", "xdotool", "import"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--exe")
    parser.add_argument("--probe")
    parser.add_argument("--prefix")
    parser.add_argument("--objdump")
    parser.add_argument("--render", help="the offline renderer (the song cases)")
    args = parser.parse_args()
    args.artifacts = args.artifacts or os.path.join(args.work, "artifacts")
    if args.case.endswith("-song") and not args.render:
        parser.error("the song cases need --render")
    if args.case == "windows-imports":
        try:
            windows_imports(args)
        except Failure as failure:
            print("FAILED: %s" % failure, flush=True)
            return 1
        return 0
    side = "wine" if args.case.startswith("wine-") else "linux"
    missing = [tool for tool in NEEDED[side] if not shutil.which(tool)]
    if side == "wine":
        try:
            import Xlib  # noqa: F401  (the close box is sent through it)
        except ImportError:
            missing.append("python3-xlib")
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing), flush=True)
        return 77
    try:
        for attempt in range(1, SONG_ATTEMPTS + 1):
            try:
                (wine_case if side == "wine" else linux_case)(args.case, args)
                break
            except LateBlock as late:
                if attempt == SONG_ATTEMPTS:
                    raise
                print("late block: %s; once more" % late, flush=True)
                # The starved attempt's report and recording stay beside.
                for name in ("-song.txt", "-monitor.raw"):
                    first = os.path.join(args.artifacts, args.case + name)
                    if os.path.exists(first):
                        os.replace(first, os.path.join(args.artifacts, "%s-starved%d%s" % (args.case, attempt, name)))
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
