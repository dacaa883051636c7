#!/usr/bin/env bash
# Runs the Windows determinism check under Wine in a throw-away prefix and
# compares its output with the native build's, line by line.
# Usage: determinism_wine.sh <native detcheck> <detcheck.exe>
set -uo pipefail
native=$1
windows=$2
if [[ ! -f $windows ]]; then
  echo "missing Windows build: $windows" >&2
  exit 1
fi
# shellcheck source=tests/wine_run.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"

"$native" | tr -d '\r' >"$work/native.txt"
native_status=${PIPESTATUS[0]}
"$wine_cmd" "$windows" </dev/null 2>"$work/wine.err" | tr -d '\r' >"$work/windows.txt"
windows_status=${PIPESTATUS[0]}

echo "native (status $native_status):"
cat "$work/native.txt"
echo "windows under $wine_cmd (status $windows_status):"
cat "$work/windows.txt"
if [[ $windows_status -ne 0 ]]; then
  tail -20 "$work/wine.err" >&2
fi
if [[ $native_status -ne 0 || $windows_status -ne 0 ]]; then
  echo "FAIL: a determinism check failed"
  exit 1
fi
if ! diff "$work/native.txt" "$work/windows.txt"; then
  echo "FAIL: the Windows and Linux digests differ"
  exit 1
fi
echo "ok: identical digests"
