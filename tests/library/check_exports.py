#!/usr/bin/env python3
"""The shared library exports exactly the functions its header declares.

Usage: check_exports.py HEADER LIBRARY. LIBRARY is an ELF shared object or a
Windows DLL (read with the MinGW objdump). Prints what is missing or extra
and exits 1 on any difference.
"""
import re
import subprocess
import sys


def declared(header):
    text = open(header, encoding="utf-8").read()
    return set(re.findall(r"VORNADEL_API[^;(]*?\b(vornadel_\w+)\s*\(", text))


def exported_by_dll(library):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", library], check=True, capture_output=True,
                         text=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return set()
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table[1].split("\n\n", 1)[0], re.MULTILINE))


def exported(library):
    if library.lower().endswith(".dll"):
        return exported_by_dll(library)
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWwDdBbRr" and parts[1] != "A":
            names.add(parts[2].split("@")[0])
    return names


def main():
    header, library = sys.argv[1], sys.argv[2]
    want, have = declared(header), exported(library)
    for name in sorted(want - have):
        print(f"declared but not exported: {name}")
    for name in sorted(have - want):
        print(f"exported but not declared: {name}")
    print(f"{len(want)} functions declared, {len(have)} symbols exported")
    return 0 if want == have and want else 1


if __name__ == "__main__":
    sys.exit(main())
