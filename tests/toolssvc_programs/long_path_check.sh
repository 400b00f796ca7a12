#!/usr/bin/env bash
# Runs the path probe from a folder whose Windows path is longer than MAX_PATH
# and checks that it reports that folder whole. Wine's CreateProcessW refuses
# such paths, so the probe is started from the Unix side, where the folder
# appears below drive Z:.
# Usage: long_path_check.sh <wine runner> <probe program> <scratch folder>
set -euo pipefail
runner=$1 probe=$2 scratch=$3

rm -rf "$scratch"
dir=$scratch
for level in a b c d e; do
    dir=$dir/$(printf "$level%.0s" $(seq 60))
done
mkdir -p "$dir"
cp "$probe" "$dir/toolssvc_path_probe.exe"
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && "$runner" "$dir/toolssvc_path_probe.exe" directory.txt)
expected="Z:${dir//\//\\}\\"
actual=$(iconv -f UTF-16LE -t UTF-8 <"$scratch/directory.txt")
if [ ${#expected} -le 260 ]; then
    echo "the test folder is too short: ${#expected} characters"
    exit 1
fi
if [ "$actual" != "$expected" ]; then
    echo "expected: $expected"
    echo "reported: $actual"
    exit 1
fi
echo "reported whole: ${#actual} characters"
