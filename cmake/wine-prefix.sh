#!/usr/bin/env bash
# Creates the Wine prefix of the test run once and keeps it for later runs.
# A crash must never start a debugger, so AeDebug's Debugger is emptied.
set -e
prefix=$1
[ -f "$prefix/.ready" ] && exit 0
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
touch "$prefix/.ready"
