#!/usr/bin/env bash
# Runs one Windows program in a Wine session for a person at a terminal,
# prints its exit code when it has ended and ends with that code:
#
#   tools/wine/run-program.sh [--exit-codes TABLE] BUILD_DIR WINDOW_CLASS PROGRAM [ARGS...]
#
# TABLE gives, a line each, an exit code and what it means ("2 started
# without the renderer"), for a program whose codes the reader cannot look up
# where they would: the line that prints the code then says it.
#
# It shows on the current display, or on a private Xvfb when DISPLAY is not
# set. There nobody can click: each message box of the program is printed
# and answered with its default button (close-message-boxes.c), and the
# program goes on as after the click; any other dialog (the crash report's)
# is printed and closed as its close button would. Ctrl+C asks the program to
# end as closing its window would (WM_CLOSE to its windows of WINDOW_CLASS, or
# to its dialogs when it has none: close-windows.c), so that it ends in order
# with its own exit code; a second Ctrl+C ends it at once, and the end says
# so.
#
# The terminal gets the session's own lines only: what Wine and the programs
# write to their error output (ALSA's complaints, say) goes to
# BUILD_DIR/run-errors.log, which is named at the end when it is not empty.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "usage: $0 [--exit-codes TABLE] BUILD_DIR WINDOW_CLASS PROGRAM [ARGS...]" >&2
  exit 2
}
exit_codes=""
if [ "${1:-}" = --exit-codes ]; then
  [ $# -ge 2 ] || usage
  exit_codes=$2; shift 2
fi
[ $# -ge 3 ] && [ -n "$1" ] && [ -n "$2" ] && [ -n "$3" ] || usage
tree=$1; class=$2; shift 2
program=$1
name=$(basename "$program")
mkdir -p "$tree"

# The small helpers are Windows programs, built beside the program's tree.
helper() {
  local exe=$tree/$1.exe
  if [ ! -x "$exe" ] || [ "$HERE/$1.c" -nt "$exe" ]; then
    x86_64-w64-mingw32-gcc -O2 -o "$exe" "$HERE/$1.c" -luser32 || return 1
  fi
  echo "$exe"
}
closer=""
if [ -z "${DISPLAY:-}" ]; then closer=$(helper close-message-boxes) || exit 1; fi
close_windows=$(helper close-windows) || exit 1

control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
errors=$tree/run-errors.log
: >"$errors"

# The session runs in a session of its own (setsid), out of reach of the
# terminal's Ctrl+C: on it Xvfb would end at once, and the program with a
# broken X connection (exit code 1, as a crash). This script takes the
# Ctrl+C instead and hands it on to the command inside the session, which
# knows the session's prefix, display and server: USR1 closes the program's
# windows, USR2 ends it at once.
setsid -w "$HERE/wine-session.sh" --use-display "$tree" -- bash -c '
  control=$1 closer=$2 close_windows=$3 class=$4 errors=$5; shift 5
  # The helpers print their lines with a pipe for output and no terminal
  # for input: with a terminal, Wine would give them a console that draws
  # their text with cursor-control codes.
  run_helper() { "$GALLOWMERE_WINE64" "$@" </dev/null 2>>"$errors" | sed -u "s/\r\$//"; }
  if [ -n "$closer" ]; then run_helper "$closer" & fi
  # Ready for a Ctrl+C before the program starts, so that one that came
  # after its first word is always taken.
  program=""
  trap "run_helper \"\$close_windows\" \"\$class\"" USR1
  trap "[ -z \"\$program\" ] || kill -9 \$program" USR2
  echo $$ >"$control/command"
  "$@" 2>>"$errors" &
  program=$!
  # A trapped signal ends a wait early; the program is waited for again.
  # The shell would report a program that the second Ctrl+C killed with a
  # line of its own job table; the end says it in words.
  {
    while kill -0 $program 2>/dev/null; do wait $program; done
    wait $program
  } 2>/dev/null' _ "$control" "$closer" "$close_windows" "$class" "$errors" "$HERE/wine-run.sh" "$@" &
session=$!

interrupts=0
on_interrupt() {
  local command
  interrupts=$((interrupts + 1))
  command=$(cat "$control/command" 2>/dev/null)
  if [ -z "$command" ]; then
    echo "Ctrl+C before $name started: ending the session."
    kill "$session" 2>/dev/null
  elif [ $interrupts = 1 ]; then
    echo "Ctrl+C: asking $name to close, as closing its window would (once it has loaded); Ctrl+C again ends it at once."
    kill -USR1 "$command" 2>/dev/null
  else
    echo "Ctrl+C again: ending $name at once."
    kill -USR2 "$command" 2>/dev/null
  fi
}
trap on_interrupt INT TERM HUP

while kill -0 "$session" 2>/dev/null; do wait "$session"; done
wait "$session"
rc=$?
if [ -s "$errors" ]; then
  echo "What Wine and the programs wrote to their error output ($(wc -l <"$errors") lines) is in $errors."
fi
meaning=""
while read -r code text; do [ "$code" != "$rc" ] || meaning=$text; done <<<"$exit_codes"
if [ $interrupts -ge 2 ] && [ $rc = 137 ]; then
  echo "$name was ended at once by the second Ctrl+C (exit code 137)."
else
  echo "$name ended with exit code $rc${meaning:+ ($meaning)}."
fi
exit $rc
