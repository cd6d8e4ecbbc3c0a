#!/usr/bin/env bash
# The keeper of a Wine session (see session-end.sh), which the session starts
# as it begins:
#
#   tools/wine/session-keeper.sh STATE_FILE PID START
#
# It waits for the session's process (PID, started at START) to go. A
# session that ended what it started has removed its state file by then;
# for one that was killed, the keeper ends what the file names: the Wine
# server and every program of the session, the sound server, Xvfb, and their
# files.
set -uo pipefail
state=$1 session=$2 start=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=session-sound.sh
source "$here/session-sound.sh"
# shellcheck source=session-end.sh
source "$here/session-end.sh"

while process_runs "$session" "$start"; do sleep 0.5; done
[ -f "$state" ] || exit 0
# shellcheck source=/dev/null
source "$state"
session_state=$state
export WINEPREFIX
end_session kept
