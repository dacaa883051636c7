#!/bin/sh
# Builds one libFuzzer target with clang (address and undefined-behaviour
# sanitizers) and runs it for a bounded time from its seed corpus.
# usage: run_fuzz.sh CLANGXX NAME SOURCE_DIR WORK_DIR SECONDS SOURCE...
set -eu
clangxx=$1 name=$2 src=$3 work=$4 seconds=$5
shift 5
mkdir -p "$work/$name.corpus"
"$clangxx" -std=c++20 -g -O1 -Wall -Wextra -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$@" -o "$work/$name"
# New inputs go to the work corpus; the committed seeds are only read.
exec "$work/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/$name-" \
  "$work/$name.corpus" "$src/tests/fuzz/$name"
