#!/usr/bin/env bash
# A session opened on a build folder that does not exist yet (a fresh clone,
# before the first configure): the folder is made, the prefix goes into it and
# the command's exit code comes back.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/not-configured/x86_64

set +e
"$HERE/../wine-session.sh" "$build" -- bash -c '[ -f "$WINEPREFIX/.gallowmere-ready-2" ] && "$GALLOWMERE_WINE64" cmd.exe /c "exit 7"'
rc=$?
set -e
[ "$rc" = 7 ] || { echo "session-tests: the command's exit code was $rc, not 7" >&2; exit 1; }
[ -d "$build/wineprefix" ] || { echo "session-tests: no prefix in the new build folder" >&2; exit 1; }
echo "session-tests: passed"
