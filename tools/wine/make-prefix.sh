#!/usr/bin/env bash
# Creates the test prefix once (about ten seconds): crash dialogs off, usage
# statistics switched off, Windows 10 reported. Later calls return at once.
set -euo pipefail
PREFIX=${1:?prefix}
WINE64=${GALLOWMERE_WINE64:-/usr/lib/wine/wine64}
mkdir -p "$(dirname "$PREFIX")"
exec 9>"$PREFIX.lock"
flock 9
[ -f "$PREFIX/.gallowmere-ready-2" ] && exit 0
rm -rf "$PREFIX"
# The lock stays with this script: Wine's programs would inherit it, and the
# server and the programs it keeps running (services, explorer, winedevice)
# would hold it open for as long as they run.
in_prefix() { WINEPREFIX=$PREFIX "$@" 9>&-; }
in_prefix "$WINE64" wineboot -i >/dev/null 2>&1
reg() { in_prefix "$WINE64" reg "$@" >/dev/null 2>&1; }
reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
# No post-mortem debugger: it would hold a crashed test until CTest's timeout
# and then report the crash as exit code 0. Without one the crash is a
# non-zero exit at once.
reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d "" /f
reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f
reg add 'HKLM\Software\Quorvatek' /v DisableAnalytics /t REG_SZ /d 1 /f
reg add 'HKLM\Software\Quorvatek' /v DisableAnalytics /t REG_SZ /d 1 /f /reg:64
in_prefix "$WINE64" winecfg /v win10 >/dev/null 2>&1 || true
in_prefix "${GALLOWMERE_WINESERVER:-/usr/lib/wine/wineserver}" -w
touch "$PREFIX/.gallowmere-ready-2"
