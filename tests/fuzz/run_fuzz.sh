#!/bin/sh
# Builds one libFuzzer target with clang (address and undefined-behaviour
# sanitizers) and runs it for a bounded time from its seed corpus. A
# dictionary NAME.dict beside the seeds is used when there is one; FUZZ_OPTIONS
# adds or overrides libFuzzer options (later ones win), and FUZZ_SEEDS names
# more folders of seeds (read recursively), such as music/ with the song.
# usage: run_fuzz.sh CLANGXX NAME SOURCE_DIR WORK_DIR SECONDS SOURCE_OR_LIBRARY...
set -eu
clangxx=$1 name=$2 src=$3 work=$4 seconds=$5
shift 5
mkdir -p "$work/$name.corpus"
"$clangxx" -std=c++20 -g -O1 -Wall -Wextra -ffp-contract=off -msse2 -mfpmath=sse \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$@" -o "$work/$name"
dict=
if [ -f "$src/tests/fuzz/$name.dict" ]; then
  dict="-dict=$src/tests/fuzz/$name.dict"
fi
seeds=${FUZZ_SEEDS:-}
if [ -d "$src/tests/fuzz/$name" ]; then
  seeds="$src/tests/fuzz/$name $seeds"
fi
# Leaks of system libraries that are known and not ours are listed there.
export LSAN_OPTIONS="suppressions=$src/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# New inputs go to the work corpus; the seeds are only read.
# shellcheck disable=SC2086
exec "$work/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/$name-" $dict ${FUZZ_OPTIONS:-} \
  "$work/$name.corpus" $seeds
