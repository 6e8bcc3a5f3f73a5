#!/usr/bin/env bash
# Recovers every file of the corpus with the given mdfrecover and lists what it wrote:
# one line per output file (corpus file, path inside the output folder with the time
# stamp taken out, SHA-256) and one line per run with its exit status. Two builds write
# the same outputs exactly when their listings are equal, so a change that must not
# alter any script is checked by comparing against the listing kept in the tree.
#
#   tools/corpus_outputs.sh MDFRECOVER LISTING            write the listing
#   tools/corpus_outputs.sh --check MDFRECOVER LISTING    compare with it (exit 1 on a difference)
#
# CORPUS_DIR overrides the corpus folder (default ../shared/corpus beside the tree).
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--check] MDFRECOVER LISTING" >&2
  exit 64
fi
tool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
listing="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${CORPUS_DIR:-$here/../shared/corpus}"
if [ ! -d "$corpus/files" ]; then
  echo "$0: no corpus at $corpus" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# No setting of the user's may change what is written.
mkdir -p "$work/config" "$work/tmp"
export XDG_CONFIG_HOME="$work/config"
export BRELLOWAYTMP="$work/tmp"
unset TLX_REGISTRY_FILE TLX_COMPANION_DIR TLX_ANSI_CODEPAGE

result="$work/listing"
: >"$result"
while IFS= read -r -d '' src; do
  name="$(basename "$src")"
  out="$work/out/$name"
  mkdir -p "$out"
  set +e
  "$tool" "$src" "$out" >/dev/null 2>&1
  status=$?
  set -e
  printf '%s\texit\t%s\n' "$name" "$status" >>"$result"
  # "Recovered <file> dd-Mon-yy hh.mm.ss" -> "Recovered <file>"
  (cd "$out" && find . -type f -print0 | sort -z | while IFS= read -r -d '' f; do
     rel="$(printf '%s' "${f#./}" | sed -E 's/^(Recovered .*) [0-9]{1,2}-[A-Za-z]{3}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2}/\1/')"
     sum="$(sha256sum "$f" | cut -d' ' -f1)"
     printf '%s\t%s\t%s\n' "$name" "$rel" "$sum"
   done) >>"$result"
  rm -rf "$out"
done < <(find "$corpus/files" -maxdepth 1 -type f -print0 | sort -z)

if [ "$check" -eq 0 ]; then
  cp "$result" "$listing"
  echo "wrote $(wc -l <"$listing") lines to $listing"
  exit 0
fi
if diff -u "$listing" "$result"; then
  echo "outputs of $(grep -c $'\texit\t' "$result") corpus files equal the listing"
  exit 0
fi
echo "$0: the outputs differ from $listing (lines above: - kept, + written now)" >&2
exit 1
