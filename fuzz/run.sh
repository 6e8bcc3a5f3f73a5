#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) and runs each one
# for SECONDS (default 60), seeded with pages of the corpus files cut at run time.
#   ./fuzz/run.sh [SECONDS] [TARGET...]
# Inputs that crash a target are kept in build-fuzz/crashes/; the inputs each target
# found interesting grow build-fuzz/found/<target>/ from run to run. Exit 1 when a
# target failed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true

# clang and its fuzzer runtime are Debian packages; installed when missing.
need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 &&
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/x86_64-*/libclang_rt.fuzzer.a >/dev/null 2>&1; then
  need+=(libclang-rt-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  if ! $SUDO apt-get install -y -qq "${need[@]}"; then
    # Older releases name the runtime after the compiler's version.
    v="$(clang++ --version 2>/dev/null | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -1)"
    $SUDO apt-get install -y -qq clang "libclang-rt-${v:-14}-dev"
  fi
fi

build="$here/build-fuzz"
# Optimised (with debug information): many more inputs per second than a Debug build.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLX_FUZZ=ON -DTLX_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

corpus="${CORPUS_DIR:-$here/../shared/corpus}/files"
rm -rf "$build/seeds"
"$build/fuzz/fuzz_seeds" "$corpus" "$build/seeds"
mkdir -p "$build/crashes" "$build/work"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do
    name="$(basename "$t")"
    [ "$name" = fuzz_seeds ] && continue
    targets+=("${name#fuzz_}")
  done
fi

failed=0
for name in "${targets[@]}"; do
  mkdir -p "$build/found/$name" "$build/seeds/$name"
  echo "== fuzz_$name for ${seconds}s"
  # The log and temporary files of the library go to a folder of the run's own.
  if ! BRELLOWAYTMP="$build/work" TMPDIR="$build/work" \
       ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=400000 -timeout=20 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
       "$build/found/$name" "$build/seeds/$name" >"$build/fuzz_$name.log" 2>&1; then
    echo "fuzz_$name FAILED: see $build/fuzz_$name.log and $build/crashes/" >&2
    tail -40 "$build/fuzz_$name.log" >&2
    failed=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/fuzz_$name.log" | tail -2
  fi
done
exit $failed
