#!/usr/bin/env bash
# The music listening benchmark (not a test: it prints figures and passes; it
# fails only when it could not measure). It makes a list of marked songs (Ogg
# and MP3, short ones and random-bytes .mp3 files that no decoder plays),
# stores it as the playlist of a Wine session of its own, runs the renderer
# as a plain screensaver run, records what the session's sound device plays,
# closes the renderer as closing its window would, and maps the recording back
# to the songs (tools/musiclisten): per play the played length against the
# file's, audio heard twice, holes, cut starts and ends and the silence
# before each track, and what the log said about the entries.
#
#   scripts/bench-music-listen.sh [--minutes N] [--busy LOOPS] [--cores LIST] [--priorities] [--list ENTRIES]
#
# --minutes  how long to record once the clock shows (default 10)
# --busy     that many busy loops share the renderer's cores (default 0)
# --cores    pins the renderer, its DirectShow hosts and the busy loops to
#            these cores once the clock's sounds have faded in (taskset's
#            list; default with --busy: the last two). Wine draws with a
#            software renderer that starts a drawing thread per core it
#            sees at start, before the pinning: it is given as many as the
#            list holds, as on a machine of that many cores.
# --priorities
#            stands in for the priorities Windows gives sound threads, which
#            Wine does not pass on to Linux: every thread of the DirectShow
#            hosts (a class above the renderer's), and every thread of the
#            renderer but those that draw (its first thread, which runs the
#            frames, wined3d_cs and llvmpipe-*), runs at nice -10; where
#            the kernel groups processes by session (autogroup), so do the
#            sessions of the hosts, the wineserver and the sound server.
#            Needs the right to raise priorities (root).
# --list     the entries, such as "ogg:75,mp3:65,bad,ogg:0.5" (lengths in
#            seconds, from 0.1 to 600; "bad" is a random-bytes .mp3)
#
# The clock ticks as ever (the analysis tells its ticks apart); its chimes
# and strikes are switched off, as they would cover the songs for seconds.
# Everything lives in build/music-listen: the songs, the recording
# (recording.raw, 16-bit stereo at 44100 Hz) and the run's log.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
  echo "usage: $0 [--minutes N] [--busy LOOPS] [--cores LIST] [--priorities] [--list ENTRIES]" >&2
  exit 2
}
minutes=10
busy=0
cores=""
priorities=0
entries="ogg:75,mp3:65,bad,mp3:80,ogg:60,ogg:2,ogg:0.5,mp3:70,bad,ogg:85"
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=${2:-}; shift 2 || usage ;;
    --busy) busy=${2:-}; shift 2 || usage ;;
    --cores) cores=${2:-}; shift 2 || usage ;;
    --list) entries=${2:-}; shift 2 || usage ;;
    --priorities) priorities=1; shift ;;
    *) usage ;;
  esac
done
[[ $minutes =~ ^[0-9]+$ ]] && [ "$minutes" -ge 1 ] || usage
[[ $busy =~ ^[0-9]+$ ]] || usage
[ -z "$cores" ] || [[ $cores =~ ^[0-9]+([,-][0-9]+)*$ ]] || usage
if [ "$busy" -gt 0 ] && [ -z "$cores" ]; then
  cores="$(($(nproc) - 2)),$(($(nproc) - 1))"
fi
if [ -n "$cores" ]; then
  # A count of the cores in taskset's list, such as 6,7 or 4-7.
  drawing_threads=0
  for part in ${cores//,/ }; do
    drawing_threads=$((drawing_threads + ${part#*-} - ${part%-*} + 1))
  done
  export LP_NUM_THREADS=$drawing_threads
fi
if [ $priorities = 1 ] && ! (renice -n -1 -p $BASHPID >/dev/null 2>&1); then
  echo "bench-music-listen: could not measure: --priorities needs the right to raise priorities (root)" >&2
  exit 1
fi

install_everything
run="$ROOT/build/music-listen"
mkdir -p "$run/bin"
(
  # The build is shared with the tests; the run takes a copy of the renderer
  # and leaves the tree to them.
  exec 8>"$ROOT/build/.x86_64.lock"
  flock 8
  build_host_tools
  configure_tree x86_64 "$ROOT/build/x86_64"
  cmake --build "$ROOT/build/x86_64" -j "$JOBS" --target Gallowmere
  cp "$ROOT/build/x86_64/bin/Gallowmere.exe" "$run/bin/Gallowmere.exe"
)
x86_64-w64-mingw32-gcc -O2 -o "$run/bin/close-windows.exe" "$ROOT/tools/wine/close-windows.c" -luser32

# The songs, and the length of each file as a decoder reads it.
songs="$run/songs"
rm -rf "$songs"
"$ROOT/build/tools/bin/soundgen" --listen-songs "$songs" --list "$entries"
while IFS=$'\t' read -r file kind _; do
  [ "$kind" = mp3 ] || continue
  # Constant bit rate, with the header frame that gives decoders the length.
  lame --quiet -b 192 "$songs/${file%.mp3}.wav" "$songs/$file"
  rm "$songs/${file%.mp3}.wav"
  bytes=$(lame --quiet --decode -t "$songs/$file" - | wc -c)
  sed -i "s|^\($file\t.*\t\)-\$|\1$(awk -v b="$bytes" 'BEGIN { printf "%.6f", b / 4 / 44100 }')|" "$songs/songs.tsv"
done <"$songs/songs.tsv"

echo "bench-music-listen: list $entries; $minutes minutes once the clock shows; busy loops: $busy${cores:+ on cores $cores (with the renderer)}$([ $priorities = 0 ] || echo "; sound threads at nice -10")"
echo "bench-music-listen: load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs inside the Wine session.
listen_run() {
  local log="" renderer started rc ended=0
  # What this run starts beside the renderer ends with it, however it ends.
  loops=() pin="" recorder=""
  finish() {
    [ ${#loops[@]} = 0 ] || kill "${loops[@]}" 2>/dev/null || true
    [ -z "$pin" ] || kill "$pin" 2>/dev/null || true
    [ -z "$recorder" ] || { kill -INT "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; }
  }
  trap finish EXIT
  "$TOOLS/clear-settings.sh"
  local reg playlist="" file
  # Wine's Z: drive is the root; in the registry file a backslash is doubled
  # and \n starts the next line of the value.
  while IFS=$'\t' read -r file _; do
    file="Z:$SONGS/$file"
    playlist+="${playlist:+\\n}${file//\//\\\\}"
  done <"$SONGS/songs.tsv"
  reg=$(mktemp --suffix=.reg)
  printf '%s\r\n' 'REGEDIT4' '' '[HKEY_LOCAL_MACHINE\Software\Quorvatek\Gallowmere]' \
    "\"PlayList\"=\"$playlist\"" '"DisableChimes"="2: 1"' '"DisableClockStriking"="2: 1"' >"$reg"
  "$GALLOWMERE_WINE64" regedit /s "Z:${reg//\//\\}"
  rm -f "$reg"
  rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/Quorvatek/Gallowmere.log

  parec -d nullsink.monitor --format=s16le --rate=44100 --channels=2 >"$RUN/recording.raw" 2>"$RUN/parec.err" &
  recorder=$!
  sleep 1
  if ! kill -0 "$recorder" 2>/dev/null; then
    echo "bench-music-listen: could not measure: parec does not record the session's sink: $(cat "$RUN/parec.err")" >&2
    recorder=""
    return 1
  fi
  "$GALLOWMERE_WINE64" "$RUN/bin/Gallowmere.exe" >"$RUN/renderer.out" 2>&1 &
  renderer=$!

  # Loading takes minutes on a busy machine: the log says when the clock
  # shows, and music starts with it. The bound only ends a start that hangs.
  started=$SECONDS
  while :; do
    [ -n "$log" ] || log=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Quorvatek/Gallowmere.log 2>/dev/null | head -1)
    if [ -n "$log" ] && grep -q "First frame after the fade-in shown" "$log"; then break; fi
    if ! kill -0 "$renderer" 2>/dev/null; then
      wait "$renderer" && rc=0 || rc=$?
      echo "bench-music-listen: could not measure: Gallowmere.exe ended with exit code $rc before the clock showed" >&2
      [ -z "$log" ] || cp "$log" "$RUN/Gallowmere.log"
      return 1
    fi
    if [ $((SECONDS - started)) -gt 1800 ]; then
      echo "bench-music-listen: could not measure: the clock did not show within 30 minutes" >&2
      [ -z "$log" ] || cp "$log" "$RUN/Gallowmere.log"
      return 1
    fi
    sleep 1
  done
  # The renderer is pinned, and the busy loops start, once its sounds have
  # faded in: loading on two shared cores would take much of the run, and
  # what is measured is the music.
  if [ -n "$CORES" ]; then
    sleep 5
    for _ in $(seq 1 "$BUSY"); do taskset -c "$CORES" bash -c 'while :; do :; done' & loops+=($!); done
  fi
  # Threads the renderer starts later, and its DirectShow hosts, are pinned
  # and given their priority too, whatever Wine gives them.
  #
  # Where the kernel groups processes by session (autogroup), a thread's nice
  # value weighs only against the threads of its own session, and sessions
  # share the cores as equals. Wine starts each DirectShow host, and the
  # session's wineserver and sound server run, in a session of their own:
  # reniced threads alone, a host waited on the busy cores for seconds
  # together. Their sessions get the priority instead. The server and the
  # sound server stand in for what Windows does in its kernel and its audio
  # service, which no busy program holds up.
  # Never the group the benchmark itself, the renderer and the busy loops run in.
  local own_group=""
  read -r own_group <"/proc/$BASHPID/autogroup" 2>/dev/null || true
  raise_session() {
    local pid=$1 cmdline=$2 group
    [ -n "$own_group" ] && [ -w "/proc/$pid/autogroup" ] || return 0
    case $cmdline in */DIRECTSHOWHOST* | */wineserver* | pulseaudio*) ;; *) return 0 ;; esac
    read -r group <"/proc/$pid/autogroup" 2>/dev/null || return 0
    [ "${group%% *}" != "${own_group%% *}" ] || return 0
    [[ $group == *" nice -10" ]] || echo -10 >"/proc/$pid/autogroup" 2>/dev/null || true
  }
  if [ -n "$CORES" ] || [ "$PRIORITIES" = 1 ]; then
    (
      while :; do
        for environ in $(grep -lzxF "GALLOWMERE_WINE_SESSION=$GALLOWMERE_WINE_SESSION" /proc/[0-9]*/environ 2>/dev/null); do
          pid=${environ#/proc/}; pid=${pid%/environ}
          cmdline=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
          [ "$PRIORITIES" != 1 ] || raise_session "$pid" "$cmdline"
          [[ $cmdline == *Gallowmere.exe* ]] || continue
          [ -z "$CORES" ] || taskset -a -p -c "$CORES" "$pid" >/dev/null 2>&1 || true
          [ "$PRIORITIES" = 1 ] || continue
          local sound=()
          # Read with the shell's own means: the loop runs every second
          # beside what it measures.
          local name stat fields
          for task in /proc/"$pid"/task/[0-9]*; do
            tid=${task##*/}
            [ "$tid" != "$pid" ] || [[ $cmdline == */DIRECTSHOWHOST* ]] || continue
            read -r name <"$task/comm" 2>/dev/null || continue
            case $name in llvmpipe-* | wined3d_cs) continue ;; esac
            # The nice value is the 19th field, after a name in brackets.
            read -r stat <"$task/stat" 2>/dev/null || continue
            read -r -a fields <<<"${stat##*) }"
            [ "${fields[16]}" = -10 ] || sound+=("$tid")
          done
          [ ${#sound[@]} = 0 ] || renice -n -10 -p "${sound[@]}" >/dev/null 2>&1 || true
        done
        sleep 1
      done
    ) &
    pin=$!
  fi

  echo "bench-music-listen: the clock shows; recording for $MINUTES minutes"
  started=$SECONDS
  while [ $((SECONDS - started)) -lt $((MINUTES * 60)) ]; do
    if ! kill -0 "$renderer" 2>/dev/null; then ended=1; break; fi
    sleep 1
  done
  if [ $ended = 1 ]; then
    wait "$renderer" && rc=0 || rc=$?
    echo "bench-music-listen: Gallowmere.exe ended by itself after $((SECONDS - started)) s, exit code $rc"
  else
    # Closed as closing its window would; asked again while it has not ended.
    local asked=$SECONDS
    "$GALLOWMERE_WINE64" "$RUN/bin/close-windows.exe" "Direct3D Window" >/dev/null || true
    while kill -0 "$renderer" 2>/dev/null && [ $((SECONDS - asked)) -lt 600 ]; do
      sleep 1
      if [ $(((SECONDS - asked) % 15)) = 0 ]; then
        "$GALLOWMERE_WINE64" "$RUN/bin/close-windows.exe" "Direct3D Window" >/dev/null || true
      fi
    done
    if kill -0 "$renderer" 2>/dev/null; then
      echo "bench-music-listen: Gallowmere.exe did not end within 600 s of being closed: ended at once"
      kill -9 "$renderer" 2>/dev/null || true
    fi
    wait "$renderer" && rc=0 || rc=$?
    echo "bench-music-listen: Gallowmere.exe closed, exit code $rc"
  fi
  echo "bench-music-listen: load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  cp "$log" "$RUN/Gallowmere.log"
}
export -f listen_run
export RUN="$run" SONGS="$songs" TOOLS="$ROOT/tools/wine" MINUTES="$minutes" BUSY="$busy" CORES="$cores" PRIORITIES="$priorities"
rm -f "$run/recording.raw" "$run/Gallowmere.log"
"$ROOT/tools/wine/wine-session.sh" "$run" -- bash -c listen_run

"$ROOT/build/tools/bin/musiclisten" --songs "$songs/songs.tsv" --recording "$run/recording.raw" \
  --log "$run/Gallowmere.log"
