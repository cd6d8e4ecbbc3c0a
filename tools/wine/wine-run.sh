#!/usr/bin/env bash
# CMake's cross-compiling emulator: runs one Windows program under Wine.
# Inside a session (tools/wine/wine-session.sh) it just starts the program;
# outside one it opens a session for the build tree that holds the program.
set -euo pipefail
if [ -n "${GALLOWMERE_WINE_SESSION:-}" ]; then
  # A TZ set after the session began is checked here.
  source "$(dirname "$0")/windows-zone.sh"
  windows_zone_only
  exec "$GALLOWMERE_WINE64" "$@"
fi
dir=$(cd "$(dirname "$1")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ -f "$dir/CMakeCache.txt" ] || { echo "wine-run: $1 is not inside a build tree" >&2; exit 2; }
exec "$(dirname "$0")/wine-session.sh" "$dir" -- "$0" "$@"
