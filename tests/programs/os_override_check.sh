#!/usr/bin/env bash
# The debug version override under HKLM\SOFTWARE\Zorvo replaces the real
# version. It runs in a copy of the test prefix: other test programs that read
# the version at the same time must keep seeing the real one.
# With the log program, the log header must show the override as well.
# Usage: os_override_check.sh <wine-run.sh> <wine prefix> <system_probe.exe> <scratch folder> [<log_probe.exe>]
set -euo pipefail
# A step that fails ends the check: say which one.
trap 'echo "FAIL: line $LINENO: [$BASH_COMMAND] ended with $?"' ERR
run=$1 prefix=$2 probe=$3 scratch=$4 log_probe=${5:-}

rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX=$scratch/prefix
cleanup() {
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
# The installed program files are shared through links: Wine never writes
# them. Everything else (registry, settings files) may be rewritten in place
# and gets a copy of its own. Suites running meanwhile create and delete files
# in the prefix's temporary folders: a file that goes while it is copied is
# not needed here.
cp -al "$prefix" "$WINEPREFIX" 2>/dev/null || true
find "$WINEPREFIX" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' -o -iname '*.drv' \
    -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' \) -print0 |
    while IFS= read -r -d '' file; do cp --remove-destination "$prefix/${file#"$WINEPREFIX"/}" "$file" 2>/dev/null || rm -f "$file"; done

output=$("$run" "$probe" os --override 10 17763 | tr -d '\r')
echo "$output"
expect() {
    grep -qxF "$1" <<<"$output" || { echo "FAIL: no line '$1'"; exit 1; }
}
expect 'version=10.0.17763'
expect 'service-pack=0.0'
expect 'text=Microsoft Windows 10 (1809, 64-bit) (10.0.17763)'
expect 'code=10060'
expect 'family=10000'
prefix_text='         | '
expect "log=$prefix_text[Debug] Windows version overriden"
expect "log=$prefix_text[Debug]     DebugWindowsVersion_Major   = 10"
expect "log=$prefix_text[Debug]     DebugWindowsVersion_Minor   = 0"
expect "log=$prefix_text[Debug]     DebugWindowsVersion_Build   = 17763"
expect "log=$prefix_text[Debug]     DebugWindowsVersion_MajorSp = 0"
expect "log=$prefix_text[Debug]     DebugWindowsVersion_MinorSp = 0"
if [ -n "$log_probe" ]; then
    "$run" "$log_probe" -log "Z:${scratch//\//\\}\\override.log" </dev/null >/dev/null 2>&1
    log=$(tr -d '\r' <"$scratch/override.log" | sed 's/^[^>]*> //')
    for line in "$prefix_text[Debug] Windows version overriden" \
        "$prefix_text  OS version: Microsoft Windows 10 (1809, 64-bit) (10.0.17763)"; do
        grep -qxF "$line" <<<"$log" || { echo "$log"; echo "FAIL: no log line '$line'"; exit 1; }
    done
fi
echo "PASS"
