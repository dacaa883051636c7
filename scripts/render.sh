#!/bin/sh
# Builds the renderer and renders one pass of the carried song to
# build/song.wav. Further options go to vornadel-render, e.g.
#   scripts/render.sh --seconds 30 --solo 4,5
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -f build/build.ninja ] && [ ! -f build/Makefile ]; then
  cmake -S . -B build -G Ninja -DVORNADEL_BENCH=OFF
fi
cmake --build build -j2 --target vornadel-render
exec build/vornadel-render -o build/song.wav "$@"
