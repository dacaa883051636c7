#!/bin/sh
# Compiles the core library once for the fuzz targets that run the Player or
# the synthesizer: clang with libFuzzer's instrumentation and the address and
# undefined-behaviour sanitizers, two compilers at a time, into one archive.
# usage: build_core.sh CLANGXX SOURCE_DIR WORK_DIR SOURCE...
set -eu
clangxx=$1 src=$2 work=$3
shift 3
mkdir -p "$work/core"
rm -f "$work"/core/*.o "$work/libfuzzcore.a"
printf '%s\n' "$@" | xargs -P 2 -I SOURCE sh -c '
  object="$1/core/$(echo "$2" | tr / _).o"
  exec "$0" -std=c++20 -g -O1 -ffp-contract=off -msse2 -mfpmath=sse \
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
    -I"$3" -c "$2" -o "$object"' "$clangxx" "$work" SOURCE "$src"
ar rcs "$work/libfuzzcore.a" "$work"/core/*.o
