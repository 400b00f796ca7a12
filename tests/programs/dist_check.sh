#!/usr/bin/env bash
# The binaries as a user receives them: in the dist folder, stripped (no debug
# sections, no symbol table, under 4 MiB), each naming a debug file that lies
# beside it and belongs to it, and an address of the shipped service read
# through the shipped binary names its function and source line.
# Usage: dist_check.sh <dist folder> <objdump> <addr2line> <nm>
set -euo pipefail
# A step that fails ends the check: say which one.
trap 'echo "FAIL: line $LINENO: [$BASH_COMMAND] ended with $?"' ERR
dist=$1 objdump=$2 addr2line=$3 nm=$4
limit=$((4 * 1024 * 1024))

fail() { echo "FAIL: $*"; exit 1; }

for name in ZorvoToolsSvc.exe CInterop.ZorvoPlatformConverter.dll ZorvoSysStubs.dll ZorvoDumpKeeper.exe; do
    file=$dist/$name
    [ -f "$file" ] || fail "$name is not in $dist"
    [ -f "$file.debug" ] || fail "$name.debug is not beside $name"
    size=$(stat -c %s "$file")
    [ "$size" -lt "$limit" ] || fail "$name has $size bytes"
    sections=$("$objdump" -h "$file")
    if grep -q ' \.debug_' <<<"$sections"; then fail "$name carries debug sections"; fi
    grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$name names no debug file"
    link=$("$objdump" -s -j .gnu_debuglink "$file" | sed -n 's/^ [0-9a-f]\+ .\{35\}  \(.*\)$/\1/p' | tr -d '\n')
    [[ $link == "$name.debug"* ]] || fail "$name names '$link' as its debug file"
    if [ -n "$("$nm" "$file" 2>/dev/null)" ]; then fail "$name keeps its symbol table"; fi
    grep -q ' \.debug_info ' <<<"$("$objdump" -h "$file.debug")" || fail "$name.debug holds no debug information"
    echo "ok: $name ($size bytes), $name.debug"
done

# The debug file is found through the shipped binary's link (the CRC must match).
address=$("$nm" "$dist/ZorvoToolsSvc.exe.debug" | awk '$2 == "T" && $3 == "wmain" { print $1 }')
[ -n "$address" ] || fail "wmain is not in ZorvoToolsSvc.exe.debug"
where=$("$addr2line" -f -e "$dist/ZorvoToolsSvc.exe" "0x$address")
echo "$where"
[ "$(head -n 1 <<<"$where")" = wmain ] || fail "0x$address is not named wmain through the shipped binary"
[[ $(tail -n 1 <<<"$where") == *toolssvc/main.cpp:* ]] || fail "0x$address has no source line"
echo "PASS: the shipped binaries are stripped and their debug files are found"
