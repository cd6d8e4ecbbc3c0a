#!/usr/bin/env bash
# Removes from the session's prefix the settings of ours that a test program
# leaves behind when it is killed before its clean-up (a timeout, a crash): a
# log folder or a library switched off there would steer every later run of
# the programs. CTest runs it before the test programs (a fixture).
set -euo pipefail
: "${GALLOWMERE_WINE64:?run inside tools/wine/wine-session.sh}"
file=$(mktemp --suffix=.reg)
trap 'rm -f "$file"' EXIT
cat >"$file" <<'REG'
REGEDIT4

[-HKEY_LOCAL_MACHINE\Software\Quorvatek]
[-HKEY_CURRENT_USER\Software\Quorvatek]
[-HKEY_CURRENT_USER\Software\Wine\AppDefaults\Gallowmere.exe\DllOverrides]
[-HKEY_CURRENT_USER\Software\Wine\AppDefaults\Gallowmere.scr\DllOverrides]
REG
"$GALLOWMERE_WINE64" regedit /s "Z:${file//\//\\}"
