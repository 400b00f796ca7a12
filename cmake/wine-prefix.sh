#!/usr/bin/env bash
# Creates the Wine prefix of the test run once and keeps it for later runs.
# A crash must never start a debugger, so AeDebug's Debugger is emptied.
# Files after the prefix (doubles of system libraries that Wine lacks) are
# copied into its system folder on every run, so a rebuilt double is used.
set -e
prefix=$1
shift
install_system_files() {
    local f
    for f in "$@"; do cp -f "$f" "$prefix/drive_c/windows/system32/"; done
}
if [ -f "$prefix/.ready" ]; then
    install_system_files "$@"
    exit 0
fi
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
install_system_files "$@"
touch "$prefix/.ready"
