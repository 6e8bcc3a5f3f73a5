#!/usr/bin/env bash
# The Windows suite: the same sources built with MinGW-w64
#  - for 32-bit Windows (the product: tlxdll.dll and mdfrecover.exe): the DLL's export table
#    must hold exactly the eight entry points, and it must need no MinGW runtime DLL;
#  - for 64-bit Windows, run under 64-bit Wine (this machine cannot execute 32-bit
#    programs): the test programs that need no POSIX stand-in, and a C host that loads
#    tlxdll.dll as a graphical host does and recovers corpus files of 2000, 2005 and 2008
#    (data files and a backup),
#    whose scripts must equal, byte for byte, those of the Linux build
#    (tests/recovery/corpus_outputs.tsv); a registry setting made with "wine reg add" and a
#    companion library beside the DLL must take effect.
# Installs the toolchains and Wine (Debian packages) when they are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$here/../shared/corpus"

need=()
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
"$here/scripts/build.sh"
jobs="$(nproc)"
fail=0
report() { echo "windows suite: $*"; }

# ---- 32-bit: the product -------------------------------------------------------------------
b32="$here/build-win32"
cmake -S "$here" -B "$b32" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTLX_TESTS=OFF >/dev/null
build() {  # a failed build shows its last lines
  local log="$1/build.log"; shift
  cmake --build "$@" >"$log" 2>&1 || { grep -E "error|Error" "$log" | head -40; report "FAIL build"; exit 1; }
}
build "$b32" "$b32" -j"$jobs" --target tlxdll mdfrecover
dump="$(i686-w64-mingw32-objdump -p "$b32/tlxdll.dll")"
exports="$(printf '%s\n' "$dump" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF; next} t && NF==0 {t=0}' | LC_ALL=C sort | tr '\n' ' ')"
expected="DllVersion FileRecover GetDllVersion IsAboveLimit LoadZEduv SetBreakFlag SetLogDest isEnvReady "
if [ "$exports" = "$expected" ]; then report "32-bit exports: $exports"
else report "FAIL 32-bit exports are [$exports], expected [$expected]"; fail=1; fi
imports="$(i686-w64-mingw32-objdump -p "$b32/tlxdll.dll" "$b32/mdfrecover.exe" | grep "DLL Name" || true)"
if printf '%s\n' "$imports" | grep -iE "(libstdc|libgcc|libwinpthread)"; then
  report "FAIL the 32-bit build needs a MinGW runtime DLL"; fail=1
fi
case "$(i686-w64-mingw32-objdump -f "$b32/tlxdll.dll")" in
  *pei-i386*) ;;
  *) report "FAIL tlxdll.dll is not 32-bit"; fail=1 ;;
esac

# ---- 64-bit under Wine ----------------------------------------------------------------------
b64="$here/build-win64"
# Without optimisation: the suite compiles far more than it runs.
cmake -S "$here" -B "$b64" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DTLX_TESTS=ON >/dev/null
programs="$(sed -n 's/^set(TLX_WINDOWS_TEST_PROGRAMS \(.*\)$/\1/p; s/^    \(test_.*\) CACHE STRING.*$/\1/p' "$here/CMakeLists.txt" | tr '\n' ' ')"
# shellcheck disable=SC2086
build "$b64" "$b64" -j"$jobs" --target tlxdll mdfrecover tlx_test_host tlx_test_zeduv $programs

export WINEDEBUG=-all WINEPREFIX="$b64/wineprefix"
wine=/usr/lib/wine/wine64
"$wine" wineboot -i >/dev/null 2>&1 || true
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Test programs. The peer-dump comparisons read .gz files through gzip, which Windows lacks.
for p in $programs; do
  if (cd "$b64/tests" && timeout 900 "$wine" "./$p.exe" --gtest_brief=1 \
        --gtest_filter='-*IndependentParser*:*PeerValues*' >"$work/$p.log" 2>&1); then
    report "$p passed"
  else
    report "FAIL $p"; tail -30 "$work/$p.log"; fail=1
  fi
done

# The host recovers corpus files through the DLL; every script equals the Linux build's.
listing="$here/tests/recovery/corpus_outputs.tsv"
host_files=(ahaoouba__sqldata__Data__northwnd.mdf
            Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf
            itsligo__sampledbs__northwnd.mdf itsligo__sampledbs__pubs.mdf
            2692667768__fifth__Northwind.bak)
dll="$work/dll"
mkdir -p "$dll"
cp "$b64/tlxdll.dll" "$dll/"
n=0
for f in "${host_files[@]}"; do
  # Short folder names: the ANSI file calls stop at 260 characters.
  n=$((n + 1))
  out="$work/out$n"
  mkdir -p "$out"
  want_exit="$(awk -F'\t' -v f="$f" '$1==f && $2=="exit" {print $3}' "$listing")"
  want_result=0; [ "$want_exit" != 0 ] && want_result="-$want_exit"
  if ! "$wine" "$b64/tests/host.exe" "$dll" "$corpus/files/$f" "$out" "$want_result" >"$work/host.log" 2>&1; then
    report "FAIL host on $f"; tail -5 "$work/host.log"; fail=1; continue
  fi
  got="$(cd "$out" && find . -type f ! -name '*.log' | sort | while IFS= read -r p; do
           rel="$(printf '%s' "${p#./}" | sed -E 's/^(Recovered .*) [0-9]{1,2}-[A-Za-z]{3}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2}/\1/')"
           printf '%s\t%s\t%s\n' "$f" "$rel" "$(sha256sum "$p" | cut -d' ' -f1)"
         done)"
  want="$(awk -F'\t' -v f="$f" '$1==f && $2!="exit"' "$listing" | sort)"
  if [ "$got" = "$(printf '%s\n' "$want" | sort)" ] && [ -n "$want" ]; then
    report "host on $f: $(printf '%s\n' "$got" | wc -l) files equal the Linux build's"
  else
    report "FAIL host on $f: outputs differ from the Linux build"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | head -20
    fail=1
  fi
done

# A registry setting made the Windows way: MaxLines cuts the data scripts shorter.
f=itsligo__sampledbs__northwnd.mdf
key='HKCU\Software\Quorvale\Talmerix'
"$wine" reg add "$key" /v MaxLines /t REG_DWORD /d 100 /f >/dev/null 2>&1
out="$work/reg"
mkdir -p "$out"
"$wine" "$b64/tests/host.exe" "$dll" "$corpus/files/$f" "$out" 0 >/dev/null 2>&1 || true
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
with_setting="$(find "$out" -name 'data*.sql' | wc -l)"
default="$(awk -F'\t' -v f="$f" '$1==f && $2 ~ /\/data[0-9]+\.sql$/' "$listing" | wc -l)"
if [ "$with_setting" -gt "$default" ]; then report "registry MaxLines=100: $with_setting data scripts (default $default)"
else report "FAIL registry MaxLines not honoured ($with_setting data scripts, default $default)"; fail=1; fi

# A companion library beside the DLL replaces the progress texts.
cp "$b64/tests/companion/zeduv.dll" "$dll/"
out="$work/companion"
mkdir -p "$out"
if "$wine" "$b64/tests/host.exe" "$dll" "$corpus/files/$f" "$out" 0 "Tabellenzeilen" >"$work/companion.log" 2>&1; then
  report "companion library texts reached the host"
else
  report "FAIL companion library texts"; tail -5 "$work/companion.log"; fail=1
fi

exit "$fail"
