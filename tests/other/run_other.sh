#!/usr/bin/env bash
# Runs a build for another processor beside this one and compares: 64-bit
# ARM under qemu-aarch64 with the cross sysroot, WebAssembly under Node.js.
# Usage: run_other.sh aarch64|wasm BUILD_DIR CHECK [ARGS]
#   digest NATIVE_RENDER [LENGTH...]  the renderer's digest equals the native
#                                     one's (LENGTH: --passes 1, --seconds N)
#   tests                             the known values first, then the math
#                                     and lane tests (aarch64)
#   detcheck NATIVE_DETCHECK          the runtime math's digests equal the
#                                     native ones, line by line (aarch64)
set -uo pipefail
target=$1
dir=$2
check=$3
shift 3
case $target in
  aarch64) run=(qemu-aarch64 -L /usr/aarch64-linux-gnu) render=("${run[@]}" "$dir/vornadel-render") ;;
  wasm) run=(node) render=(node "$dir/vornadel-render.js") ;;
  *)
    echo "unknown target $target" >&2
    exit 2
    ;;
esac

case $check in
  digest)
    native=$1
    shift
    length=("$@")
    [[ ${#length[@]} -eq 0 ]] && length=(--passes 1)
    here=$("$native" "${length[@]}" --digest) || exit 1
    start=$(date +%s%N)
    # One thread: an emulator runs spinning workers slowly, and the threads
    # give the same PCM (proven natively).
    there=$("${render[@]}" "${length[@]}" --digest --threads 1) || {
      echo "FAIL: the $target renderer failed"
      exit 1
    }
    end=$(date +%s%N)
    echo "native $here, $target $there (${length[*]}: $(((end - start) / 1000000)) ms under ${run[0]})"
    if [[ $here != "$there" ]]; then
      echo "FAIL: $target renders other PCM than this processor"
      exit 1
    fi
    ;;
  tests)
    # A processor that computes the powers otherwise stops here, loudly.
    "${run[@]}" "$dir/vornadel_cross_tests" --gtest_filter='KnownValues.*' || exit 1
    "${run[@]}" "$dir/vornadel_cross_tests" --gtest_filter='-KnownValues.*' || exit 1
    ;;
  detcheck)
    diff <("$1" | grep -v '^53-bit') <("${run[@]}" "$dir/detcheck" | grep -v '^53-bit') || {
      echo "FAIL: the $target math digests differ from this processor's"
      exit 1
    }
    echo "ok: identical math digests"
    ;;
  *)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac
