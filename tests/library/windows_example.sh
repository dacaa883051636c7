#!/usr/bin/env bash
# The Windows build's library: vornadel.dll exports the header's functions
# alone, and examples/render_wav.c built with MinGW against its import
# library writes, under Wine, the bytes `vornadel-render --passes 1 -o` writes.
# Usage: windows_example.sh SOURCE_DIR WINDOWS_DIR RENDERER
set -uo pipefail
source_dir=$1
windows_dir=$2
renderer=$3
for f in vornadel.dll libvornadel.dll.a render_wav.exe; do
  if [[ ! -f $windows_dir/$f ]]; then
    echo "missing $windows_dir/$f: build the Windows tree's vornadel_example_render_wav target" >&2
    exit 1
  fi
done
python3 "$source_dir/tests/library/check_exports.py" "$source_dir/include/vornadel.h" "$windows_dir/vornadel.dll" ||
  exit 1
# shellcheck source=tests/wine_run.sh
source "$source_dir/tests/wine_run.sh"
# The DLL beside the program, where Windows looks first.
cp "$windows_dir/vornadel.dll" "$windows_dir/render_wav.exe" "$work/"
(cd "$work" && "$wine_cmd" render_wav.exe windows.wav </dev/null 2>"$work/wine.err")
status=$?
if [[ $status -ne 0 || ! -f $work/windows.wav ]]; then
  echo "FAIL: render_wav.exe under $wine_cmd ended with $status" >&2
  tail -20 "$work/wine.err" >&2
  exit 1
fi
"$renderer" --passes 1 -o "$work/reference.wav" >/dev/null || exit 1
if ! cmp "$work/reference.wav" "$work/windows.wav"; then
  echo "FAIL: the Windows example's WAV differs from the renderer's" >&2
  exit 1
fi
echo "render_wav.exe under Wine wrote the renderer's bytes: $(sha256sum <"$work/windows.wav" | cut -c1-16)"
