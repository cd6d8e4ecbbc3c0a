#!/usr/bin/env bash
# Creates the test prefix once (about ten seconds): crash dialogs off, usage
# statistics switched off, Windows 10 reported. Later calls return at once.
set -euo pipefail
PREFIX=${1:?prefix}
WINE64=${GALLOWMERE_WINE64:-/usr/lib/wine/wine64}
mkdir -p "$(dirname "$PREFIX")"
exec 9>"$PREFIX.lock"
flock 9
# A copy of a ready prefix (GALLOWMERE_PREFIX_TEMPLATE, made here first when
# it is not) takes a second where making one takes ten, for the Wine sessions
# of a test run's own tests. Wine's libraries, which no program writes, are
# linked rather than copied (hundreds of megabytes a prefix); a copy made under
# another Wine, whose first start would rewrite them in place, is made anew.
template=${GALLOWMERE_PREFIX_TEMPLATE:-}
[ "$template" != "$PREFIX" ] || template=""
wine_version=$("$WINE64" --version 2>/dev/null || echo unknown)
if [ -f "$PREFIX/.gallowmere-ready-2" ]; then
  [ -f "$PREFIX/.gallowmere-copy" ] || exit 0
  [ "$(cat "$PREFIX/.gallowmere-copy")" != "$wine_version" ] || exit 0
fi
rm -rf "$PREFIX"
copy_prefix() {
  mkdir -p "$2"
  local entry
  for entry in "$1"/* "$1"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case ${entry#"$template"/} in
      drive_c | drive_c/windows) copy_prefix "$entry" "$2/${entry##*/}" ;;
      drive_c/windows/system32 | drive_c/windows/syswow64) cp -al "$entry" "$2/" || cp -a "$entry" "$2/" ;;
      .gallowmere-ready-2) ;;
      *) cp -a "$entry" "$2/" ;;
    esac
  done
}
if [ -n "$template" ]; then
  GALLOWMERE_PREFIX_TEMPLATE="" bash "$0" "$template" 9>&-
  copy_prefix "$template" "$PREFIX"
  echo "$wine_version" >"$PREFIX/.gallowmere-copy"
  touch "$PREFIX/.gallowmere-ready-2"
  exit 0
fi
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
