#!/usr/bin/env bash
# The keeper of a Wine session (see session-end.sh), which the session starts
# as it begins:
#
#   tools/wine/session-keeper.sh STATE_FILE PID START LOCK_FD
#
# It waits for the session's process (PID, started at START) to go. A
# session that ended what it started has removed its state file by then (and
# ends its keeper itself); for one that was killed, the keeper ends what the
# file names: the Wine server and every program of the session, the sound
# server, Xvfb, and their files. Until it ends it holds the lock of the
# session's prefix, which the session hands it as descriptor LOCK_FD, so that
# no next session of the prefix begins before that end is over.
set -uo pipefail
state=$1 session=$2 start=$3 lock=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=session-sound.sh
source "$here/session-sound.sh"
# shellcheck source=session-end.sh
source "$here/session-end.sh"

# The look's pause starts no process: a keeper ended during a look (the
# session's end ends it, end_session_keeper) leaves nothing running that
# holds the prefix's lock, which would keep the next session of the prefix
# waiting.
while process_runs "$session" "$start"; do pause_for 0.5; done
[ -f "$state" ] || exit 0
# shellcheck source=/dev/null
source "$state"
session_state=$state
export WINEPREFIX
end_session kept
