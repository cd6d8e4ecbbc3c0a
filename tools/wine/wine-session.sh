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
# With GALLOWMERE_SOUND_PRIORITIES=1 its renderer runs get the priorities
# Windows gives the sound path (sound-priorities.sh; as root only).
# Everything is stopped when the command ends; its exit code is kept.
#
# A session started by a command of another (a test that needs a display,
# a sound server and a Wine server that no other test shares, on a build
# folder of its own) is nested in it: its notes are handed on to the outer
# session, which prints them with its own, and the outer session's end
# sweeps up what the inner one left running (an inner session killed from
# outside, as CTest ends a test past its limit, cannot end its programs).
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
mkdir -p "$BUILD_DIR/wine-session"

xvfb_pid=""
# Every program the session starts carries this mark, unique to the session:
# its end sweeps up what is marked and nothing else. The prefix is no mark: a
# caller that exported it (to run regedit, say) is no program of the session.
# The mark is exported only once Xvfb runs, which is stopped in order instead.
# A nested session's mark begins with the outer one's.
outer_mark=${GALLOWMERE_WINE_SESSION:-}
outer_notes=""
[ -z "$outer_mark" ] || outer_notes=${GALLOWMERE_SESSION_NOTES:-}
session_mark="${outer_mark:+$outer_mark/}$$.$(date +%s%N).$RANDOM"
# A server that died (Wine's server has crashed under tests) leaves the
# session's programs running: its services and desktop, a test that waited on
# it. The server's own end cannot reach them, and they would hold what they
# inherited (a build lock, an output pipe) for good. The programs of the
# sessions nested in it go too. A program may start others while it is being
# ended (the sound control between two of its turns): each round stops what
# it finds, which then starts nothing more, and looks again, until a round
# finds nothing new; the stopped are then killed. The rounds are bounded,
# for a program that starts the next and ends faster than a round looks. The
# search itself runs unmarked, or it would find itself.
end_left_programs() {
  local pattern="GALLOWMERE_WINE_SESSION=${session_mark//./\\.}(/[0-9./]+)?" round environ pid new
  local -A stopped=()
  for ((round = 0; round < 50; round++)); do
    new=0
    for environ in $(env -u GALLOWMERE_WINE_SESSION grep -lzxE "$pattern" /proc/[0-9]*/environ 2>/dev/null); do
      pid=${environ#/proc/}; pid=${pid%/environ}
      [ -z "${stopped[$pid]:-}" ] || continue
      kill -STOP "$pid" 2>/dev/null || continue
      stopped[$pid]=1
      new=1
    done
    [ $new = 1 ] || break
  done
  [ $new = 0 ] || echo "wine-session: programs of the session kept starting others as it ended them; some may run on" >&2
  [ ${#stopped[@]} = 0 ] || kill -KILL "${!stopped[@]}" 2>/dev/null || true
}
# What the session's programs leave to be said once the command is over (the
# test runner's skipped runs), where CTest's own output does not show it.
export GALLOWMERE_SESSION_NOTES=$BUILD_DIR/wine-session/notes.$$
rm -f "$GALLOWMERE_SESSION_NOTES" "$GALLOWMERE_SESSION_NOTES.runs"
print_notes() {
  if [ -n "$outer_notes" ]; then
    hand_on_notes
    return
  fi
  if [ -s "$GALLOWMERE_SESSION_NOTES" ]; then sed 's/^/wine-session: /' "$GALLOWMERE_SESSION_NOTES" >&2; fi
  # CTest counts a skipped run as passed: a GTEST_FILTER that names no test
  # of any program run would otherwise end in "100% tests passed" alone.
  if grep -qx skipped "$GALLOWMERE_SESSION_NOTES.runs" 2>/dev/null && ! grep -qx ran "$GALLOWMERE_SESSION_NOTES.runs"; then
    echo "wine-session: no test ran: GTEST_FILTER=${GTEST_FILTER:-} names none of the tests of the programs run" >&2
  fi
  rm -f "$GALLOWMERE_SESSION_NOTES" "$GALLOWMERE_SESSION_NOTES.runs"
}
# A nested session's notes, and how its test runs ended, join the outer
# session's, which then says whether any test ran at all.
hand_on_notes() {
  local file
  for file in "$GALLOWMERE_SESSION_NOTES" "$GALLOWMERE_SESSION_NOTES.runs"; do
    if [ -s "$file" ]; then cat "$file" >>"$outer_notes${file#"$GALLOWMERE_SESSION_NOTES"}" || true; fi
  done
  rm -f "$GALLOWMERE_SESSION_NOTES" "$GALLOWMERE_SESSION_NOTES.runs"
}
# Each step of the end runs whatever the one before met: the shell's
# errexit would otherwise end the end at the first step that fails (the
# sound server's pid file is gone after the sound control's stop), leaving
# Xvfb, the sweep and the sound server's folder undone.
cleanup() {
  set +e
  print_notes
  "$WINESERVER" -k >/dev/null 2>&1 || true
  stop_sound
  end_left_programs
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it on a descriptor once it
# listens (-displayfd): choosing one here by looking for free lock files
# raced, and two sessions started together shared one display, which the
# first to end then closed under the other.
start_xvfb() {
  local numfile=$BUILD_DIR/wine-session/display.$$ n=""
  # The file is there before Xvfb opens it, so that a read never fails on it.
  : >"$numfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  xvfb_pid=$!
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
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  echo "wine-session: could not start Xvfb" >&2
  return 1
}

if [ $use_display = 1 ] && [ -n "${DISPLAY:-}" ]; then :; else start_xvfb; fi

# A prefix belongs to one display at a time: make sure no server of an
# earlier session still holds it.
"$WINESERVER" -k >/dev/null 2>&1 || true
export GALLOWMERE_WINE_SESSION=$session_mark
# Started marked, so that the sweep reaches a server that would not stop.
start_sound "$BUILD_DIR/wine-session"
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
