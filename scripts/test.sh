#!/usr/bin/env bash
# The test command. Cross-builds the Windows tree (build/windows), builds the
# native tree (build/native), the renderer with clang (build/clang), a
# sanitizer tree (build/sanitize), a ThreadSanitizer tree (build/tsan) and the
# 64-bit ARM cross build (build/aarch64),
# runs the sanitizer build's unit tests, the threaded tests under
# ThreadSanitizer and every native test (the Wine comparison runs the Windows
# programs, the clang comparison the clang renderer, the label "other" the
# ARM programs under qemu), and ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
jobs=2
passed=0
failed=0

finish() {
  echo "$passed passed, $failed failed"
  if [[ $failed -ne 0 ]]; then
    exit 1
  fi
  exit 0
}

# A build step that fails counts as one failure and lets the run go on: the
# builds for other processors, whose tests then fail in the native ctest.
should() {
  local what=$1
  shift
  echo "== $what"
  if ! "$@"; then
    echo "FAILED: $what"
    failed=$((failed + 1))
    return 1
  fi
}

# A build step that fails counts as one failure and ends the run.
must() {
  should "$@" || finish
}

# Runs ctest in a build folder and adds its counts; a run that gives no
# summary counts as one failure.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  echo "== ctest in $dir $*"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local summary
  summary=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  rm -f "$log"
  if [[ -z $summary ]]; then
    echo "FAILED: no test summary from $dir"
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(awk '{print $1}' <<<"$summary")
  total=$(awk '{print $NF}' <<<"$summary")
  if [[ $total -eq 0 ]]; then
    echo "FAILED: no tests in $dir"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# shellcheck source=scripts/setup.sh
must "package setup" source scripts/setup.sh

must "configure Windows cross build" \
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
must "Windows cross build" cmake --build build/windows -j"$jobs"

# A second compiler for the same sources: its renderer must give the same PCM.
must "configure clang build" \
  cmake -S . -B build/clang -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVORNADEL_TESTS=OFF -DVORNADEL_BENCH=OFF
must "clang build" cmake --build build/clang -j"$jobs" --target vornadel-render

# Another processor: the same sound on 64-bit ARM.
should "configure 64-bit ARM build" \
  cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVORNADEL_BENCH=OFF
should "64-bit ARM build" cmake --build build/aarch64 -j"$jobs" --target vornadel-render vornadel_cross_tests detcheck

# And WebAssembly, run under Node.js.
should "configure WebAssembly build" \
  cmake -S . -B build/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-emscripten.cmake \
  -DVORNADEL_TESTS=OFF -DVORNADEL_BENCH=OFF
should "WebAssembly build" cmake --build build/wasm -j"$jobs" --target vornadel-render
# The web page on that build (build/web), tested in headless Chromium.
should "web page" bash scripts/web.sh --build

must "configure native build" \
  cmake -S . -B build/native -G Ninja -DVORNADEL_WINDOWS_DIR="$root/build/windows" \
  -DVORNADEL_CLANG_DIR="$root/build/clang" -DVORNADEL_AARCH64_DIR="$root/build/aarch64" \
  -DVORNADEL_WASM_DIR="$root/build/wasm" -DVORNADEL_WEB_DIR="$root/build/web" -DVORNADEL_WEB_FIREFOX=ON
must "native build" cmake --build build/native -j"$jobs"

must "configure sanitizer build" \
  cmake -S . -B build/sanitize -G Ninja -DVORNADEL_SANITIZE=ON -DVORNADEL_BENCH=OFF
must "sanitizer build" cmake --build build/sanitize -j"$jobs" --target vornadel_unit_tests vornadel_thread_tests \
  vornadel_lv2_instance_test vornadel_library_tests

# The tests that run threads against each other, under ThreadSanitizer: any
# report fails the test (the sanitizer's exit code).
must "configure thread sanitizer build" \
  cmake -S . -B build/tsan -G Ninja -DVORNADEL_SANITIZE=thread -DVORNADEL_BENCH=OFF
must "thread sanitizer build" cmake --build build/tsan -j"$jobs" --target vornadel_threads

run_ctest build/sanitize -L unit
run_ctest build/tsan -L threads
run_ctest build/native
finish
