#!/usr/bin/python3
"""Ardour 7, headless, plays instruments of the song through one of our
plugins and the export must equal the renderer's solo of the instrument bit
for bit.

    run_ardour.py FORMAT --work DIR --plugins DIR --notes PATH --render PATH
                  [--instruments 0,6,9] [--seconds 60]

FORMAT is LV2 (DIR holds vornadel.lv2 and the presets' bundle) or VST3 (DIR
holds vornadel.vst3). For each instrument a fresh session on the dummy
backend gets one MIDI track: the note-sending processor (song_notes_dsp.lua
with the instrument's notes from --notes appended), then the plugin with the
instrument's factory preset. The master bus is exported as 32-bit float and
compared with `vornadel-render --solo K --float` over the same frames.
Before the export's frame 0 Ardour runs the plugin through idle cycles: the
plugin must take the song's start from the transport.
Exit code 0 passed, 1 failed, 77 skipped (Ardour is not installed).
"""
import argparse
import array
import glob
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
PRESETS = {0: "00-kick", 6: "06-pad", 9: "09-lead"}
PLUGIN = {"LV2": "urn:vornadel:instrument", "VST3": "Vornadel"}
# Ardour finds export presets by id; this one writes float WAV through the
# 32-bit float format Ardour carries (its id is Ardour's own).
EXPORT_PRESET_ID = "6c1e8a52-2f4e-4d8a-9a1b-0b7a3c5e9d11"
EXPORT_PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="%s" name="Vornadel float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
""" % EXPORT_PRESET_ID
# Ardour 7.3's AVX-512 mixing routines write past a buffer's end (about a
# third of exports abort with heap corruption); 15 keeps it to SSE.
FPU_FLAGS = "15"
TIMEOUT_S = 600


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def wav_floats(path):
    """The samples of a 32-bit float WAV, channels interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(path + " is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[1] != 2 or fmt[2] != RATE or fmt[5] != 32:
        fail("%s: want stereo 32-bit float at %d Hz, found format %s" % (path, RATE, fmt))
    floats = array.array("f")
    floats.frombytes(samples)
    return floats


def run(command, log, env=None):
    with open(log, "w") as out:
        try:
            return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env,
                                  timeout=TIMEOUT_S).returncode
        except subprocess.TimeoutExpired:
            return "timed out after %d s" % TIMEOUT_S


def tail(path, lines=15):
    with open(path, errors="replace") as f:
        return "".join(f.readlines()[-lines:])


def compare(played, reference):
    """None when the two are equal bit for bit, else what differs."""
    if len(played) != len(reference):
        return "%d frames exported, %d rendered" % (len(played) // 2, len(reference) // 2)
    if not any(reference):
        return "the reference is silent"
    if played.tobytes() == reference.tobytes():
        return None
    differ = [i for i in range(len(played)) if played[i:i + 1].tobytes() != reference[i:i + 1].tobytes()]
    first, count = differ[0], len(differ)
    return "%d samples differ, the first at frame %d (%r, want %r)" % (
        count, first // 2, played[first], reference[first])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("format", choices=sorted(PLUGIN))
    parser.add_argument("--work", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--notes", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--instruments", default="0,6,9")
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()

    ardour = shutil.which("ardour7-lua")
    if not ardour:
        print("skipped: ardour7-lua is not installed (package ardour)")
        sys.exit(77)
    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    config = os.path.join(home, ".config", "ardour7")
    for folder in ("scripts", "export"):
        os.makedirs(os.path.join(config, folder))
    with open(os.path.join(config, "export", "vornadel.preset"), "w") as f:
        f.write(EXPORT_PRESET)
    env = dict(os.environ, HOME=home, ARDOUR_FPU_FLAGS=FPU_FLAGS, VORNADEL_FORMAT=args.format,
               VORNADEL_PLUGIN=PLUGIN[args.format], VORNADEL_FRAMES=str(args.seconds * RATE),
               VORNADEL_EXPORT_PRESET=EXPORT_PRESET_ID)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    if args.format == "LV2":
        env["LV2_PATH"] = args.plugins
    else:
        # Ardour loads a VST3 plugin only from its scanner's cache, made
        # anew as the plugin changes with each build.
        os.makedirs(os.path.join(home, ".vst3"))
        bundle = os.path.join(home, ".vst3", "vornadel.vst3")
        os.symlink(os.path.join(os.path.abspath(args.plugins), "vornadel.vst3"), bundle)
        scanners = glob.glob("/usr/lib/ardour7/ardour-vst3-scanner")
        if not scanners:
            fail("Ardour's VST3 scanner is not in /usr/lib/ardour7")
        scan_env = dict(env, LD_LIBRARY_PATH=os.path.dirname(scanners[0]))
        log = os.path.join(args.work, "scan.log")
        code = run([scanners[0], "-f", bundle], log, scan_env)
        if code != 0:
            fail("the VST3 scanner ended with %s:\n%s" % (code, tail(log)))

    failures = []
    for instrument in [int(k) for k in args.instruments.split(",")]:
        name = PRESETS[instrument]
        notes = subprocess.run([args.notes, str(instrument), str(args.seconds)], check=True,
                               capture_output=True, text=True).stdout
        with open(os.path.join(HERE, "song_notes_dsp.lua")) as f:
            script = f.read() + notes
        with open(os.path.join(config, "scripts", "vornadel_song_notes.lua"), "w") as f:
            f.write(script)
        session = os.path.join(args.work, name)
        log = session + ".log"
        code = run([ardour, os.path.join(HERE, "render_song.lua")], log,
                   dict(env, VORNADEL_PRESET=name, VORNADEL_SESSION=session))
        exports = glob.glob(os.path.join(session, "*.wav"))
        if code != 0 or len(exports) != 1:
            failures.append("%s: Ardour ended with %s, exports %s:\n%s" % (name, code, exports, tail(log)))
            continue
        reference = os.path.join(args.work, name + ".f32")
        code = run([args.render, "--seconds", str(args.seconds), "--solo", str(instrument), "--float", reference,
                    "-o", reference + ".wav"], reference + ".log")
        if code != 0:
            failures.append("%s: the renderer ended with %s" % (name, code))
            continue
        expected = array.array("f")
        with open(reference, "rb") as f:
            expected.frombytes(f.read())
        problem = compare(wav_floats(exports[0]), expected)
        if problem:
            failures.append("%s: %s" % (name, problem))
        else:
            print("%s %s: %d frames equal the renderer's" % (args.format, name, len(expected) // 2))
            shutil.rmtree(session)
            for done in (reference, reference + ".wav"):
                os.remove(done)
    if failures:
        fail("\n".join(failures))
    print("passed")


if __name__ == "__main__":
    main()
