#!/usr/bin/env bash
# The process log of a program under Wine, checked from outside:
# - rotation: 4096-byte limit and 2 archives while 5000 numbered messages are
#   logged; the archives must pass gzip -t, and archives and log together hold
#   an unbroken run of messages ending with the last;
# - the header under Wine's win10 version (an AppDefaults key for a copy of
#   the program under a name of its own, so other programs keep Windows 7);
# - the header of a program in a folder whose path is longer than MAX_PATH.
# Usage: log_program_check.sh <wine-run.sh> <log_probe.exe> <scratch folder>
set -euo pipefail
# A step that fails ends the check: say which one.
trap 'echo "FAIL: line $LINENO: [$BASH_COMMAND] ended with $?"' ERR
run=$1 probe=$2 scratch=$3
app_key='HKCU\Software\Wine\AppDefaults\log_probe_win10.exe'

# Wine's own helpers (a console host) may outlive a program for a while; they
# must not hold CTest's pipes, so Wine's output goes to a file.
wine_output=$scratch.wine-output
rm -rf "$scratch" "$wine_output"
mkdir -p "$scratch"
cleanup() {
    "$run" reg delete "$app_key" /f </dev/null >/dev/null 2>&1 || true
    rm -rf "$scratch" "$wine_output"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$wine_output" 2>/dev/null; exit 1; }
wine_run() { "$run" "$@" </dev/null >>"$wine_output" 2>&1; }
# Wine's drive Z: is the Unix root.
wine_path() { local p=${1//\//\\}; echo "Z:$p"; }
log_lines() { tr -d '\r' <"$1" | sed 's/^[^>]*> //'; }

# Rotation.
rot=$scratch/rotation
mkdir -p "$rot"
wine_run "$probe" --limits 4096 2 --messages 5000 -log "$(wine_path "$rot/Svc.ZorvoTools.log")"
files=$(cd "$rot" && ls | sort | tr '\n' ' ')
[ "$files" = "Svc.ZorvoTools.1.log.gz Svc.ZorvoTools.2.log.gz Svc.ZorvoTools.log Svc.ZorvoTools.log.gz " ] ||
    fail "files after rotation: $files"
for archive in "$rot"/*.gz; do gzip -t "$archive" || fail "$archive is damaged"; done
numbers=$( (gzip -dc "$rot/Svc.ZorvoTools.2.log.gz" "$rot/Svc.ZorvoTools.1.log.gz" "$rot/Svc.ZorvoTools.log.gz";
    cat "$rot/Svc.ZorvoTools.log") | grep -o 'Message [0-9]* of 5000\.' | cut -d ' ' -f 2)
awk 'NR > 1 && $1 != prev + 1 { print "gap after " prev; bad = 1 } { prev = $1 }
     END { if (prev != 5000) { print "ends with " prev; bad = 1 } exit bad }' <<<"$numbers" ||
    fail "messages are not an unbroken run"
echo "rotation: $(wc -l <<<"$numbers") messages kept, $(head -n 1 <<<"$numbers") to 5000"
mapfile -t head_lines < <(log_lines "$rot/Svc.ZorvoTools.log" | head -n 4)
prefix='         | '
[ "${head_lines[0]}" = "${prefix}LOG: Resuming log session" ] || fail "log starts with '${head_lines[0]}'"
[ "${head_lines[1]}" = "${prefix}$(printf '=%.0s' {1..84})" ] || fail "no rule of 84: '${head_lines[1]}'"
[ "${head_lines[2]}" = "${prefix}{" ] || fail "no header after the rule: '${head_lines[2]}'"
[[ "${head_lines[3]}" == "${prefix}  Path to the executable module: "* ]] || fail "header line '${head_lines[3]}'"
log_lines "$rot/Svc.ZorvoTools.log" | grep -qxF "${prefix}}" || fail "header not closed"

expect_line() {
    log_lines "$1" | grep -qxF "$2" || { log_lines "$1"; fail "no line '$2' in $1"; }
}

# Windows 10 as Wine reports it for one program name.
wine_run reg add "$app_key" /v Version /t REG_SZ /d win10 /f
cp "$probe" "$scratch/log_probe_win10.exe"
wine_run "$scratch/log_probe_win10.exe" -log "$(wine_path "$scratch/win10.log")"
expect_line "$scratch/win10.log" "${prefix}  OS version: Microsoft Windows 10 (1903, 64-bit) (10.0.18362)"
expect_line "$scratch/win10.log" "${prefix}  Module architecture: 64-bit"
echo "win10: header names Windows 10 1903"

# The offset comes from the system's time zone, not from the C run-time's
# "%z" (which gives the zone's name). India has no daylight saving time.
TZ=Asia/Kolkata wine_run "$probe" -log "$(wine_path "$scratch/zone.log")"
log_lines "$scratch/zone.log" | grep -qE "^${prefix//|/\\|}  UTC Time: [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\. UTC offset: \+0530\.\$" ||
    { log_lines "$scratch/zone.log"; fail "no UTC line with offset +0530"; }
echo "time zone: offset +0530"

# A folder path longer than MAX_PATH. Wine's CreateProcessW refuses such
# paths, so the program is started from here, through the Wine loader.
segment() { printf "%${2}s" '' | tr ' ' "$1"; }
deep=$scratch
for letter in a b c d e; do deep=$deep/$(segment "$letter" 60); done
mkdir -p "$deep"
cp "$probe" "$deep/log_probe.exe"
expected="$(wine_path "$deep/log_probe.exe")"
[ ${#expected} -gt 260 ] || fail "the test path is only ${#expected} characters"
wine_run "$deep/log_probe.exe" -log "$(wine_path "$deep/deep.log")"
expect_line "$deep/deep.log" "${prefix}  Path to the executable module: $expected"
echo "long path: ${#expected} characters reported whole"
echo "PASS"
