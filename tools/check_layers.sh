#!/usr/bin/env bash
# Fails when a file includes a header of a folder above its own. Each folder may use
# itself and the folders listed for it (the whole set below it, not only the next
# layer); the order is the one docs/ARCHITECTURE.md draws.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]="platform"
  [support]="support platform"
  [format]="format support platform"
  [model]="model format support platform"
  [rows]="rows format model support platform"
  [catalog]="catalog format model support platform"
  [reader]="reader catalog rows format model support platform"
  [tsql]="tsql model format support platform"
  [output]="output model format support platform"
  [export]="export tsql output model format support platform"
  [generate]="generate reader catalog rows tsql output export format model support platform"
  [backup]="backup format support platform"
  [recovery]="recovery generate reader catalog rows tsql output export backup format model support platform"
  [api]="api recovery generate reader catalog rows tsql output export backup format model support platform"
  [cli]="cli api recovery generate reader catalog rows tsql output export backup format model support platform"
  [tools/pagebuilder]="tools/pagebuilder format model support platform"
  [tools/demodb]="tools/demodb tools/pagebuilder format model support platform"
)

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r inc; do
      # The folder of an include is its path without the file name.
      target="${inc%/*}"
      [ "$target" = "$inc" ] && continue          # a system or same-folder header
      ok=0
      for a in ${allowed[$folder]}; do
        if [ "$target" = "$a" ]; then ok=1; break; fi
      done
      if [ $ok -eq 0 ]; then
        echo "$file includes \"$inc\": $target is not below $folder" >&2
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
done

# Nothing that ships may compile or include the test tree.
if grep -rn --include=CMakeLists.txt 'tests/' platform support format model rows catalog reader tsql output export generate backup recovery api cli tools 2>/dev/null; then
  echo "a shipped target names a file under tests/" >&2
  bad=1
fi
if [ $bad -ne 0 ]; then exit 1; fi
echo "every include points to the same folder or one below it"
