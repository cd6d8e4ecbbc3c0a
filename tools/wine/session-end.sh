# Sourced by wine-session.sh and session-keeper.sh: the end of a session.
#
# A session ends what it started when its command is over, and when it is
# ended itself by a signal. Killed, it cannot: CTest ends a test past its time
# limit by stopping and killing (SIGKILL) the test's process and every process
# below it, and the servers a session starts are not below it: the Wine server
# with Wine's programs and the sound server leave the session's tree as they
# start, and Xvfb is started outside it, so that it outlives the programs on
# it (wine-session.sh). The session's keeper (session-keeper.sh), a process
# outside the session's tree started as the session begins, waits for the
# session's process to go; a session that ended what it started has removed
# its state file by then, and for one that did not, the keeper ends what the
# file names.
#
# One session of a prefix at a time: the keeper ends the prefix's whole Wine
# server, and a session begun on the prefix before a killed one's keeper had
# seen it gone (every half second, later on a busy machine) lost its server
# and programs to it, as a CTest row run again at once after its time limit
# would. The session takes the prefix's lock as it begins and hands it to its
# keeper, which holds it until the session and its end are over; the next
# session of the prefix waits for it.

# The start of a process (in clock ticks since boot): with its pid, it names
# the process, whose pid another may take once it has gone.
process_start() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# Whether the process of that pid and start still runs (a zombie does not).
process_runs() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[19]}" = "$2" ] && [ "${fields[0]}" != Z ]
}

# What the keeper needs to end the session, rewritten whole as it changes.
session_state=""
session_state_names=(WINEPREFIX WINESERVER session_mark outer_notes GALLOWMERE_SESSION_NOTES xvfb_pid xvfb_start
  sound_folder sound_server_pid GALLOWMERE_SOUND_CONTROL sound_priorities_file)
save_session_state() {
  local name
  for name in "${session_state_names[@]}"; do printf '%s=%q\n' "$name" "${!name:-}"; done >"$session_state.new" \
    && mv -f "$session_state.new" "$session_state"
}

# Takes the lock of the session's prefix, waiting, with a line that says so,
# for the last session of the prefix to end. The bound is far beyond what a
# keeper's end takes on a busy machine: it only ends a wait for a session
# that runs on (another's, on the same build folder) or a keeper that never
# ends.
prefix_lock="" prefix_lock_fd="" prefix_lock_wait=300
take_prefix_lock() {
  prefix_lock=$1
  exec {prefix_lock_fd}>>"$prefix_lock"
  flock -n "$prefix_lock_fd" && return 0
  echo "wine-session: another session of the prefix $WINEPREFIX runs or is ending: waiting for its end" \
    "($prefix_lock_wait s at most)" >&2
  flock -w "$prefix_lock_wait" "$prefix_lock_fd" && return 0
  echo "wine-session: the other session of the prefix $WINEPREFIX did not end within $prefix_lock_wait s (its keeper:" \
    "pid $(cat "$prefix_lock" 2>/dev/null)): this one does not begin, as that end would end its programs" >&2
  return 1
}

# Starts the keeper of this session: unmarked, or the sweep of an outer
# session would end it; in a session of its own, out of reach of the
# terminal's Ctrl+C and of a kill of the caller's process group; and no
# child of this process, or CTest would kill it with it. It takes the
# prefix's lock along; the session lets go of it, so that none of its
# programs holds it: one that outlived the session would keep every next
# session of the prefix waiting.
session_keeper="" session_keeper_start=""
start_session_keeper() {
  session_state=$1
  save_session_state
  session_keeper=$(env -u GALLOWMERE_WINE_SESSION setsid bash "$session_tools/session-keeper.sh" "$session_state" $$ \
    "$(process_start $$)" "$prefix_lock_fd" </dev/null >/dev/null 2>&1 & echo $!)
  session_keeper_start=$(process_start "$session_keeper") || session_keeper_start=""
  exec {prefix_lock_fd}>&-
  echo "$session_keeper" >"$prefix_lock"
}

# A session that has ended what it started leaves its keeper nothing to do:
# ended now rather than at its next look, it lets the next session of the
# prefix begin at once. The bound only ends a wait for one that never goes.
end_session_keeper() {
  local deadline=$((SECONDS + 60))
  process_runs "$session_keeper" "$session_keeper_start" || return 0
  kill "$session_keeper" 2>/dev/null
  while process_runs "$session_keeper" "$session_keeper_start" && [ $SECONDS -lt $deadline ]; do pause_for 0.05; done
}

# Ends every process that carries the mark, or a mark nested in it (a
# session started by one of its programs). A server that died (Wine's server
# has crashed under tests) leaves the session's programs running: its
# services and desktop, a test that waited on it. The server's own end
# cannot reach them, and they would hold what they inherited (a build lock,
# an output pipe) for good. A program may start others while it is being
# ended (the sound control between two of its turns): each round stops what
# it finds, which then starts nothing more, and looks again, until a round
# finds nothing new; the stopped are then killed. The rounds are bounded,
# for a program that starts the next and ends faster than a round looks. The
# search runs unmarked, or it would find itself.
end_marked_programs() {
  local pattern="GALLOWMERE_WINE_SESSION=${1//./\\.}(/[0-9./]+)?" round environ pid new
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

# Xvfb is stopped in order, so that it removes its display's socket itself
# (a killed one leaves it in /tmp). It is no child of the session
# (wine-session.sh), which waits for it here; the bound only ends one that
# never stops.
stop_xvfb() {
  local deadline=$((SECONDS + 60))
  [ -n "$xvfb_pid" ] || return 0
  ! process_runs "$xvfb_pid" "$xvfb_start" || kill "$xvfb_pid" 2>/dev/null
  while process_runs "$xvfb_pid" "$xvfb_start"; do
    if [ $SECONDS -ge $deadline ]; then kill -KILL "$xvfb_pid" 2>/dev/null; break; fi
    pause_for 0.05
  done
  xvfb_pid=""
}

# Ends the session, each step whatever the one before met (the shell's
# errexit would end the end at the first step that fails, the sound server's
# pid file gone after the sound control's stop, say); a signal that comes
# meanwhile waits. "kept": the keeper ends a session whose process has gone,
# and pids that were the session's children may be others' by now: what
# carries the mark is ended by the sweep instead.
end_session() {
  set +e
  trap '' HUP INT TERM
  print_notes
  "$WINESERVER" -k >/dev/null 2>&1
  if [ "${1:-}" = kept ]; then
    sound_control_pid=""
    rm -f "$sound_priorities_file"
  fi
  stop_sound
  end_marked_programs "$session_mark"
  # After the sweep: a sound server that a program of the session started
  # while the session ended fills its folder again.
  remove_sound_files
  stop_xvfb
  rm -f "$session_state"
  [ "${1:-}" = kept ] || end_session_keeper
}
