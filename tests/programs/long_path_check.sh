#!/usr/bin/env bash
# A program started from a folder whose path is longer than MAX_PATH reports
# its whole path. Wine's CreateProcessW refuses such paths, so the program is
# started from here, through the Wine loader.
# Usage: long_path_check.sh <wine-run.sh> <system_probe.exe> <scratch folder>
set -euo pipefail
# A step that fails ends the check: say which one.
trap 'echo "FAIL: line $LINENO: [$BASH_COMMAND] ended with $?"' ERR
run=$1 probe=$2 scratch=$3

segment() { printf "%${2}s" '' | tr ' ' "$1"; }
rm -rf "$scratch"
deep=$scratch
for letter in a b c d e; do deep=$deep/$(segment "$letter" 60); done
mkdir -p "$deep"
trap 'rm -rf "$scratch"' EXIT
cp "$probe" "$deep/system_probe.exe"

# Wine's drive Z: is the Unix root.
expected="Z:${deep//\//\\}\\system_probe.exe"
output=$("$run" "$deep/system_probe.exe" path | tr -d '\r')
echo "$output"
[ ${#expected} -gt 260 ] || { echo "FAIL: the test path is only ${#expected} characters"; exit 1; }
for name in executable module; do
    grep -qxF "$name=$expected" <<<"$output" || { echo "FAIL: $name is not $expected"; exit 1; }
done
grep -qx 'handle-matches=1' <<<"$output" || { echo "FAIL: module handle"; exit 1; }
echo "PASS: ${#expected} characters reported whole"
