#!/usr/bin/env bash
# Installs the library from a build tree into a fresh prefix, builds
# examples/render_wav.c against the installed tree twice (pkg-config, and a
# CMake project with find_package(vornadel)), and checks that both write the
# bytes `vornadel-render --passes 1 -o` writes.
# Usage: install_example.sh SOURCE_DIR BUILD_DIR RENDERER WORK_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
renderer=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"
test -f "$prefix/include/vornadel.h"
test -f "$prefix/lib/libvornadel.a"
test -L "$prefix/lib/libvornadel.so"
test "$(readlink "$prefix/lib/libvornadel.so")" = libvornadel.so.0

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/render_wav_pc" "$source_dir/examples/render_wav.c" \
  $(pkg-config --cflags --libs vornadel) -Wl,-rpath,"$prefix/lib"

# find_package
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(render_wav C)
find_package(vornadel 0.1 REQUIRED)
add_executable(render_wav $source_dir/examples/render_wav.c)
target_link_libraries(render_wav PRIVATE vornadel::vornadel)
CMAKE
cmake -S "$work/project" -B "$work/project/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >"$work/project.log"
cmake --build "$work/project/build" >>"$work/project.log"

"$renderer" --passes 1 --threads 2 -o "$work/reference.wav" >/dev/null
"$work/render_wav_pc" "$work/pkg-config.wav"
"$work/project/build/render_wav" "$work/find_package.wav"
cmp "$work/reference.wav" "$work/pkg-config.wav"
cmp "$work/reference.wav" "$work/find_package.wav"
echo "both examples wrote the renderer's $(stat -c %s "$work/reference.wav") bytes"
