#!/usr/bin/env bash
# Recovery benchmark: builds mdfrecover and the benchmark in Release, then recovers a
# large file made from the Northwind sample by repeating its data pages; with --text its
# text/image pages are repeated as well (the large-value benchmark). With --backup it builds
# a large backup from a real one (one catalog, the user tables' data pages repeated) and
# times the backup reader's scan and image building, with --recover the whole recovery.
#   ./bench/run_bench.sh [--text] [--no-fields] [--workers N] [SIZE_GIB] [SOURCE]   (temporary files go to $TMPDIR, default /tmp)
#   ./bench/run_bench.sh --backup [--recover [--workers N]] [SIZE_GIB] [SOURCE_BAK]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-release}"
if [ "${1:-}" = "--backup" ]; then
  shift
  bmode=()
  while [ "${1:-}" = "--recover" ] || [ "${1:-}" = "--workers" ]; do
    if [ "$1" = "--workers" ]; then bmode+=("$1" "$2"); shift; else bmode+=("$1"); fi
    shift
  done
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTLX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target mdfrecover bench_backup >/dev/null
  exec "$build/bench/bench_backup" --size-gib "${1:-1}" ${2:+--source "$2"} \
    --mdfrecover "$build/mdfrecover" ${bmode[@]+"${bmode[@]}"}
fi
mode=()
while [ "${1:-}" = "--text" ] || [ "${1:-}" = "--no-fields" ] || [ "${1:-}" = "--workers" ]; do
  if [ "$1" = "--workers" ]; then mode+=("$1" "$2"); shift; else mode+=("$1"); fi
  shift
done
size="${1:-2}"
source="${2:-$here/../shared/corpus/files/ahaoouba__sqldata__Data__northwnd.mdf}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTLX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target mdfrecover bench_recovery >/dev/null
exec "$build/bench/bench_recovery" --size-gib "$size" --source "$source" --mdfrecover "$build/mdfrecover" ${mode[@]+"${mode[@]}"}
