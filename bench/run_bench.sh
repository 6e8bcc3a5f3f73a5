#!/usr/bin/env bash
# Recovery benchmark: builds mdfrecover and the benchmark in Release, then recovers a
# large file made from the Northwind sample by repeating its data pages; with --text its
# text/image pages are repeated as well (the large-value benchmark).
#   ./bench/run_bench.sh [--text] [--no-fields] [SIZE_GIB] [SOURCE]   (temporary files go to $TMPDIR, default /tmp)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-release}"
mode=()
while [ "${1:-}" = "--text" ] || [ "${1:-}" = "--no-fields" ]; do
  mode+=("$1")
  shift
done
size="${1:-2}"
source="${2:-$here/../shared/corpus/files/ahaoouba__sqldata__Data__northwnd.mdf}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTLX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target mdfrecover bench_recovery >/dev/null
exec "$build/bench/bench_recovery" --size-gib "$size" --source "$source" --mdfrecover "$build/mdfrecover" ${mode[@]+"${mode[@]}"}
