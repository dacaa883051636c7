#!/usr/bin/env python3
"""Checks that no include reaches up a floor.

The house reads floor by floor: support (with the platform layer it stands
on), then the records, parameters and tables (records/, data/), then the
sound sources and the effects (sources/, dsp/, which do not see each other),
then the synth, then audio and the app, then the tools, the plugin and the library (lib/, behind include/). A file
may include its own folder and the folders listed for it below; every other
project include is reported with its file and line, and the exit code is 1.
"""
import pathlib
import re
import sys

FLOORS = {
    "platform": {"platform"},
    "support": {"support", "platform"},
    "data": {"data"},
    "records": {"records", "data", "support"},
    "sources": {"sources", "records", "data", "support"},
    "dsp": {"dsp", "records", "data", "support"},
    "synth": {"synth", "sources", "dsp", "records", "data", "support"},
    "audio": {"audio", "synth", "records", "data", "support", "platform"},
    "app": {"app", "audio", "synth", "sources", "dsp", "records", "data", "support", "platform"},
}
# The programs use the library through its public header, which includes
# nothing of the project.
FLOORS["tools"] = FLOORS["app"] | {"tools", "plugin", "include"}
FLOORS["plugin"] = FLOORS["tools"]
# The library sits on top with the programs; its public header includes nothing
# of the project, and the examples see only that header.
FLOORS["lib"] = FLOORS["tools"] | {"lib", "include"}
FLOORS["include"] = {"include"}
# The web page's helpers stand beside the library, on its floor.
FLOORS["web"] = FLOORS["lib"]
FLOORS["examples"] = {"include"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


def violations(root):
    for folder, allowed in sorted(FLOORS.items()):
        for path in sorted((root / folder).glob("**/*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in FLOORS and match.group(1) not in allowed:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ includes {match.group(1)}/"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for entry in found:
        print(entry)
    if found:
        print(f"{len(found)} include(s) reach up a floor", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
