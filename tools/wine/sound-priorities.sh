#!/usr/bin/env bash
# Stands in, for the renderer runs of a Wine session, for the priorities
# Windows gives the sound path, which Wine does not pass on to Linux: under
# Wine every thread runs at the same Linux priority, so the renderer's
# drawing starves Wine's own mixer in its process, and busy programs the
# DirectShow hosts and the servers. Run inside a session (it looks at the
# processes that carry the session's mark) until it is ended:
#
#   tools/wine/sound-priorities.sh [--priorities] [--cores LIST]
#   tools/wine/sound-priorities.sh --check
#
# Every second it looks at the session's processes, so that threads and
# hosts started later are reached too:
# --priorities  every thread of the DirectShow hosts (a class above the
#               renderer's), and every thread of the renderer but those that
#               draw (its first thread, which runs the frames, wined3d_cs
#               and llvmpipe-*), runs at nice -10. Where the kernel groups
#               processes by session (autogroup), a thread's nice value
#               weighs only against the threads of its own session, and
#               sessions share the cores as equals: Wine starts each host,
#               and the wineserver and the sound server run, in a session of
#               their own, and those sessions are raised too, as the host's
#               class is on Windows, and as Windows' kernel and audio service
#               run, which no busy program holds up. Never the session this
#               script runs in (with what started it: a test, a benchmark's
#               busy loops).
# --cores       pins the renderer and its hosts to these cores (taskset's
#               list).
# --check       ends at once: 0 where priorities can be raised (as root),
#               1 where they cannot.
set -uo pipefail

priorities=0
cores=""
while [ $# -gt 0 ]; do
  case $1 in
    --priorities) priorities=1; shift ;;
    --cores) cores=${2:-}; shift 2 || exit 2 ;;
    --check) renice -n -1 -p $BASHPID >/dev/null 2>&1; exit ;;
    *) echo "usage: $0 [--priorities] [--cores LIST] | --check" >&2; exit 2 ;;
  esac
done
[ -n "${GALLOWMERE_WINE_SESSION:-}" ] || { echo "sound-priorities: not inside a Wine session" >&2; exit 2; }

# A process that never began a session of its own (one started by a
# machine's first process, as a CI runner may be) is in the kernel's default
# group, whose file reads empty: the sessions Wine starts are still groups of
# their own, and are raised all the same.
own_group=""
read -r own_group 2>/dev/null <"/proc/$BASHPID/autogroup" || true

raise_session() {
  local pid=$1 cmdline=$2 group
  [ -w "/proc/$pid/autogroup" ] || return 0
  case $cmdline in */DIRECTSHOWHOST* | */wineserver* | pulseaudio*) ;; *) return 0 ;; esac
  read -r group 2>/dev/null <"/proc/$pid/autogroup" && [ -n "$group" ] || return 0
  [ "${group%% *}" != "${own_group%% *}" ] || return 0
  [[ $group == *" nice -10" ]] || echo -10 >"/proc/$pid/autogroup" 2>/dev/null || true
}

# The threads of a renderer process that carry its sound: all of a host's,
# and a renderer's but its first and those that draw; those not yet raised.
sound_threads() {
  local pid=$1 cmdline=$2 task tid name stat fields
  # Read with the shell's own means: the loop runs every second beside what
  # it stands in for.
  for task in /proc/"$pid"/task/[0-9]*; do
    tid=${task##*/}
    [ "$tid" != "$pid" ] || [[ $cmdline == */DIRECTSHOWHOST* ]] || continue
    read -r name 2>/dev/null <"$task/comm" || continue
    case $name in llvmpipe-* | wined3d_cs) continue ;; esac
    # The nice value is the 19th field, after a name in brackets.
    read -r stat 2>/dev/null <"$task/stat" || continue
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[16]}" = -10 ] || echo "$tid"
  done
}

while :; do
  # The search itself runs unmarked, or it would find itself.
  for environ in $(env -u GALLOWMERE_WINE_SESSION grep -lzxF "GALLOWMERE_WINE_SESSION=$GALLOWMERE_WINE_SESSION" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}; pid=${pid%/environ}
    cmdline=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
    [ $priorities = 0 ] || raise_session "$pid" "$cmdline"
    [[ $cmdline == *Gallowmere.exe* ]] || continue
    [ -z "$cores" ] || taskset -a -p -c "$cores" "$pid" >/dev/null 2>&1 || true
    [ $priorities = 1 ] || continue
    mapfile -t sound < <(sound_threads "$pid" "$cmdline")
    [ ${#sound[@]} = 0 ] || renice -n -10 -p "${sound[@]}" >/dev/null 2>&1 || true
  done
  sleep 1
done
