#!/usr/bin/env python3
"""Golden sounds: one tiny render per synthesizer feature, compared by digest.

Each feature of features.txt becomes a preset for instrument 0 (the base
sound plus the feature's settings), plays song.txt for one pass and must give
the digest recorded in digests.txt. On a mismatch the actual render and the
expected one (decoded from expected/NAME.flac) are written to the work folder
as NAME.actual.wav and NAME.expected.wav, so the difference can be heard.

  run_golden.py --tools DIR --work DIR [--update] [--render COMMAND] [NAME ...]

--update renders every named feature (all without names) and rewrites its
digest and its expected FLAC: for a deliberate change of the sound.
--render renders with another command (a build for another processor under
its emulator, "qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/vornadel-render");
the song and presets are still compiled by the tools of --tools.
"""
import argparse
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FEATURES = os.path.join(HERE, "features.txt")
DIGESTS = os.path.join(HERE, "digests.txt")
EXPECTED = os.path.join(HERE, "expected")
SONG = os.path.join(HERE, "song.txt")


def read_features():
    """Feature name -> {dotted preset name: value}, each merged over the base."""
    base = None
    features = {}
    with open(FEATURES) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, rest = line.partition(":")
            settings = {}
            for item in rest.split():
                key, eq, value = item.partition("=")
                if not eq:
                    sys.exit(f"{FEATURES}:{number}: expected name=value, got '{item}'")
                settings[key] = value
            if name == "base":
                base = settings
            else:
                if base is None:
                    sys.exit(f"{FEATURES}:{number}: the base line comes first")
                if name in features:
                    sys.exit(f"{FEATURES}:{number}: '{name}' twice")
                features[name] = {**base, **settings}
    return features


def read_digests():
    digests = {}
    if os.path.exists(DIGESTS):
        with open(DIGESTS) as f:
            for line in f:
                line = line.split("#", 1)[0].split()
                if len(line) == 2:
                    digests[line[0]] = line[1]
    return digests


def write_digests(digests):
    with open(DIGESTS, "w") as f:
        f.write("# Written by run_golden.py --update: feature, digest of one pass.\n")
        for name in sorted(digests):
            f.write(f"{name} {digests[name]}\n")


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    return result


def render(tools, work, name, settings, wav=None, renderer=None):
    preset = os.path.join(work, f"{name}.preset")
    with open(preset, "w") as f:
        f.write(f"# golden sound '{name}'\ninstrument = 0\n")
        for key, value in settings.items():
            f.write(f"{key} = {value}\n")
    table = os.path.join(work, f"{name}.table")
    compiled = run([os.path.join(tools, "vornadel-presetc"), "--table", table, preset])
    # Every value must sit on a preset position, or the golden sound would
    # hang on the compiler's rounding.
    if "warning" in compiled.stderr:
        sys.exit(f"{name}: {compiled.stderr}")
    blob = os.path.join(work, "song.bin")
    command = renderer or [os.path.join(tools, "vornadel-render")]
    command = command + ["--song", blob, "--presets", table, "--passes", "1", "--digest"]
    if wav:
        command += ["-o", wav]
    return run(command).stdout.split()[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True, help="folder with vornadel-songc, -presetc, -render")
    parser.add_argument("--work", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--render", help="render command instead of the tools' vornadel-render")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    features = read_features()
    names = args.names or sorted(features)
    for name in names:
        if name not in features:
            sys.exit(f"{name}: no such feature in {FEATURES}")
    run([os.path.join(args.tools, "vornadel-songc"), SONG, "--blob", os.path.join(args.work, "song.bin")])

    digests = read_digests()
    failed = []
    for name in names:
        if args.update:
            wav = os.path.join(args.work, f"{name}.wav")
            digests[name] = render(args.tools, args.work, name, features[name], wav)
            os.makedirs(EXPECTED, exist_ok=True)
            run(["sox", wav, "-C", "8", os.path.join(EXPECTED, f"{name}.flac")])
            print(f"{name}: {digests[name]}")
            continue
        renderer = shlex.split(args.render) if args.render else None
        actual = render(args.tools, args.work, name, features[name], renderer=renderer)
        if actual == digests.get(name):
            print(f"{name}: ok {actual}")
            continue
        if renderer:  # the other processor's build writes no WAV: the digests say it
            print(f"{name}: digest {actual} from {args.render}, expected {digests.get(name, 'none')}")
            failed.append(name)
            continue
        actual_wav = os.path.join(args.work, f"{name}.actual.wav")
        render(args.tools, args.work, name, features[name], actual_wav)
        expected_wav = os.path.join(args.work, f"{name}.expected.wav")
        flac = os.path.join(EXPECTED, f"{name}.flac")
        if os.path.exists(flac):
            run(["sox", flac, expected_wav])
        print(f"{name}: digest {actual}, expected {digests.get(name, 'none')}; "
              f"listen to {actual_wav} and {expected_wav}")
        failed.append(name)
    if args.update:
        write_digests(digests)
    if failed:
        sys.exit(f"golden sounds that changed: {' '.join(failed)}")


if __name__ == "__main__":
    main()
