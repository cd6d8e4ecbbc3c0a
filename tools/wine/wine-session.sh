#!/usr/bin/env bash
# Runs a command inside a private Wine session for one build tree:
#
#   tools/wine/wine-session.sh [--use-display] BUILD_DIR -- COMMAND [ARGS...]
#
# The session owns a throw-away prefix (BUILD_DIR/wineprefix), an X display
# (its own Xvfb unless --use-display is given and DISPLAY is set), a sound
# device that plays in real time and is never heard (session-sound.sh) and a
# persistent wineserver, so that programs started inside it never touch the
# user's own prefix, display or sound and start in a fraction of a second.
# Its own display is GALLOWMERE_SCREEN large (1280x1024 unless given; the
# test scripts take 640x480). With GALLOWMERE_SOUND_PRIORITIES=1 its
# renderer runs get the priorities Windows gives the sound path
# (sound-priorities.sh; as root only).
# Everything is stopped when the command ends; its exit code is kept. A
# session that is killed (CTest kills a test past its time limit) has it
# all stopped by its keeper (session-end.sh), its files in the temporary
# folder removed too. A session begins only once the last session of its
# prefix has ended, by itself or by its keeper, and says so while it waits.
#
# A session started by a command of another (a test that needs a display,
# a sound server and a Wine server that no other test shares, on a build
# folder of its own) is nested in it: its notes are handed on to the outer
# session, which prints them with its own, and the outer session's end
# sweeps up what the inner one left running too.
set -euo pipefail

use_display=0
if [ "${1:-}" = --use-display ]; then use_display=1; shift; fi
# The session's prefix and files live in the build folder: a folder not
# configured yet is made here rather than failing on it.
mkdir -p "${1:?build dir}"
BUILD_DIR=$(cd "$1" && pwd); shift
[ "${1:-}" = -- ] && shift

HERE=$(cd "$(dirname "$0")" && pwd)
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

export WINEPREFIX=$BUILD_DIR/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export GALLOWMERE_WINE64=$WINE64
# shellcheck source=windows-zone.sh
source "$HERE/windows-zone.sh"
if zone_is_linux_form; then
  echo "wine-session: TZ=$TZ is not handed to Windows programs, whose C runtime cannot read it: they run in the machine's zone" >&2
fi
windows_zone_only

# shellcheck source=session-sound.sh
source "$HERE/session-sound.sh"
# shellcheck source=session-end.sh
source "$HERE/session-end.sh"
session_tools=$HERE
mkdir -p "$BUILD_DIR/wine-session"

xvfb_pid=""
xvfb_start=""
# Every program the session starts carries this mark, unique to the session:
# its end sweeps up what is marked and nothing else. The prefix is no mark: a
# caller that exported it (to run regedit, say) is no program of the session.
# The mark is exported only once Xvfb runs, which is stopped in order instead.
# A nested session's mark begins with the outer one's, so that the outer
# session's end sweeps up what a nested one left running too.
outer_mark=${GALLOWMERE_WINE_SESSION:-}
outer_notes=""
[ -z "$outer_mark" ] || outer_notes=${GALLOWMERE_SESSION_NOTES:-}
session_mark="${outer_mark:+$outer_mark/}$$.$(date +%s%N).$RANDOM"
export GALLOWMERE_SESSION_NOTES=$BUILD_DIR/wine-session/notes.$$
rm -f "$GALLOWMERE_SESSION_NOTES" "$GALLOWMERE_SESSION_NOTES.runs"
# An outer session's sound control is not this session's: its programs would
# stop the outer server, and where this session has no server of its own,
# its end removed the outer control's folder.
unset GALLOWMERE_SOUND_CONTROL
# One session of a prefix at a time (session-end.sh): this one begins once
# the last has ended, by itself or by its keeper.
take_prefix_lock "$BUILD_DIR/wine-session/prefix.lock" || exit 1
start_session_keeper "$BUILD_DIR/wine-session/state.$$"
trap end_session EXIT

# Xvfb picks a free display itself and names it on a descriptor once it
# listens (-displayfd): choosing one here by looking for free lock files
# raced, and two sessions started together shared one display, which the
# first to end then closed under the other. It runs outside the session's
# tree, in a session of its own, so that neither a kill of the session's
# tree (CTest's, past a time limit) nor the terminal's Ctrl+C ends it before
# the programs on it: it is stopped last, in order (stop_xvfb).
start_xvfb() {
  local numfile=$BUILD_DIR/wine-session/display.$$ n=""
  # The file is there before Xvfb opens it, so that a read never fails on it.
  : >"$numfile"
  (setsid Xvfb -displayfd 3 -screen 0 "${GALLOWMERE_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$numfile" </dev/null >/dev/null 2>&1 &
    echo $! >"$numfile.pid")
  read -r xvfb_pid <"$numfile.pid"
  rm -f "$numfile.pid"
  xvfb_start=$(process_start "$xvfb_pid") || xvfb_start=""
  save_session_state
  # Generous: a loaded machine can take many seconds to start a server.
  for _ in $(seq 1 1200); do
    # The number is complete once its line is.
    if read -r n 2>/dev/null <"$numfile" && [[ $n =~ ^[0-9]+$ ]]; then
      rm -f "$numfile"
      export DISPLAY=":$n"
      # Nobody sees this display: its number lets a user send it keys or
      # take a picture of it while the command runs.
      echo "wine-session: its own display is DISPLAY=$DISPLAY" >&2
      return 0
    fi
    process_runs "$xvfb_pid" "$xvfb_start" || break
    pause_for 0.05
  done
  rm -f "$numfile"
  stop_xvfb
  echo "wine-session: could not start Xvfb" >&2
  return 1
}

if [ $use_display = 1 ] && [ -n "${DISPLAY:-}" ]; then :; else start_xvfb; fi

# A prefix belongs to one display at a time: an earlier session's server
# has ended with it, but one started on the prefix outside a session (a
# caller's regedit) may still hold it.
"$WINESERVER" -k >/dev/null 2>&1 || true
export GALLOWMERE_WINE_SESSION=$session_mark
# Started marked, so that the sweep reaches a server that would not stop.
start_sound "$BUILD_DIR/wine-session"
save_session_state
"$HERE/make-prefix.sh" "$WINEPREFIX"
"$WINESERVER" -p >/dev/null 2>&1
# The priorities Windows gives the sound path, stood in for every renderer
# run of the session (session-sound.sh).
if [ "${GALLOWMERE_SOUND_PRIORITIES:-}" = 1 ]; then start_sound_priorities now || true; fi
# Wine starts its desktop process when the first program touches the window
# system, and that process inherits the program's output pipe: CTest would then
# wait on the pipe until its timeout. Start it here, detached from any pipe.
"$WINE64" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
set +e
"$@"
rc=$?
set -e
exit $rc
