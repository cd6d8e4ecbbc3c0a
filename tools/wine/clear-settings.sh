#!/usr/bin/env bash
# Removes from the session's prefix the settings of ours that a test program
# leaves behind when it is killed before its clean-up (a timeout, a crash): a
# log folder or a library switched off there would steer every later run of
# the programs. CTest runs it before the test programs (a fixture).
#
# The vendor key goes whole, with any usage-statistics identity a run left,
# and comes back holding only the switch that keeps usage statistics off, as
# make-prefix.sh set it: programs under test run with statistics off unless a
# test switches them on.
set -euo pipefail
: "${GALLOWMERE_WINE64:?run inside tools/wine/wine-session.sh}"
# In the prefix, not the temporary folder: a run killed meanwhile (CTest's,
# past its time limit) leaves the file there.
file=$(mktemp "${WINEPREFIX:?}/clear-settings.XXXXXX.reg")
trap 'rm -f "$file"' EXIT
cat >"$file" <<'REG'
REGEDIT4

[-HKEY_LOCAL_MACHINE\Software\Quorvatek]
[HKEY_LOCAL_MACHINE\Software\Quorvatek]
"DisableAnalytics"="1"
[-HKEY_CURRENT_USER\Software\Quorvatek]
[-HKEY_CURRENT_USER\Software\Wine\AppDefaults\Gallowmere.exe\DllOverrides]
[-HKEY_CURRENT_USER\Software\Wine\AppDefaults\Gallowmere.scr\DllOverrides]
REG
"$GALLOWMERE_WINE64" regedit /s "Z:${file//\//\\}"
