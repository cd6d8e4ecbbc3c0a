#!/usr/bin/env bash
# The scripts that run the Windows programs and their tests under Wine, case by
# case. Every case runs (or those named); each failure is named.
#
# Sections: helpers; a session on a folder not made yet; two sessions at once;
# the session's sound (its server, the sound control, the priorities, the null
# ALSA device); notes; sessions nested in others, a sweep against programs
# that start programs, test runs in sessions of their own, CTest rows that end
# badly and sessions killed (a late keeper, a sound server that starts);
# displays; run-program.sh and run-clock.sh (Ctrl+C, message boxes, exit
# codes, wrong command lines); zones; settings; the test runner's verdicts; a
# server that dies; a caller with the prefix; the run of every case.
#
#   tools/wine/tests/session-tests.sh [WORK_FOLDER [CASE...]]
#   tools/wine/tests/session-tests.sh --make-prefix PREFIX_FOLDER
#   tools/wine/tests/session-tests.sh --prefix-from PREFIX_FOLDER WORK_FOLDER CASE...
#   tools/wine/tests/session-tests.sh --no-prefix WORK_FOLDER CASE...
#   tools/wine/tests/session-tests.sh --list
#
# The cases work in WORK_FOLDER, emptied first (CTest gives one in the build
# tree: a run killed past its time limit leaves it there rather than in the
# temporary folder), or in a temporary folder of their own (an empty
# WORK_FOLDER). CASE names the cases to run (the functions run at the end),
# for a developer who works on a few of them; the session on a folder not
# made yet always runs first, as the others copy its prefix. CTest runs each
# case as an entry of its own, beside the others (none shares a folder or
# a program with another): the session on a folder not made yet runs once,
# with --make-prefix, and leaves its prefix in PREFIX_FOLDER, from which the
# cases copy it (--prefix-from); the cases that make no session run without
# (--no-prefix). --list prints the cases, a line each, with "no-prefix"
# after those.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS=$(cd "$HERE/.." && pwd)
ROOT=$(cd "$TOOLS/../.." && pwd)
# The longest first, as CTest starts its entries in this order where it has
# no times of its own yet (a fresh clone): the run ends with short ones.
all_cases=(nested_sessions rows_ended_badly own_session_run nested_session_killed sound_priorities exit_code_meanings
  interrupted sound_places session_notes display_line message_boxes late_keeper sound_fallback two_sessions
  sweep_while_started sound_control zones cleared_settings dead_server nested_without_sound caller_with_the_prefix
  sound_server killed_starting_sound prefix_lock_kept runner_verdicts run_clock run_program_usage)
cases_without_prefix=(runner_verdicts run_program_usage run_clock prefix_lock_kept)
if [ "${1:-}" = --list ]; then
  for case_name in "${all_cases[@]}"; do
    if [[ " ${cases_without_prefix[*]} " == *" $case_name "* ]]; then echo "$case_name no-prefix"; else echo "$case_name"; fi
  done
  exit 0
fi
prefix_mode="" prefix_folder="" first=""
case ${1:-} in
  --make-prefix) prefix_mode=make; prefix_folder=${2:?prefix folder}; set -- "$2" ;;
  --prefix-from) prefix_mode=from; prefix_folder=${2:?prefix folder}; shift 2 ;;
  --no-prefix) prefix_mode=none; shift ;;
esac
cases=("${@:2}")
if [ ${#cases[@]} = 0 ]; then
  [ -z "$prefix_mode" ] || [ $prefix_mode = make ] || { echo "session-tests: name the cases to run" >&2; exit 2; }
  [ "$prefix_mode" = make ] || cases=("${all_cases[@]}")
fi
for case_name in "${cases[@]}"; do
  [[ " ${all_cases[*]} " == *" $case_name "* ]] || { echo "session-tests: no case $case_name; the cases: ${all_cases[*]}" >&2; exit 2; }
done
if [ -n "${1:-}" ]; then
  work_root=$1
  rm -rf "$work_root" && mkdir -p "$work_root" || exit 1
  work_root=$(cd "$work_root" && pwd)
else
  work_root=$(mktemp -d)
fi
# The cases' temporary folder: Wine keeps a folder there for each prefix's
# server, which stays after the server, and the cases make dozens of
# prefixes.
tmp_root=$(mktemp -d) || exit 1
# The prefix made for the cases of other runs stays.
if [ "$prefix_mode" = make ]; then trap 'rm -rf "$tmp_root"' EXIT; else trap 'rm -rf "$work_root" "$tmp_root"' EXIT; fi
# The cases work as from a clone of a user's, which may be deep and have a
# space in its path: their folders, their temporary folder and the scripts
# (through a link) lie deeper than 100 characters, below a folder with a
# space, where no socket's path of 107 bytes fits.
deeper_than_sockets() {
  local folder="$1/a folder with a space"
  while [ ${#folder} -le 100 ]; do folder+=/deeper; done
  mkdir -p "$folder" && echo "$folder"
}
work=$(deeper_than_sockets "$work_root") && TMPDIR=$(deeper_than_sockets "$tmp_root") || exit 1
export TMPDIR
ln -s "$TOOLS" "$work/the tools" && TOOLS=$work/the\ tools || exit 1
failed=0
fail() { echo "session-tests: $*" >&2; failed=1; }

# Waits for a file another process makes. The bound is far beyond what a busy
# machine needs: it only ends a hang.
wait_for_file() {
  local i
  for ((i = 0; i < 12000; i++)); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "session-tests: $1 never came" >&2
  return 1
}
export -f wait_for_file

# Asks the session's sound control (session-sound.sh), from a command of
# the session, and prints its answer.
ask_sound_control() {
  echo "$1" >"$GALLOWMERE_SOUND_CONTROL/request.new" && mv "$GALLOWMERE_SOUND_CONTROL/request.new" "$GALLOWMERE_SOUND_CONTROL/request"
  wait_for_file "$GALLOWMERE_SOUND_CONTROL/reply" && cat "$GALLOWMERE_SOUND_CONTROL/reply" && rm -f "$GALLOWMERE_SOUND_CONTROL/reply"
}
export -f ask_sound_control

# Waits for a line holding the text in a file that the process writes, while
# the process runs.
wait_for_line() {
  local i
  for ((i = 0; i < 12000; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.05
  done
  grep -qF -- "$2" "$1" 2>/dev/null && return 0
  echo "session-tests: no line \"$2\" in $1" >&2
  return 1
}

# What ends a killed session runs on after it for a while (on a busy
# machine, seconds): its keeper, once gone, has ended all it will. The keeper
# is named by the start of its session's state file: the build folder and
# "/" for any session of it, or the file and " " for one session. The bound
# only ends a hang.
wait_for_keeper() {
  local i
  for ((i = 0; i < 12000; i++)); do
    pgrep -f "session-keeper.sh $1" >/dev/null || return 0
    sleep 0.05
  done
}

# The processes whose environment holds NAME=VALUE, as "pid name" lines.
processes_with() {
  local environ pid
  for environ in $(grep -lzxF "$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}; pid=${pid%/environ}
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}

# The processes that carry a session's mark (its GALLOWMERE_WINE_SESSION).
marked_processes() {
  processes_with "GALLOWMERE_WINE_SESSION=$1"
}
export -f wait_for_keeper processes_with marked_processes

# What a session printed on its error output, but for the line that names a
# display of its own.
said_besides_display() {
  grep -v '^wine-session: its own display is DISPLAY=:[0-9]*$' "$1"
}

# Builds $work/NAME.exe from NAME.c beside this script, or in the folder
# given; a build that fails is a failure of the case, which then ends.
windows_program() {
  x86_64-w64-mingw32-gcc -O2 -o "$work/$1.exe" "${2:-$HERE}/$1.c" -lgdi32 -luser32 \
    || { fail "cannot build $1.exe"; return 1; }
}

# A session opened on a build folder that does not exist yet (a fresh clone,
# before the first configure): the folder is made, the prefix goes into it and
# the command's exit code comes back.
if [ "$prefix_mode" = from ]; then
  first=$(cd "$prefix_folder" && deeper_than_sockets "$(pwd)")/not-configured/x86_64
  [ -f "$first/wineprefix/.gallowmere-ready-2" ] || { fail "no prefix made in $prefix_folder (--make-prefix)"; exit 1; }
elif [ "$prefix_mode" != none ]; then
  first=$work/not-configured/x86_64
  "$TOOLS/wine-session.sh" "$first" -- \
    bash -c '[ -f "$WINEPREFIX/.gallowmere-ready-2" ] && "$GALLOWMERE_WINE64" cmd.exe /c "exit 7"'
  rc=$?
  [ "$rc" = 7 ] || fail "the command's exit code was $rc, not 7"
  [ -d "$first/wineprefix" ] || { fail "no prefix in the new build folder"; exit 1; }
fi

# Deeper still, for the cases whose sessions end badly: wherever their sound
# folders go, their keepers find and remove them. Twice this deep, a
# session's folder is beyond the 259 characters in which a Windows program's
# ANSI calls reach a file through Z:\..., the sound control's too.
deep=a-session-folder-so-deep-that-its-sound-socket-would-pass-the-length-limit

# Another build folder with a prefix ready: a link copy of the first one saves
# making a prefix for every case.
build_folder() {
  mkdir -p "$work/$1"
  cp -al "$first/wineprefix" "$work/$1/wineprefix"
  echo "$work/$1"
}

# Two sessions started at the same moment, as two build trees tested at once
# are: each has a display of its own, and when one ends the other can still
# open windows and draw. Each hears only its own sound server: once both
# have added a sink named for themselves, each lists its server's sinks.
two_sessions() {
  local a b rc_a rc_b
  windows_program draw-window || return
  a=$(build_folder session-a); b=$(build_folder session-b)
  # Both wait on a lock this case holds and set off together when it lets go.
  exec 9>"$work/start"
  flock 9
  (touch "$a/ready"; flock -s "$work/start" true; exec "$TOOLS/wine-session.sh" "$a" -- bash -c '
    echo "$DISPLAY" >"$1/display" && echo "$PULSE_SERVER" >"$1/sound" && own_sink "$1" "$3" &&
      "$GALLOWMERE_WINE64" "$2" && wait_for_file "$3/drawn"' \
    _ "$a" "$work/draw-window.exe" "$b") >"$a/out" 2>&1 9>&- &
  local first_session=$!
  (touch "$b/ready"; flock -s "$work/start" true; exec "$TOOLS/wine-session.sh" "$b" -- bash -c '
    echo "$DISPLAY" >"$1/display"; echo "$PULSE_SERVER" >"$1/sound"; own_sink "$1" "$3"; "$GALLOWMERE_WINE64" "$2"; drew=$?
    touch "$1/drawn"
    [ $drew = 0 ] && wait_for_file "$1/other-ended" && "$GALLOWMERE_WINE64" "$2" && pactl info >/dev/null' \
    _ "$b" "$work/draw-window.exe" "$a") >"$b/out" 2>&1 9>&- &
  local second_session=$!
  wait_for_file "$a/ready" && wait_for_file "$b/ready"
  exec 9>&-
  wait $first_session; rc_a=$?
  touch "$b/other-ended"
  wait $second_session; rc_b=$?
  [ $rc_a = 0 ] || fail "the first of two sessions did not draw: $(cat "$a/out")"
  [ $rc_b = 0 ] || fail "the second of two sessions did not draw, or could not or had no sound server once the first had ended: $(cat "$b/out")"
  if [ "$(cat "$a/display" 2>/dev/null)" = "$(cat "$b/display" 2>/dev/null)" ]; then
    fail "two sessions shared the display $(cat "$a/display" 2>/dev/null)"
  fi
  if [ "$(cat "$a/sound" 2>/dev/null)" = "$(cat "$b/sound" 2>/dev/null)" ]; then
    fail "two sessions shared the sound server $(cat "$a/sound" 2>/dev/null)"
  fi
  for session in "$a" "$b"; do
    [ "$(grep '^own\.' "$session/sinks" 2>/dev/null)" = "own.${session##*/}" ] \
      || fail "the session ${session##*/} did not hear its own sound server alone; its sinks: $(cat "$session/sinks" 2>/dev/null)"
  done
}

# A sink named for the session (its folder's name) on its sound server, and
# once the other session (the folder given) has added its own, the sinks the
# server has, into the file "sinks".
own_sink() {
  pactl load-module module-null-sink "sink_name=own.${1##*/}" >/dev/null && touch "$1/sink" && wait_for_file "$2/sink" \
    && pactl list short sinks | cut -f2 >"$1/sinks"
}
export -f own_sink

# The session's sound folder (its sound server's socket, the null ALSA
# device's configuration and the sound control) lies where the socket's path
# fits in 107 bytes and holds no white space: in the session's folder, else
# in the temporary folder, else in /tmp. Where none can be made (/tmp
# read-only, in a mount namespace of the case's own, the session on a
# display of the case's), the session says so and its programs get the null
# ALSA device. The folder goes with the session.
#   the session's folder | the temporary folder | where the sound folder is
places_cases=(
  "short|deep|the session's folder"
  "deep|short|the temporary folder"
  "deep|deep|/tmp"
  "short with a space|short with a space|/tmp"
  "deep|deep, /tmp read-only|none"
)
# A short name (in the case's own folder in /tmp) for a folder, by a link.
short_name() {
  ln -s "$1" "$tmp_root/$2" && echo "$tmp_root/$2"
}
sound_places() {
  local row build_kind tmp_kind place n=0 build tmp want socket said own_display_pid=""
  local command='echo "${PULSE_SERVER#unix:}" >"$1/socket"; pactl info >/dev/null 2>&1 && echo answered >>"$1/socket"; exit 0'
  for row in "${places_cases[@]}"; do
    IFS='|' read -r build_kind tmp_kind place <<<"$row"
    n=$((n + 1))
    build=$(build_folder "places-$n") tmp=$TMPDIR
    case $build_kind in
      short) build=$(short_name "$build" "b$n") ;;
      "short with a space") build=$(short_name "$build" "b $n") ;;
    esac
    case $tmp_kind in
      short) tmp=$tmp_root/t$n ;;
      "short with a space") tmp="$tmp_root/t $n" ;;
      *read-only) tmp=$(deeper_than_sockets "$work/places-tmp") ;;
    esac
    mkdir -p "$tmp"
    case $place in
      "the session's folder") want=$build/wine-session/sound. ;;
      "the temporary folder") want=$tmp/gallowmere-sound. ;;
      /tmp) want=/tmp/gallowmere-sound. ;;
      none) want=/dev/null/no-sound-server ;;
    esac
    if [ "$place" != none ]; then
      TMPDIR=$tmp "$TOOLS/wine-session.sh" "$build" -- bash -c "$command" _ "$build" 2>"$build/err"
    elif [[ $work == /tmp/* ]] || ! unshare -m true 2>/dev/null; then
      echo "session-tests: no mount namespace, or a work folder in /tmp: the case \"$row\" is not tried" >&2
      continue
    else
      start_own_display "$build/display" || { fail "sound places: no display for the case \"$row\""; continue; }
      DISPLAY=:$(head -1 "$build/display") TMPDIR=$tmp unshare -m bash -c 'mount -t tmpfs -o ro tmpfs /tmp && exec "$@"' \
        _ "$TOOLS/wine-session.sh" --use-display "$build" -- bash -c "$command" _ "$build" 2>"$build/err"
      kill "$own_display_pid"; wait "$own_display_pid"; own_display_pid=""
    fi
    socket=$(head -1 "$build/socket" 2>/dev/null)
    said=$(said_besides_display "$build/err")
    if [ "$place" = none ]; then
      [ "$socket" = "$want" ] && ! grep -qx answered "$build/socket" \
        && grep -q "^wine-session: no folder for the sound server's socket could be made .*/tmp.*: sound goes to a null ALSA device" <<<"$said" \
        || fail "sound places, $row: the session did not fall back to the null ALSA device and say why: $socket; $said"
      continue
    fi
    [[ $socket == "$want"* ]] && [ "$(printf %s "$socket" | wc -c)" -le 107 ] && grep -qx answered "$build/socket" \
      || fail "sound places, $row: the session's sound server did not answer on a socket in $place: $socket; $said"
    [ -z "$said" ] || fail "sound places, $row: the session said something: $said"
    [ -n "$socket" ] && [ ! -e "${socket%/pulse/native}" ] || fail "sound places, $row: the sound folder of $socket is left"
  done
}

# The session's sound device plays in real time: a sound server of its own
# whose default sink is a null sink, which the session's programs reach, and
# which is gone with the session, its runtime folder too.
sound_server() {
  local build pid folder
  build=$(build_folder sound)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    socket=${PULSE_SERVER#unix:}
    dirname "$(dirname "$socket")" >"$1/folder"
    cat "$(dirname "$socket")/pid" >"$1/pid"
    pactl info >"$1/info" 2>&1' _ "$build" 2>"$build/err" || fail "no sound server answered in the session: $(cat "$build/info" 2>/dev/null)"
  grep -qx "Default Sink: nullsink" "$build/info" 2>/dev/null || fail "the session's sound server has no null sink for default: $(cat "$build/info" 2>/dev/null)"
  pid=$(cat "$build/pid" 2>/dev/null); folder=$(cat "$build/folder" 2>/dev/null)
  [ -n "$pid" ] || fail "the session's sound server wrote no pid file"
  [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null || fail "the session's sound server (pid $pid) outlived it"
  [ -n "$folder" ] && [ ! -e "$folder" ] || fail "the sound server's runtime folder $folder is left"
  [ -z "$(said_besides_display "$build/err")" ] || fail "the session with a sound server said something: $(cat "$build/err")"
}

# The sound control: a program of the session asks for the server to stop
# and to start again on the same socket, and for a recording of the sink;
# each request is answered with its exit code. Whatever it started is gone
# with the session.
sound_control() {
  local build
  build=$(build_folder sound-control)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    [ -d "${GALLOWMERE_SOUND_CONTROL:-}" ] || { echo "no sound control"; exit 1; }
    echo "stop $(ask_sound_control stop)"; pactl info >/dev/null 2>&1 && echo "answers after stop"
    echo "start $(ask_sound_control start)"; pactl info >/dev/null 2>&1 || echo "does not answer after start"
    echo "record $(ask_sound_control "record 2") $(stat -c %s "$GALLOWMERE_SOUND_CONTROL/recording.raw" 2>/dev/null)"
    echo "nonsense $(ask_sound_control "record now")"
    recorders() { pgrep -f "parec .*$GALLOWMERE_SOUND_CONTROL/recording.raw" | wc -l; }
    # A recording that runs on ends with the server, whole once the stop is
    # answered; one begun with the return ends when asked. Each is answered
    # once the sink'"'"'s samples reach its file: no wait is needed for some.
    echo "record-on $(ask_sound_control record-on)"
    echo "stopped recording $(ask_sound_control stop) $(stat -c %s "$GALLOWMERE_SOUND_CONTROL/recording.raw" 2>/dev/null) $(recorders)"
    echo "start-recorded $(ask_sound_control start-recorded) $(cat "$GALLOWMERE_SOUND_CONTROL/answered" 2>/dev/null)"
    pactl info >/dev/null 2>&1 || echo "does not answer after start-recorded"
    echo "record-off $(ask_sound_control record-off) $(stat -c %s "$GALLOWMERE_SOUND_CONTROL/recording.raw" 2>/dev/null) $(recorders)"
    cat "$(dirname "${PULSE_SERVER#unix:}")/pid" >"$1/pid"' _ "$build" >"$build/out" 2>&1 \
    || fail "the sound control did not answer: $(cat "$build/out")"
  grep -qx "stop 0" "$build/out" || fail "the sound control's stop: $(cat "$build/out")"
  grep -qx "start 0" "$build/out" || fail "the sound control's start: $(cat "$build/out")"
  # How much of the two seconds it records depends on how soon the recorder
  # starts on a busy machine: some, whole sample frames.
  grep -qE "^record 0 [1-9][0-9]*$" "$build/out" && [ $(( $(sed -n "s/^record 0 //p" "$build/out") % 4 )) = 0 ] \
    || fail "the sound control's recording: $(cat "$build/out")"
  grep -qx "nonsense 2" "$build/out" || fail "the sound control took a malformed request: $(cat "$build/out")"
  grep -qx "record-on 0" "$build/out" && grep -qE "^stopped recording 0 [1-9][0-9]* 0$" "$build/out" \
    && grep -qE "^start-recorded 0 [1-9][0-9]*$" "$build/out" && grep -qE "^record-off 0 [1-9][0-9]* 0$" "$build/out" \
    || fail "the sound control's recording that runs on: $(cat "$build/out")"
  ! grep -q "answers after stop\|does not answer after start" "$build/out" || fail "the sound control: $(cat "$build/out")"
  ! kill -0 "$(cat "$build/pid" 2>/dev/null)" 2>/dev/null || fail "the server the sound control started outlived the session"
  # A recorder that takes longer to start than the seconds asked for, as on
  # a busy machine: the seconds count from when it records.
  local slow=$build/slow-recorder
  mkdir -p "$slow"
  printf '%s\n' '#!/usr/bin/env bash' 'sleep 3' "exec $(command -v parec) \"\$@\"" >"$slow/parec"
  chmod +x "$slow/parec"
  PATH=$slow:$PATH "$TOOLS/wine-session.sh" "$build" -- bash -c '
    echo "record $(ask_sound_control "record 1") $(stat -c %s "$GALLOWMERE_SOUND_CONTROL/recording.raw" 2>/dev/null)"' \
    >"$build/out" 2>&1 || fail "the sound control with a slow recorder did not answer: $(cat "$build/out")"
  grep -qE "^record 0 [1-9][0-9]*$" "$build/out" || fail "the sound control's recording by a slow recorder: $(cat "$build/out")"
}

# The sound path's priorities, stood in for a session's renderer runs when
# the session is started with GALLOWMERE_SOUND_PRIORITIES=1 or a program of
# it asks through the sound control: the threads of a renderer but its first
# and those that draw, and every thread of a DirectShow host, run at nice
# -10; the sessions (autogroups) of the host, the wineserver and the sound
# server are raised, never the session's own. Without the right to raise
# priorities (renice refused) the session says so once, however often it is
# asked, and goes on.
#   how it is asked for | whether renice is allowed
priorities_cases=(
  "environment|1"
  "request|1"
  "environment request|0"
)
sound_priorities() {
  local build row how allowed n=0 refused=$work/refused-renice line rc
  line="wine-session: the sound path's priorities are not stood in: raising priorities needs root"
  windows_program sound-threads || return
  mkdir -p "$work/prio" "$refused"
  cp "$work/sound-threads.exe" "$work/prio/Gallowmere.exe"
  printf '#!/bin/sh\necho "renice: Permission denied" >&2\nexit 1\n' >"$refused/renice"
  chmod +x "$refused/renice"
  # What the session's command finds: the answers to its asking, the nice
  # values of the stand-ins' threads once the stand-in for the priorities
  # has come round to them, and the sessions' (autogroups') nice values.
  cat >"$work/priorities-command" <<'EOF'
how=$1 allowed=$2 exe=$3 out=$4
nice_of() { local stat; read -r stat <"/proc/$1/task/$2/stat" && read -r -a f <<<"${stat##*) }" && echo "${f[16]}"; }
group_of() { cat "/proc/$1/autogroup" 2>/dev/null; }
tid_named() { local t; for t in /proc/$1/task/*; do [ "$(cat "$t/comm")" = "$2" ] && echo "${t##*/}"; done; }
if [[ $how == *request* ]]; then echo "asked $(ask_sound_control priorities) $(ask_sound_control priorities)" >>"$out"; fi
"$GALLOWMERE_WINE64" "$exe" >"$out.renderer" 2>/dev/null & renderer=$!
setsid "$GALLOWMERE_WINE64" "$exe" /DIRECTSHOWHOST >"$out.host" 2>/dev/null & host=$!
wait_for_file "$out.renderer" && wait_for_file "$out.host"
for ((i = 0; i < 12000; i++)); do grep -q up "$out.renderer" && grep -q up "$out.host" && break; sleep 0.05; done
[ "$allowed" = 1 ] || { kill $renderer $host; echo "went on" >>"$out"; exit 7; }
sound=$(tid_named $renderer sound-thread); drawing=$(tid_named $renderer llvmpipe-0)
# Waits for the stand-in to reach both programs; the bound only ends a hang.
for ((i = 0; i < 12000; i++)); do
  [ "$(nice_of $renderer $sound)" = -10 ] && [ "$(nice_of $host $host)" = -10 ] && break; sleep 0.05
done
# A thread of each kind.
echo "renderer first $(nice_of $renderer $renderer) drawing $(nice_of $renderer $drawing) sound $(nice_of $renderer $sound)" >>"$out"
echo "host first $(nice_of $host $host) sound $(nice_of $host $(tid_named $host sound-thread))" >>"$out"
if [ -e /proc/self/autogroup ]; then
  server=$(cat "$(dirname "${PULSE_SERVER#unix:}")/pid")
  for pid in $(pgrep -x wineserver64); do
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && wineserver=$pid
  done
  for who in host wineserver server; do echo "$who group ${!who:+$(group_of ${!who})}"; done >>"$out"
  echo "own group $(group_of $$)" >>"$out"
  sed -i 's| /autogroup-[0-9]* | |' "$out"
fi
kill $renderer $host
EOF
  for row in "${priorities_cases[@]}"; do
    IFS='|' read -r how allowed <<<"$row"
    n=$((n + 1))
    if [ "$allowed" = 1 ] && ! "$TOOLS/sound-priorities.sh" --check; then
      echo "session-tests: not allowed to raise priorities (not root): the case \"$how\" with the right is not tried" >&2
      continue
    fi
    build=$(build_folder "priorities-$n")
    (
      [ "$allowed" = 1 ] || PATH=$refused:$PATH
      [[ $how != *environment* ]] || export GALLOWMERE_SOUND_PRIORITIES=1
      exec "$TOOLS/wine-session.sh" "$build" -- bash "$work/priorities-command" "$how" "$allowed" \
        "$work/prio/Gallowmere.exe" "$build/found"
    ) 2>"$build/err"
    rc=$?
    if [ "$allowed" = 0 ]; then
      [ $rc = 7 ] && grep -qx "went on" "$build/found" \
        || fail "priorities ($how) without the right: the session did not go on: exit code $rc, $(cat "$build/found" "$build/err" 2>/dev/null)"
      [ "$(grep -cxF "$line" "$build/err")" = 1 ] \
        || fail "priorities ($how) without the right: not once \"$line\": $(cat "$build/err")"
      grep -qx "asked 1 1" "$build/found" \
        || fail "priorities asked for without the right: not answered 1: $(cat "$build/found")"
      continue
    fi
    [ $rc = 0 ] || fail "priorities ($how): the session failed, exit code $rc: $(cat "$build/err")"
    [ "$how" = environment ] || grep -qx "asked 0 0" "$build/found" \
      || fail "priorities asked for: not answered 0: $(cat "$build/found")"
    for want in "renderer first 0 drawing 0 sound -10" "host first -10 sound -10"; do
      grep -qxF "$want" "$build/found" || fail "priorities ($how): not \"$want\": $(cat "$build/found")"
    done
    if grep -q "^own group" "$build/found"; then
      for want in "host group nice -10" "wineserver group nice -10" "server group nice -10"; do
        grep -qxF "$want" "$build/found" || fail "priorities ($how): not \"$want\": $(cat "$build/found")"
      done
      # The kernel's default group (a session never begun) reads empty.
      grep -qxE "own group (nice 0)?" "$build/found" || fail "priorities ($how): own group raised: $(cat "$build/found")"
    fi
  done
}

# Where no sound server can be started, the session says so and its programs
# get the null ALSA device; no client reaches a server of another (a user's
# own would play aloud).
#   what stands in for pulseaudio | the reason the line names
sound_fallback_cases=(
  "nothing|pulseaudio is not installed (scripts/install-packages.sh installs it)"
  "a program that fails|pulseaudio did not start"
  "a server that makes no socket|pulseaudio made no socket at "
)
# A folder of the system's programs without the sound server's (the folder
# BUILD/bin, named on the output), or with one that fails in its place, or
# with one that starts a server that makes no socket, which pactl asks: each
# ask is a line of BUILD/asked, and the second ends the server, so that a
# session that asked on would not wait for it until its bound:
#   without_sound_server BUILD nothing|"a program that fails"|"a server that makes no socket"
without_sound_server() {
  local path_dir=$1/bin
  mkdir -p "$path_dir"
  ln -s /usr/bin/* "$path_dir/" && rm -f "$path_dir/pulseaudio" "$path_dir/pactl"
  case $2 in
    "a program that fails")
      printf '#!/bin/sh\nexit 1\n' >"$path_dir/pulseaudio"
      ln -s /usr/bin/pactl "$path_dir/pactl" ;;
    "a server that makes no socket")
      printf '%s\n' '#!/bin/sh' 'mkdir -p "$XDG_RUNTIME_DIR/pulse"' \
        'sleep 600 </dev/null >/dev/null 2>&1 &' 'echo $! >"$XDG_RUNTIME_DIR/pulse/pid"' >"$path_dir/pulseaudio"
      printf '%s\n' '#!/bin/sh' "asked='$1/asked'" 'echo asked >>"$asked"' 'socket=${PULSE_SERVER#unix:}' \
        '[ "$(wc -l <"$asked")" -lt 2 ] || kill "$(cat "${socket%/*}/pid")"' 'exit 1' >"$path_dir/pactl"
      chmod +x "$path_dir/pactl" ;;
  esac
  [ ! -e "$path_dir/pulseaudio" ] || chmod +x "$path_dir/pulseaudio"
  echo "$path_dir"
}

# A server that cannot be reached is known at once: the session does not ask
# it again and again. The addresses it gives its programs hold no white
# space, where they would be split into lists: the sound server's, and the
# null ALSA device's configuration (ALSA splits at colons too).
sound_fallback() {
  local build row what reason n=0 path_dir rc
  for row in "${sound_fallback_cases[@]}"; do
    IFS='|' read -r what reason <<<"$row"
    n=$((n + 1))
    build=$(build_folder "sound-fallback-$n")
    path_dir=$(without_sound_server "$build" "$what")
    PATH=$path_dir "$TOOLS/wine-session.sh" "$build" -- bash -c '
      grep -q "type null" "$ALSA_CONFIG_PATH" || { echo "no null device in ALSA_CONFIG_PATH=$ALSA_CONFIG_PATH"; exit 1; }
      [[ $ALSA_CONFIG_PATH$PULSE_SERVER != *[[:space:]]* && $ALSA_CONFIG_PATH != *:* ]] \
        || { echo "white space in ALSA_CONFIG_PATH=$ALSA_CONFIG_PATH or PULSE_SERVER=$PULSE_SERVER"; exit 1; }
      if /usr/bin/pactl info 2>&1; then echo "a sound server answered at PULSE_SERVER=$PULSE_SERVER"; exit 1; fi
      "$GALLOWMERE_WINE64" cmd.exe /c "exit 7"' _ >"$build/out" 2>"$build/err"
    rc=$?
    [ $rc = 7 ] || fail "with $what for pulseaudio: the session's program did not run on the null ALSA device alone:" \
      "exit code $rc, not 7; the command printed: $(cat "$build/out"); the session said: $(cat "$build/err")"
    grep -F "wine-session: $reason" "$build/err" | grep -qF ": sound goes to a null ALSA device" \
      || fail "with $what for pulseaudio: no line naming the null ALSA device and why: $(cat "$build/err")"
    [ ! -e "$build/asked" ] || [ "$(wc -l <"$build/asked")" -lt 2 ] \
      || fail "with $what for pulseaudio: the session asked a server that made no socket again and again"
  done
}

# What a program of the session leaves in its notes (the test runner's reason
# for a skipped run) is printed once the command is over; when every test
# program run was skipped, the session says that no test ran, as CTest counts
# skipped runs as passed.
#   how the runs ended (the programs' exit codes) | whether the session says no test ran
notes_cases=(
  "77 77|1"
  "77 0|0"
  "77 1|0"
  "0|0"
)
session_notes() {
  local build row codes said n=0
  build=$(build_folder notes)
  printf '#!/usr/bin/env bash\nexit "$FAKE_EXIT"\n' >"$work/notes-wine"
  chmod +x "$work/notes-wine"
  for row in "${notes_cases[@]}"; do
    IFS='|' read -r codes said <<<"$row"
    n=$((n + 1))
    GTEST_FILTER='None.*' "$TOOLS/wine-session.sh" "$build" -- bash -c '
      echo "some_tests skipped: the reason" >>"$GALLOWMERE_SESSION_NOTES"
      for code in $3; do
        (cd "$1" && GALLOWMERE_WINE64=$4 FAKE_EXIT=$code bash "$2/run-gtest.sh" notes.xml Suite.exe) >/dev/null 2>&1
      done
      exit 0' _ "$build" "$TOOLS" "$codes" "$work/notes-wine" 2>"$build/err.$n" || fail "the session with a note failed"
    grep -qx "wine-session: some_tests skipped: the reason" "$build/err.$n" \
      || fail "runs ending $codes: the session's note was not printed: $(cat "$build/err.$n")"
    if grep -qxF "wine-session: no test ran: GTEST_FILTER=None.* names none of the tests of the programs run" "$build/err.$n"; then
      [ "$said" = 1 ] || fail "runs ending $codes: the session said that no test ran"
    else
      [ "$said" = 0 ] || fail "runs ending $codes: the session did not say that no test ran: $(cat "$build/err.$n")"
    fi
  done
}

# A session nested in one with a sound server, whose own server cannot
# start, leaves the outer session's sound control alone: its programs do not
# reach it (they would stop the outer server), and it still answers the
# outer session's programs once the nested session has ended.
nested_without_sound() {
  local outer inner path_dir
  outer=$(build_folder nested-no-sound-outer); inner=$(build_folder nested-no-sound-inner)
  path_dir=$(without_sound_server "$inner" "a program that fails")
  TOOLS=$TOOLS "$TOOLS/wine-session.sh" "$outer" -- bash -c '
    PATH=$3 "$TOOLS/wine-session.sh" "$2" -- bash -c "echo \"\${GALLOWMERE_SOUND_CONTROL:-none}\" >\"\$1/control\"" _ "$2"
    [ -d "${GALLOWMERE_SOUND_CONTROL:-}" ] || { echo "the sound control is gone"; exit 1; }
    echo "stop $(ask_sound_control stop) start $(ask_sound_control start)"' _ "$outer" "$inner" "$path_dir" \
    >"$outer/out" 2>&1
  grep -qx "stop 0 start 0" "$outer/out" \
    || fail "after a nested session without a sound server, the outer session's sound control did not answer: $(cat "$outer/out")"
  [ "$(cat "$inner/control" 2>/dev/null)" = none ] \
    || fail "the programs of a nested session without a sound server were given the sound control $(cat "$inner/control" 2>/dev/null)"
}

# A session started by a command of another, on a folder of its own (a test
# that runs in a session of its own), has a display, a sound server and a
# prefix of its own; its end leaves the outer session's server and sound
# server running. Its notes are printed once, by the outer session as it
# ends, and the outer session says that no test ran only when no run of
# either ran one.
#   how the inner session's runs end | the outer session's | whether the outer says no test ran
nested_cases=(
  "77||1"
  "77|0|0"
  "0|77|0"
)
nested_sessions() {
  local outer inner row inner_codes outer_codes said n=0 notes
  outer=$(build_folder nested-outer); inner=$(build_folder nested-inner)
  printf '#!/usr/bin/env bash\nexit "$FAKE_EXIT"\n' >"$work/notes-wine"
  chmod +x "$work/notes-wine"
  for row in "${nested_cases[@]}"; do
    IFS='|' read -r inner_codes outer_codes said <<<"$row"
    n=$((n + 1))
    GTEST_FILTER='None.*' TOOLS=$TOOLS "$TOOLS/wine-session.sh" "$outer" -- bash -c '
      runs() {
        for code in $1; do
          (cd "$2" && GALLOWMERE_WINE64=$4 FAKE_EXIT=$code bash "$3/run-gtest.sh" notes.xml Suite.exe) >/dev/null 2>&1
        done
      }
      facts() { printf "%s\n" "$DISPLAY" "$PULSE_SERVER" "$WINEPREFIX" >"$1/facts"; }
      export -f runs facts
      "$TOOLS/wine-session.sh" "$2" -- bash -c "
        echo \"inner_tests skipped: the reason\" >>\"\$GALLOWMERE_SESSION_NOTES\"
        facts \"\$1\" && runs \"\$2\" \"\$1\" \"\$3\" \"\$4\"" _ "$2" "$3" "$TOOLS" "$5" 2>"$2/err.inner"
      facts "$1" && runs "$4" "$1" "$TOOLS" "$5"
      # What the inner session ended is its own.
      pactl info >/dev/null && "$GALLOWMERE_WINE64" cmd.exe /c "exit 0"' \
      _ "$outer" "$inner" "$inner_codes" "$outer_codes" "$work/notes-wine" 2>"$outer/err.$n" \
      || fail "nested sessions, runs ending $inner_codes and $outer_codes: the outer session's command failed: $(cat "$outer/err.$n")"
    mapfile -t outer_facts <"$outer/facts" && mapfile -t inner_facts <"$inner/facts" \
      && [ ${#outer_facts[@]} = 3 ] && [ ${#inner_facts[@]} = 3 ] || { fail "nested sessions: no facts of the sessions"; continue; }
    [ "${outer_facts[0]}" != "${inner_facts[0]}" ] || fail "nested sessions shared the display ${outer_facts[0]}"
    [ "${outer_facts[1]}" != "${inner_facts[1]}" ] || fail "nested sessions shared the sound server ${outer_facts[1]}"
    [ "${inner_facts[2]}" = "$inner/wineprefix" ] || fail "the nested session's prefix was ${inner_facts[2]}, not its folder's"
    notes=$(grep -c "^wine-session: inner_tests skipped: the reason$" "$outer/err.$n")
    [ "$notes" = 1 ] && ! grep -q "inner_tests skipped" "$inner/err.inner" \
      || fail "runs ending $inner_codes and $outer_codes: the nested session's note was not printed once by the outer session: $(cat "$outer/err.$n" "$inner/err.inner")"
    if grep -qF "no test ran" "$outer/err.$n" "$inner/err.inner"; then
      [ "$said" = 1 ] || fail "runs ending $inner_codes (nested) and $outer_codes: a session said that no test ran"
    else
      [ "$said" = 0 ] || fail "runs ending $inner_codes (nested) and $outer_codes: the outer session did not say that no test ran: $(cat "$outer/err.$n")"
    fi
  done
}

# A nested session killed from outside (CTest ends a test past its limit so)
# cannot end its programs: its keeper ends them (its Xvfb, its Wine server,
# its sound server and what it started). The outer session's end would sweep
# them up too (its mark begins theirs), so the outer session's command looks
# for them itself, once the keeper is gone. The case shows something only
# when programs of the nested session ran at its kill: that is checked.
nested_session_killed() {
  local outer inner left
  windows_program sleeper || return
  outer=$(build_folder killed-outer); inner=$(build_folder killed-inner)
  TOOLS=$TOOLS "$TOOLS/wine-session.sh" "$outer" -- bash -c '
    "$TOOLS/wine-session.sh" "$2" -- bash -c "
      echo \"\$GALLOWMERE_WINE_SESSION\" >\"\$1/mark\"
      \"\$GALLOWMERE_WINE64\" \"\$2\" & sleeper=\$!
      for ((i = 0; i < 12000; i++)); do
        [ \"\$(cat /proc/\$sleeper/comm 2>/dev/null)\" = sleeper.exe ] && break; sleep 0.05
      done
      touch \"\$1/up\"; wait" _ "$2" "$3" >/dev/null 2>&1 &
    session=$!
    wait_for_file "$2/up" || exit 1
    grep -lzxF "GALLOWMERE_WINE_SESSION=$(cat "$2/mark")" /proc/[0-9]*/environ >"$1/running" 2>/dev/null
    kill -9 $session
    while kill -0 $session 2>/dev/null; do sleep 0.05; done
    wait_for_keeper "$2/"
    { marked_processes "$(cat "$2/mark")"; processes_with "WINEPREFIX=$2/wineprefix"; } | sort -u >"$1/left"
    exit 0' _ "$outer" "$inner" "$work/sleeper.exe" >/dev/null 2>&1 || fail "the session with a nested one that was killed failed"
  [ -s "$outer/running" ] || fail "nested session killed: none of its programs ran at its kill, so the case shows nothing"
  left=$(cat "$outer/left" 2>/dev/null)
  [ -z "$left" ] || fail "the programs of a nested session that was killed outlived its keeper: $left"
  # What the outer session left running would hold up the cases after.
  wait_for_keeper "$inner/"
  left=$({ marked_processes "$(cat "$inner/mark" 2>/dev/null)"; processes_with "WINEPREFIX=$inner/wineprefix"; } | sort -u)
  [ -z "$left" ] || kill $(cut -d' ' -f1 <<<"$left") 2>/dev/null
}

# A program of the session that starts programs while the session ends them
# (its sound control, between two of its turns) leaves none running. Every
# signal the session sends is held up (strace), as a busy machine holds the
# session between its look for its programs and its kill: meanwhile the
# program starts one after another, each ending the one before.
sweep_while_started() {
  local build session tracer left
  command -v strace >/dev/null || { fail "a sweep against a program that starts programs: strace is not installed"; return; }
  build=$(build_folder spawning)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    echo "$GALLOWMERE_WINE_SESSION" >"$1/mark.new" && mv "$1/mark.new" "$1/mark"
    (last=""; while :; do sleep 600 & [ -z "$last" ] || kill $last; last=$!; sleep 0.01; done) &
    wait_for_file "$1/held"' _ "$build" >/dev/null 2>&1 &
  session=$!
  wait_for_file "$build/mark" || { kill $session; wait $session; return; }
  strace -f -p $session -e trace=kill -e inject=kill:delay_enter=500000 -o /dev/null 2>"$build/strace" &
  tracer=$!
  if ! wait_for_line "$build/strace" "attached" $tracer; then
    fail "a sweep against a program that starts programs: strace did not hold the session: $(cat "$build/strace")"
  fi
  touch "$build/held"
  wait $session
  wait $tracer
  left=$(marked_processes "$(cat "$build/mark")")
  if [ -n "$left" ]; then
    fail "a sweep against a program that starts programs while it ends left some running: $left"
    kill -9 $(cut -d' ' -f1 <<<"$left") 2>/dev/null
  fi
}

# A test run in a session of its own (run-gtest.sh --own-session): its
# session has its prefix in the folder given, from which the settings a
# killed run left behind are cleared first, and the run's verdict is the
# runner's.
own_session_run() {
  local build rc
  windows_program gtest-standin || return
  build=$(build_folder own-session)
  "$TOOLS/wine-session.sh" "$build" -- bash -c \
    '"$GALLOWMERE_WINE64" reg add "HKLM\\Software\\Quorvatek" /v ClientGuid /d 0123ABCD /f' >/dev/null 2>&1 \
    || { fail "own session: could not leave a setting behind"; return; }
  mkdir -p "$build/run"
  (cd "$build/run" && bash "$TOOLS/run-gtest.sh" --own-session "$build" own.xml "$work/gtest-standin.exe") \
    >"$build/out" 2>&1
  rc=$?
  [ $rc = 0 ] || fail "a run in a session of its own: exit code $rc, not 0 (3: a setting was left): $(cat "$build/out")"
  [ -s "$build/run/own.xml" ] || fail "a run in a session of its own wrote no report where it runs"
}

# A CTest row that ends badly leaves nothing of its run behind: no process
# of the row's session (Xvfb, the Wine server and its programs, the sound
# server), no display socket, no sound folder (which is in /tmp for a session
# folder and a temporary folder this deep), nothing in the temporary folder
# (a private one here).
# One row fails while its sound server is away, as a test of the device's
# outage does; CTest stops and kills (SIGKILL) the other past its time limit
# with every process below it, and ctest runs outside any session here. The
# stand-in writes its session's facts once it is up: a row that never got so
# far shows nothing (the limit is two minutes: a session on a busy machine
# takes some seconds to come up).
#   the row | the stand-in's argument | its time limit | how CTest ends it
row_cases=(
  "failed|--stop-sound|1800|Failed"
  "time_limit|--hang|120|Timeout"
)
rows_ended_badly() {
  local project=$work/rows row name arg limit ended folder runs facts display sound left i
  windows_program row-standin || return
  mkdir -p "$project/build" "$project/tmp"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(rows NONE)' 'enable_testing()' >"$project/CMakeLists.txt"
  for row in "${row_cases[@]}"; do
    IFS='|' read -r name arg limit ended <<<"$row"
    folder=$(build_folder "rows/$deep/$deep/$name")
    printf 'add_test(NAME %s COMMAND bash "%s" --own-session "%s" %s.xml "%s" %s)\nset_tests_properties(%s PROPERTIES TIMEOUT %s)\n' \
      "$name" "$TOOLS/run-gtest.sh" "$folder" "$name" "$work/row-standin.exe" "$arg" "$name" "$limit" >>"$project/CMakeLists.txt"
  done
  cmake -S "$project" -B "$project/build" >/dev/null || { fail "rows ended badly: the CTest project did not configure"; return; }
  (cd "$project/build" && env -u GALLOWMERE_WINE_SESSION -u GALLOWMERE_SESSION_NOTES TMPDIR="$project/tmp" \
    ctest -j "${#row_cases[@]}" --output-on-failure) >"$project/ctest.out" 2>&1 &
  runs=$!
  # The socket of each row's display as the row found it: another session
  # may open a display of the same number later.
  for row in "${row_cases[@]}"; do
    IFS='|' read -r name _ <<<"$row"
    facts=$project/build/$name.xml.up
    for ((i = 0; i < 12000; i++)); do
      [ "$(wc -l 2>/dev/null <"$facts")" -ge 3 ] 2>/dev/null && break
      kill -0 $runs 2>/dev/null || break
      sleep 0.05
    done
    display=$(sed -n 2p "$facts" 2>/dev/null)
    [ -z "$display" ] || stat -c '%i %.9Y' "/tmp/.X11-unix/X${display#:}" >"$facts.socket" 2>/dev/null
  done
  wait $runs
  for row in "${row_cases[@]}"; do
    IFS='|' read -r name arg limit ended <<<"$row"
    folder=$work/rows/$deep/$deep/$name
    facts=$project/build/$name.xml.up
    grep -qE "[0-9]+ - $name \($ended" "$project/ctest.out" \
      || fail "rows ended badly: CTest did not end the row $name as $ended: $(cat "$project/ctest.out")"
    if [ ! -s "$facts.socket" ]; then
      fail "rows ended badly: the row $name never came up (its time limit is $limit s): $(cat "$project/ctest.out")"
      continue
    fi
    [ "$arg" != --stop-sound ] || grep -qx "stopped 0" "$facts" \
      || fail "rows ended badly: the row $name did not stop its sound server: $(cat "$facts")"
    wait_for_keeper "$folder/"
    # Every process of a session has its prefix in its environment, its
    # Xvfb and keeper too.
    left=$({ marked_processes "$(sed -n 1p "$facts")"; processes_with "WINEPREFIX=$folder/wineprefix"; } | sort -u)
    if [ -n "$left" ]; then
      fail "the row $name left processes of its session running: $left"
      WINEPREFIX=$folder/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null
      kill $(cut -d' ' -f1 <<<"$left") 2>/dev/null
    fi
    display=$(sed -n 2p "$facts")
    [ "$(stat -c '%i %.9Y' "/tmp/.X11-unix/X${display#:}" 2>/dev/null)" != "$(cat "$facts.socket")" ] \
      || fail "the row $name left its display's socket /tmp/.X11-unix/X${display#:}"
    sound=$(sed -n 3p "$facts"); sound=${sound#unix:}
    [[ $sound == */pulse/native ]] && [ ! -e "${sound%/pulse/native}" ] \
      || fail "the row $name had no sound server, or left its sound folder: $sound"
  done
  # Wine's own folder of the prefixes' servers stays, as after any run.
  left=$(cd "$project/tmp" && ls -A | grep -v '^wine-' | tr '\n' ' ')
  [ -z "$left" ] || fail "the rows left in the temporary folder: $left"
}

# A session killed (CTest's row past its time limit) and begun again at once
# on its prefix (the row run again) begins only once the killed one's keeper
# has ended what it left, saying that it waits: the keeper, however late to
# see its session gone, ends the prefix's whole Wine server, and so would end
# the new session's programs. The keeper is held (stopped) from before the
# kill until the new session has begun its command or said that it waits;
# the new session's program then runs on to its end (exit code 7), which the
# case sets once the keeper has gone. That session, which ends by itself,
# ends its keeper too: the next of its prefix can begin at once.
late_keeper() {
  local build killed keeper again i rc
  windows_program sleeper || return
  build=$(build_folder late-keeper)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    "$GALLOWMERE_WINE64" "$2" & sleeper=$!
    for ((i = 0; i < 12000; i++)); do
      [ "$(cat /proc/$sleeper/comm 2>/dev/null)" = sleeper.exe ] && break; sleep 0.05
    done
    touch "$1/up"; wait' _ "$build" "$work/sleeper.exe" >/dev/null 2>&1 &
  killed=$!
  wait_for_file "$build/up" || { kill -9 $killed; return; }
  keeper=$(pgrep -f "session-keeper.sh $build/wine-session/state.$killed ")
  [ -n "$keeper" ] || { fail "late keeper: the session has no keeper"; kill $killed; wait $killed; return; }
  kill -STOP $keeper
  kill -9 $killed
  wait $killed 2>/dev/null
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    "$GALLOWMERE_WINE64" "$2" "$3" & program=$!
    for ((i = 0; i < 12000; i++)); do
      [ "$(cat /proc/$program/comm 2>/dev/null)" = sleeper.exe ] && break; sleep 0.05
    done
    echo up >"$1/running"; wait $program' _ "$build" "$work/sleeper.exe" "Z:${build//\//\\}\\ended" \
    >/dev/null 2>"$build/err" &
  again=$!
  for ((i = 0; i < 12000; i++)); do
    [ -e "$build/running" ] || grep -q "waiting for its end" "$build/err" && break
    kill -0 $again 2>/dev/null || break
    sleep 0.05
  done
  [ ! -e "$build/running" ] || fail "late keeper: a session began on its prefix while the keeper of the killed one had yet to end it"
  kill -CONT $keeper
  wait_for_keeper "$build/wine-session/state.$killed "
  wait_for_line "$build/running" up $again
  touch "$build/ended"
  wait $again
  rc=$?
  flock -n "$build/wine-session/prefix.lock" true \
    || fail "late keeper: a session that ended by itself left its prefix held by its keeper"
  [ $rc = 7 ] || fail "late keeper: the program of the session begun after the kill did not run on to its end" \
    "(exit code $rc, not 7): $(cat "$build/err")"
}

# A session killed while its sound server starts (seconds on a busy machine)
# leaves neither its sound folder (in /tmp, for a session folder and a
# temporary folder this deep) nor anything in the temporary folder (a private
# one here): the session's state names the folder before it is made, for the
# keeper to remove. The start is held by a pulseaudio that names its folder
# and waits, and the session killed then.
killed_starting_sound() {
  local build held=$work/held-sound tmp=$work/held-sound-tmp session left
  build=$(build_folder "starting-sound/$deep")
  mkdir -p "$held/bin" "$tmp"
  printf '%s\n' '#!/bin/sh' "held='$held'" 'echo "$XDG_RUNTIME_DIR" >"$held/folder"' 'touch "$held/starting"' \
    'exec sleep 600' >"$held/bin/pulseaudio"
  chmod +x "$held/bin/pulseaudio"
  PATH=$held/bin:$PATH TMPDIR=$tmp "$TOOLS/wine-session.sh" "$build" -- true >/dev/null 2>&1 &
  session=$!
  wait_for_file "$held/starting" || { kill $session; wait $session; return; }
  kill -9 $session
  wait $session 2>/dev/null
  wait_for_keeper "$build/"
  # Wine's own folder of the prefix's server stays, as after any run.
  left=$(cd "$tmp" && ls -A | grep -v '^wine-' | tr '\n' ' ')
  [ -z "$left" ] || fail "a session killed while its sound server started left in the temporary folder: $left"
  [ -s "$held/folder" ] && [ ! -e "$(cat "$held/folder")" ] \
    || fail "a session killed while its sound server started left its sound folder $(cat "$held/folder" 2>/dev/null)"
}

# A build folder for run-program.sh, with the helpers it builds beside a
# tree (close-windows.exe, close-message-boxes.exe) that an earlier row of
# the case built: each case builds them once, in its first row, rather than
# every row (a compile takes seconds, a minute on a busy machine).
runner_folder() {
  local build helper
  build=$(build_folder "$1")
  for helper in "$work"/helpers/*.exe; do [ ! -e "$helper" ] || ln "$helper" "$build/"; done
  echo "$build"
}

# Keeps the helpers that run-program.sh built in the build folder, for the
# later rows of the case (runner_folder).
keep_helpers() {
  local helper
  mkdir -p "$work/helpers"
  for helper in close-windows close-message-boxes; do
    [ -e "$work/helpers/$helper.exe" ] || [ ! -e "$1/$helper.exe" ] || ln "$1/$helper.exe" "$work/helpers/"
  done
}

# A session that makes a display of its own names it in one line, so that a
# user can look at it or send it keys; a session on the caller's display
# names none.
display_line() {
  local build other lines
  build=$(build_folder display); other=$(build_folder display-other)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    echo "$DISPLAY" >"$1/display"
    "$2/wine-session.sh" --use-display "$3" -- true 2>"$1/err.caller"' _ "$build" "$TOOLS" "$other" 2>"$build/err"
  lines=$(grep -c "^wine-session: its own display" "$build/err")
  grep -qxF "wine-session: its own display is DISPLAY=$(cat "$build/display" 2>/dev/null)" "$build/err" && [ "$lines" = 1 ] \
    || fail "a session with a display of its own did not name it in one line: $(cat "$build/err")"
  [ -f "$build/err.caller" ] && ! grep -q "its own display" "$build/err.caller" \
    || fail "a session on the caller's display named one of its own: $(cat "$build/err.caller" 2>/dev/null)"
}

# An X display of the test's own, as a user's display would be: its number
# goes to the file named.
start_own_display() {
  : >"$1"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$1" >/dev/null 2>&1 &
  own_display_pid=$!
  wait_for_line "$1" "" $own_display_pid && [ -s "$1" ]
}

# Ctrl+C in the terminal of run-program.sh (run-clock.sh) asks the program to
# close as closing its window would: it ends in order with its own exit code,
# which is printed and returned. A program that shows only a dialog (the
# crash report's, on a display where nobody answered it) has its dialog
# closed as its close button would. A second Ctrl+C ends a program that
# stays, and the end says so in a line of its own, with no line of the
# shell's job table. What the program writes to its error output stays off
# the terminal, in a file that the end names.
# The terminal's Ctrl+C goes to its foreground job's whole process group.
# The runner starts with Ctrl+C's default handling, as from a terminal,
# although this test may run as a background job, which ignores it.
#   the stand-in's argument | its display | Ctrl+C presses | the exit code | the closing line
interrupt_cases=(
  "|private|1|6|closable-window.exe ended with exit code 6."
  "--stays|private|2|137|closable-window.exe was ended at once by the second Ctrl+C (exit code 137)."
  "--dialog|own|1|21|closable-window.exe ended with exit code 21."
)
interrupted() {
  local build row arg display presses want closing n=0 i runner rc own_display_pid=""
  windows_program closable-window || return
  for row in "${interrupt_cases[@]}"; do
    IFS='|' read -r arg display presses want closing <<<"$row"
    n=$((n + 1))
    build=$(runner_folder "interrupt-$n")
    if [ "$display" = own ]; then
      start_own_display "$build/display" || { fail "no display for the case $arg"; continue; }
    fi
    (set -m
      if [ "$display" = own ]; then export DISPLAY=:$(head -1 "$build/display"); else unset DISPLAY; fi
      env --default-signal=INT "$TOOLS/run-program.sh" "$build" SessionClosableTest "$work/closable-window.exe" $arg \
        >"$build/out" 2>&1 &
      echo $! >"$build/runner"
      wait $!
      echo $? >"$build/rc") >/dev/null 2>&1 &
    runner=$!
    if ! wait_for_line "$build/out" "closable-window: up" $runner; then
      kill -9 -- "-$(cat "$build/runner")" 2>/dev/null; wait $runner
      fail "the program run by run-program.sh did not come up: $(cat "$build/out")"
      continue
    fi
    for ((i = 1; i <= presses; i++)); do
      kill -INT -- "-$(cat "$build/runner")"
      wait_for_line "$build/out" "$([ $i = 1 ] && echo "Ctrl+C: asking" || echo "Ctrl+C again")" $runner
    done
    # A runner that took no Ctrl+C is ended as its caller's TERM ends it
    # (twice: at once), so that the case ends.
    if ! wait_for_line "$build/out" "$closing" $runner; then
      kill -TERM "$(cat "$build/runner")"; wait_for_line "$build/out" "Ctrl+C: asking" $runner
      kill -TERM "$(cat "$build/runner")"
    fi
    wait $runner
    keep_helpers "$build"
    if [ -n "$own_display_pid" ]; then kill "$own_display_pid"; wait "$own_display_pid"; own_display_pid=""; fi
    rc=$(cat "$build/rc" 2>/dev/null)
    [ "$rc" = "$want" ] || fail "after $presses Ctrl+C ${arg:+($arg)}: exit code $rc, not $want: $(cat "$build/out")"
    [ "$(tail -1 "$build/out")" = "$closing" ] \
      || fail "after $presses Ctrl+C ${arg:+($arg)}: the end was not \"$closing\": $(cat "$build/out")"
    ! grep -q "Killed" "$build/out" \
      || fail "after $presses Ctrl+C ${arg:+($arg)}: a line of the shell's job table came out: $(cat "$build/out")"
    ! grep -q "a line on the error output" "$build/out" && grep -q "a line on the error output" "$build/run-errors.log" \
      && grep -qF "is in $build/run-errors.log." "$build/out" \
      || fail "${arg:-a window}: the program's error output is on the terminal, or not in the file the end names: $(cat "$build/out")"
  done
}

# On a display nobody sees, run-program.sh (run-clock.sh) prints and answers
# the program's message boxes: with the default button, as after a click on
# it; and any other dialog (the crash report's) as its close button would,
# since nobody chose its actions. The program goes on and ends with its own
# exit code. On a terminal the lines read as plain text, with no
# cursor-control codes (the terminal's own carriage returns aside).
#   the program and its argument | what the lines say | the exit code
answered_cases=(
  "message-box|A message box on the hidden display, answered with its default button:#  Session test: Nothing to attach to.#  This program will now exit.|10"
  "closable-window --dialog|A dialog on the hidden display, closed as its close button would:#  Session test report: The program has met a problem.#  A report can be sent.|21"
)
message_boxes() {
  local build row program arg lines want n=0 rc
  windows_program message-box || return
  windows_program closable-window || return
  for row in "${answered_cases[@]}"; do
    IFS='|' read -r program lines want <<<"$row"
    read -r program arg <<<"$program"
    n=$((n + 1))
    build=$(runner_folder "answered-$n")
    # The runner's output goes to a terminal, which "script" records.
    env -u DISPLAY script -qec "bash '$TOOLS/run-program.sh' '$build' NoSuchClass '$work/$program.exe' $arg" \
      /dev/null >"$build/out" 2>&1 </dev/null
    rc=$?
    keep_helpers "$build"
    [ $rc = "$want" ] || fail "$program $arg: a program whose box was answered ended with exit code $rc, not its own $want: $(cat "$build/out")"
    tr '#' '\n' <<<"$lines" >"$build/want"
    tr -d '\r' <"$build/out" | grep -A2 -xF "$(head -1 "$build/want")" | cmp -s - "$build/want" \
      || fail "$program $arg: the box was not printed as plain lines: $(cat -A "$build/out")"
  done
}

# A program whose exit codes the reader cannot look up where they would (a
# DirectShow host's, which run-clock.sh starts with /DIRECTSHOWHOST) has its
# code printed with what it means; a code the table does not name is printed
# alone. The stand-in's box is answered, and it ends with exit code 10.
#   the table of exit codes (# between lines) | the closing line
meaning_cases=(
  "2 as a stand-in: started alone#10 as a stand-in: its box was answered|message-box.exe ended with exit code 10 (as a stand-in: its box was answered)."
  "2 as a stand-in: started alone|message-box.exe ended with exit code 10."
)
exit_code_meanings() {
  local build row table closing n=0 rc
  windows_program message-box || return
  for row in "${meaning_cases[@]}"; do
    IFS='|' read -r table closing <<<"$row"
    n=$((n + 1))
    build=$(runner_folder "meaning-$n")
    env -u DISPLAY "$TOOLS/run-program.sh" --exit-codes "$(tr '#' '\n' <<<"$table")" "$build" NoSuchClass \
      "$work/message-box.exe" >"$build/out" 2>&1 </dev/null
    rc=$?
    keep_helpers "$build"
    [ $rc = 10 ] || fail "with a table of exit codes: exit code $rc, not the program's own 10: $(cat "$build/out")"
    [ "$(tail -1 "$build/out")" = "$closing" ] \
      || fail "with the table \"$table\": the end was not \"$closing\": $(cat "$build/out")"
  done
}

# A wrong command line of run-program.sh gets its usage line and exit code 2,
# not the shell's bare complaint.
#   the arguments (# between them)
usage_cases=(
  "--exit-codes"
  ""
  "--exit-codes#0 done#build"
  "build#SomeClass"
)
run_program_usage() {
  local row args rc want="usage: $TOOLS/run-program.sh [--exit-codes TABLE] BUILD_DIR WINDOW_CLASS PROGRAM [ARGS...]"
  for row in "${usage_cases[@]}"; do
    args=()
    [ -z "$row" ] || IFS='#' read -r -a args <<<"$row"
    (cd "$work" && "$TOOLS/run-program.sh" "${args[@]}" >"$work/usage.out" 2>"$work/usage.err" </dev/null)
    rc=$?
    [ $rc = 2 ] && [ ! -s "$work/usage.out" ] && [ "$(cat "$work/usage.err")" = "$want" ] \
      || fail "run-program.sh ${row//#/ }: exit code $rc and not just its usage line: $(cat "$work/usage.out" "$work/usage.err")"
  done
}

# run-clock.sh, its set-up and build stood in for, and run-program.sh by a
# script that keeps what it was given: what it says without a display, and
# the exit codes it hands on for a DirectShow host, which are every code the
# host has (DirectShowHost.h), each with a meaning, from the one table (the
# README's).
#   the renderer's argument | the "No display" line
run_clock_cases=(
  "|No display: the clock runs on a private one that nobody sees (useful for its log and pictures); its message boxes and dialogs are printed here and answered."
  "/DIRECTSHOWHOST|No display: a DirectShow host opens no window, and without the renderer it plays nothing; it runs on a private display that nobody sees, and the run shows only how it ends."
)
run_clock() {
  local fake=$work/run-clock row arg line n=0 given codes host_codes table
  mkdir -p "$fake/scripts" "$fake/tools/wine"
  cp "$ROOT/scripts/run-clock.sh" "$fake/scripts/"
  ln -s "$ROOT/README.md" "$fake/README.md"
  printf '%s\n' 'ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)' 'install_everything() { :; }' \
    'build_host_tools() { :; }' 'configure_tree() { :; }' 'build_tree() { :; }' >"$fake/scripts/common.sh"
  printf '%s\n' '#!/usr/bin/env bash' 'printf "%s\0" "$@" >"$FAKE_GIVEN"' >"$fake/tools/wine/run-program.sh"
  chmod +x "$fake/tools/wine/run-program.sh"
  host_codes=$(sed -n 's/^constexpr int kExit[A-Za-z]* = \([0-9]*\);.*/\1/p' "$ROOT/engine/src/Sound/DirectShow/DirectShowHost.h" | sort -n)
  [ -n "$host_codes" ] || fail "run-clock.sh: no exit codes of the host found in DirectShowHost.h"
  for row in "${run_clock_cases[@]}"; do
    IFS='|' read -r arg line <<<"$row"
    n=$((n + 1))
    env -u DISPLAY FAKE_GIVEN="$work/run-clock.given.$n" bash "$fake/scripts/run-clock.sh" $arg >"$work/run-clock.out.$n" 2>&1
    grep -qxF "$line" "$work/run-clock.out.$n" || fail "run-clock.sh $arg: not the line \"$line\": $(cat "$work/run-clock.out.$n")"
    mapfile -d '' given <"$work/run-clock.given.$n"
    if [ -z "$arg" ]; then
      [ "${given[0]:-}" != --exit-codes ] || fail "run-clock.sh: exit codes given for the clock: ${given[1]}"
      continue
    fi
    table=""
    [ "${given[0]:-}" = --exit-codes ] && table=${given[1]}
    codes=$(sed -n 's/^\([0-9]*\) as a DirectShow host: ..*/\1/p' <<<"$table" | sort -n)
    [ "$codes" = "$host_codes" ] && [ "$(wc -l <<<"$table")" = "$(wc -l <<<"$codes")" ] \
      || fail "run-clock.sh $arg: the exit codes handed on are not the host's ($(echo $host_codes)), each with a meaning: $table"
  done
}

# The C runtime of a Windows program and kernel32 give the same local time,
# whatever form of TZ the session or the program is started with.
#   TZ of the program ("-": only the session's, Asia/Kolkata) | the zone's bias it must see (empty: any)
zone_cases=(
  "-|"
  "Asia/Kolkata|"
  ":Asia/Kolkata|"
  "Europe/Berlin|"
  "IST-5:30|-330"
)
zones() {
  local build row tz bias n=0 out
  windows_program local-time || return
  build=$(build_folder zones)
  for row in "${zone_cases[@]}"; do echo "${row%%|*}"; done >"$build/cases"
  TZ=Asia/Kolkata "$TOOLS/wine-session.sh" "$build" -- bash -c '
    n=0
    while read -r tz; do
      n=$((n + 1))
      if [ "$tz" = - ]; then "$2/wine-run.sh" "$3"; else TZ=$tz "$2/wine-run.sh" "$3"; fi >"$1/zone.$n" 2>&1
      echo $? >>"$1/zone.$n"
    done <"$1/cases"' _ "$build" "$TOOLS" "$work/local-time.exe" 2>/dev/null
  for row in "${zone_cases[@]}"; do
    n=$((n + 1)); tz=${row%%|*}; bias=${row#*|}
    out=$(tr -d '\r' <"$build/zone.$n" 2>/dev/null)
    [ "$(tail -1 <<<"$out")" = 0 ] || fail "TZ=$tz: the C runtime's local time is not kernel32's: $(head -1 <<<"$out")"
    if [ -n "$bias" ] && ! grep -q "bias $bias\$" <<<"$out"; then fail "TZ=$tz: the zone is not the one TZ names: $(head -1 <<<"$out")"; fi
  done
}

# Clearing the prefix's settings between test runs removes what a killed test
# left (its settings, a usage-statistics identity, the statistics switch taken
# away) and keeps usage statistics off.
#   registry value | whether it is there after the clearing
settings_cases=(
  "HKLM\\Software\\Quorvatek|DisableAnalytics|1"
  "HKLM\\Software\\Quorvatek|ClientGuid|0"
  "HKLM\\Software\\Quorvatek|SessionCount|0"
  "HKLM\\Software\\Quorvatek|LogsRootDir|0"
  "HKCU\\Software\\Quorvatek\\Gallowmere|Volume|0"
)
cleared_settings() {
  local build row
  build=$(build_folder settings)
  printf '%s\n' "${settings_cases[@]}" >"$build/cases"
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    reg() { "$GALLOWMERE_WINE64" reg "$@" >/dev/null 2>&1; }
    reg add "HKLM\\Software\\Quorvatek" /v ClientGuid /d 0123ABCD /f
    reg add "HKLM\\Software\\Quorvatek" /v SessionCount /d 3 /f
    reg add "HKLM\\Software\\Quorvatek" /v LogsRootDir /d "C:\\logs" /f
    reg add "HKCU\\Software\\Quorvatek\\Gallowmere" /v Volume /d "1: 50" /f
    reg delete "HKLM\\Software\\Quorvatek" /v DisableAnalytics /f
    # As two test runs one after the other do.
    bash "$2/clear-settings.sh" && bash "$2/clear-settings.sh" || exit 1
    while IFS="|" read -r key name _; do
      if reg query "$key" /v "$name"; then echo "$key|$name|1"; else echo "$key|$name|0"; fi
    done <"$1/cases" >"$1/found"' _ "$build" "$TOOLS" 2>/dev/null \
    || fail "clearing the settings failed"
  for row in "${settings_cases[@]}"; do
    grep -qxF "$row" "$build/found" 2>/dev/null || fail "after clearing the settings: not $row (0: gone, 1: there)"
  done
}

# The runner's verdict on what a test program left: its exit code and its
# report. Wine is stood in for by a script that writes the case's report.
#   case | the program's exit code | its report | the runner's exit code
report_run='<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2" failures="0" disabled="1" errors="0" time="0.01" timestamp="2026-01-01T00:00:00.000" name="AllTests">
  <testsuite name="Suite" tests="2" failures="0" disabled="1" skipped="0" errors="0" time="0." timestamp="2026-01-01T00:00:00.000">
    <testcase name="Works" file="Suite.cpp" line="3" status="run" result="completed" time="0." timestamp="2026-01-01T00:00:00.000" classname="Suite" />
    <testcase name="DISABLED_Later" file="Suite.cpp" line="8" status="notrun" result="suppressed" time="0." timestamp="1970-01-01T00:00:00.000" classname="Suite" />
  </testsuite>
</testsuites>'
report_none='<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="0" failures="0" disabled="0" errors="0" time="0." timestamp="2026-01-01T00:00:00.000" name="AllTests">
</testsuites>'
report_disabled=$(grep -v 'status="run"' <<<"$report_run")
runner_cases=(
  "tests ran|0|report_run|0"
  "a test failed|1|report_run|1"
  "ended early with exit code 0|0||1"
  "crashed|3||3"
  "a filter that matches no test|0|report_none|1"
  "only disabled tests|0|report_disabled|1"
)
runner_verdicts() {
  local row name code report want rc
  cat >"$work/fake-wine" <<'EOF'
#!/usr/bin/env bash
for arg; do case $arg in --gtest_output=xml:*) out=${arg#--gtest_output=xml:} ;; esac; done
[ -z "$FAKE_REPORT" ] || printf '%s\n' "$FAKE_REPORT" >"$out"
exit "$FAKE_EXIT"
EOF
  chmod +x "$work/fake-wine"
  for row in "${runner_cases[@]}"; do
    IFS='|' read -r name code report want <<<"$row"
    (cd "$work" && GALLOWMERE_WINE_SESSION=1 GALLOWMERE_WINE64="$work/fake-wine" FAKE_EXIT=$code \
       FAKE_REPORT=${report:+${!report}} bash "$TOOLS/run-gtest.sh" verdict.xml "$work/Suite.exe" >/dev/null 2>&1)
    rc=$?
    [ "$rc" = "$want" ] || fail "run-gtest: $name: exit code $rc, not $want"
  done
}

# A session whose server died mid-run (Wine's server has crashed under tests)
# leaves none of its programs running once it ends, though the server's own
# end can no longer reach them. The case shows something only when a server
# was killed and a program outlived it: both are checked.
dead_server() {
  local build left
  windows_program sleeper || return
  build=$(build_folder dead-server)
  "$TOOLS/wine-session.sh" "$build" -- bash -c '
    echo "$GALLOWMERE_WINE_SESSION" >"$1/mark"
    "$GALLOWMERE_WINE64" "$2" & sleeper=$!
    # Running once Wine has named the process after its program.
    for ((i = 0; i < 12000; i++)); do
      [ "$(cat /proc/$sleeper/comm 2>/dev/null)" = sleeper.exe ] && break; sleep 0.05
    done
    for pid in $(pgrep -x wineserver64); do
      grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && kill -9 "$pid" && echo "$pid" >>"$1/killed"
    done
    for pid in $(cat "$1/killed" 2>/dev/null); do
      while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    done
    kill -0 "$sleeper" 2>/dev/null && echo "$sleeper" >"$1/outlived"
    exit 0' _ "$build" "$work/sleeper.exe" >/dev/null 2>&1 || fail "the session with a server that died did not start"
  [ -s "$build/killed" ] || fail "dead server: no server of the session was found to kill"
  [ -s "$build/outlived" ] || fail "dead server: no program outlived the server, so the case shows nothing"
  left=$(marked_processes "$(cat "$build/mark" 2>/dev/null)")
  [ -z "$left" ] || fail "a session whose server died left programs running: $left"
}

# The prefix's lock stays with the script that makes the prefix
# (make-prefix.sh): none of the Wine programs it starts gets it, or the
# server and the programs it keeps running would hold it open. Wine and its
# server are stood in for by a program that notes when it holds the lock.
prefix_lock_kept() {
  local folder=$work/lock-kept stand_in=$work/lock-kept/holds-lock
  mkdir -p "$folder"
  printf '%s\n' '#!/usr/bin/env bash' 'mkdir -p "$WINEPREFIX"' 'for fd in /proc/$$/fd/*; do' \
    '  [ "$(readlink "$fd")" != "$WINEPREFIX.lock" ] || echo "$*" >>"${WINEPREFIX%/*}/held"' 'done' >"$stand_in"
  chmod +x "$stand_in"
  GALLOWMERE_WINE64=$stand_in GALLOWMERE_WINESERVER=$stand_in "$TOOLS/make-prefix.sh" "$folder/wineprefix" >/dev/null 2>&1 \
    && [ -f "$folder/wineprefix/.gallowmere-ready-2" ] || fail "no prefix was made with Wine stood in for"
  [ ! -e "$folder/held" ] || fail "Wine's programs got the prefix's lock: $(tr '\n' ';' <"$folder/held")"
}

# A caller that exported the session's prefix (as one does to run regedit in
# it) is no program of the session: it outlives the session's end and gets the
# command's exit code. The session's Xvfb is stopped in order, so that it
# removes its display's socket itself (a killed one leaves it), and waiting for
# it says nothing.
caller_with_the_prefix() {
  local build socket
  build=$(build_folder caller)
  env -u TZ WINEPREFIX="$build/wineprefix" bash -c '
    "$1/wine-session.sh" "$2" -- bash -c "echo /tmp/.X11-unix/X\${DISPLAY#:} >\"\$1/socket\"
      stat -c \"%i %.9Y\" /tmp/.X11-unix/X\${DISPLAY#:} >\"\$1/socket-id\"; exit 7" _ "$2" 2>"$2/err"
    echo $? >"$2/rc"' _ "$TOOLS" "$build" >/dev/null 2>&1
  [ "$(cat "$build/rc" 2>/dev/null)" = 7 ] \
    || fail "a caller that exported the prefix did not outlive the session, or got exit code $(cat "$build/rc" 2>/dev/null) instead of 7"
  socket=$(cat "$build/socket" 2>/dev/null)
  [ -s "$build/socket-id" ] || fail "the session's display has no socket to check"
  # Another session may have opened a display of the same number since.
  [ "$(stat -c '%i %.9Y' "$socket" 2>/dev/null)" != "$(cat "$build/socket-id")" ] \
    || fail "the session's Xvfb was killed, not stopped: its socket $socket is left"
  [ -z "$(said_besides_display "$build/err")" ] || fail "the session said something: $(cat "$build/err")"
}

for case_name in "${cases[@]}"; do "$case_name"; done
[ $failed = 0 ] && echo "session-tests: passed"
exit $failed
