#!/usr/bin/env bash
# Recovery benchmark: builds mdfrecover and the benchmark in Release, then recovers a
# large file made from the Northwind sample by repeating its data pages; with --text its
# text/image pages are repeated as well (the large-value benchmark). With --backup it builds
# a large backup from a real one and times the backup reader's scan and image building.
#   ./bench/run_bench.sh [--text] [--no-fields] [SIZE_GIB] [SOURCE]   (temporary files go to $TMPDIR, default /tmp)
#   ./bench/run_bench.sh --backup [SIZE_GIB] [SOURCE_BAK]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-release}"
if [ "${1:-}" = "--backup" ]; then
  shift
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTLX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bench_backup >/dev/null
  exec "$build/bench/bench_backup" --size-gib "${1:-1}" \
    ${2:+--source "$2"}
fi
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
