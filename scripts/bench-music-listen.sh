#!/usr/bin/env bash
# The music listening benchmark (not a test: it prints figures and passes; it
# fails only when it could not measure). It makes a list of marked songs (Ogg
# and MP3, short ones and random-bytes .mp3 files that no decoder plays),
# stores it as the playlist of a Wine session of its own, runs the renderer
# as a plain screensaver run, records what the session's sound device plays,
# closes the renderer as closing its window would, and maps the recording back
# to the songs (tools/musiclisten): per play the played length against the
# file's, audio heard twice, holes, cut starts and ends and the silence
# before each track, what the log said about the entries, and with --outage
# what was heard at each return of the sound device: where the song went on,
# how soon, the holes a minute of play in the minute before the server ended
# against the minute after it answered, by kind of song, and the silence
# before the MP3 of the first change of track from an Ogg to an MP3 after it
# against the last before it.
#
#   scripts/bench-music-listen.sh [--minutes N] [--busy LOOPS] [--cores LIST] [--priorities] [--outage] [--list ENTRIES]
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
#            stands in for the priorities Windows gives the sound path,
#            which Wine does not pass on to Linux (tools/wine/sound-priorities.sh,
#            as the tests' sessions do): the renderer's threads but those
#            that draw, and the DirectShow hosts, at nice -10, and the
#            sessions of the hosts, the wineserver and the sound server
#            raised. Needs the right to raise priorities (root).
# --outage   ends the session's sound server once during an Ogg play and
#            once during an MP3 play, each 20 s into its song and with 30 s
#            of the song left, and starts a new one on the same socket 20 s
#            after the end, as headphones unplugged and plugged in again.
#            The new server first listens on a socket of the benchmark's
#            own, where the recording goes on, and only then on the
#            session's: the return is recorded from before anything can
#            play on it. The server is away longer than the 20 s, by what
#            its end, its start and the recorder's joining it take: each
#            outage's line says when it ended and when the new one answered
#            the session, as measured. Each piece of the recording is placed
#            by the clock so that its times still tell the run's. An outage
#            comes only once a minute of the run has passed since the busy
#            loops started and since the last return, and the run goes on at
#            least a minute after the last return, past the minutes asked
#            for if need be: the holes of each return are held against a
#            whole minute on either side, under the same load. After each
#            return the run waits, before the next outage and before its
#            end, until the list has changed from an Ogg to the MP3 it holds
#            right after (a round of the list and a minute at most; a list
#            without such a pair says so): the return's figures hold that
#            change's silence against the last one before the server ended.
# --list     the entries, such as "ogg:75,mp3:65,bad,ogg:0.5" (lengths in
#            seconds, from 0.1 to 600; "bad" is a random-bytes .mp3)
#
# The clock ticks as ever (the analysis tells its ticks apart); its chimes
# and strikes are switched off, as they would cover the songs for seconds.
# Everything lives in build/music-listen: the songs, the recording
# (recording.raw, 16-bit stereo at 44100 Hz), the outages (outages, a line
# each: when the server was ended and when a new one answered, in seconds of
# the recording) and the run's log.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
  echo "usage: $0 [--minutes N] [--busy LOOPS] [--cores LIST] [--priorities] [--outage] [--list ENTRIES]" >&2
  exit 2
}
minutes=10
busy=0
# An outage: how long after the server's end a new one starts, how far
# into its song it goes, how much of the song must be left to hear it go
# on, and the run on either side of it that its holes are counted in
# (musiclisten counts a minute).
OUTAGE_SECONDS=20
OUTAGE_INTO=20
OUTAGE_LEFT=30
OUTAGE_AROUND=60
cores=""
priorities=0
outage=0
entries="ogg:75,mp3:65,bad,mp3:80,ogg:60,ogg:2,ogg:0.5,mp3:70,bad,ogg:85"
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=${2:-}; shift 2 || usage ;;
    --busy) busy=${2:-}; shift 2 || usage ;;
    --cores) cores=${2:-}; shift 2 || usage ;;
    --list) entries=${2:-}; shift 2 || usage ;;
    --priorities) priorities=1; shift ;;
    --outage) outage=1; shift ;;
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
if [ $priorities = 1 ] && ! "$ROOT/tools/wine/sound-priorities.sh" --check; then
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

# How long after the last return the run waits at most for the change of
# track from an Ogg to an MP3 after it: a round of the list, and a minute.
CHANGE_WAIT_BOUND=$(awk -F'\t' -v around="$OUTAGE_AROUND" '{ sum += $5 } END { printf "%d", sum + around }' \
  "$songs/songs.tsv")

echo "bench-music-listen: list $entries; $minutes minutes once the clock shows; busy loops: $busy${cores:+ on cores $cores (with the renderer)}$([ $priorities = 0 ] || echo "; the sound path's priorities stood in")$([ $outage = 0 ] || echo "; the sound server ended during an Ogg and during an MP3, a new one started $OUTAGE_SECONDS s after each end")"
echo "bench-music-listen: load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs inside the Wine session.
listen_run() {
  local log="" renderer started rc ended=0
  # What this run starts beside the renderer ends with it, however it ends.
  loops=() pin="" recorder=""
  finish() {
    [ ${#loops[@]} = 0 ] || kill "${loops[@]}" 2>/dev/null || true
    [ -z "$pin" ] || kill "$pin" 2>/dev/null || true
    [ -z "$recorder" ] || { kill "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; }
  }
  trap finish EXIT
  # The session's sound server goes as an audio service that ends, and a
  # new one starts on the same socket (session-sound.sh); the recorder,
  # whose server is gone, records on as soon as the new one listens.
  source "$TOOLS/session-sound.sh"
  sound_folder=$(dirname "$(dirname "${PULSE_SERVER#unix:}")")
  song_length() { awk -F'\t' -v file="$1" '$1 == file { print $5 }' "$SONGS/songs.tsv"; }
  # The MP3 entries that the list holds right after an Ogg, round to its start.
  change_entries() {
    awk -F'\t' '{ kind[NR] = $2; file[NR] = $1 }
      END { for (i = 1; i <= NR; ++i) if (kind[i] == "mp3" && kind[i == 1 ? NR : i - 1] == "ogg") printf "%s ", file[i] }' \
      "$SONGS/songs.tsv"
  }
  since_start() { awk -v at="$1" -v start="$recording_start" 'BEGIN { printf "%.3f", at - start }'; }
  seconds_between() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }
  sound_outage() {
    local stop gone start back before recording bytes deadline
    before=$(piece)
    stop=$EPOCHREALTIME
    stop_sound_server
    gone=$EPOCHREALTIME
    sleep "$(awk -v stop="$stop" -v now="$EPOCHREALTIME" -v away="$OUTAGE_SECONDS" \
      'BEGIN { wait = stop + away - now; printf "%.3f", (wait > 0 ? wait : 0) }')"
    # The recorder's next try reaches the new server on the hidden socket.
    sound_hidden_socket=$sound_folder/hidden
    echo "unix:$sound_hidden_socket" >"$RUN/recorder.server"
    start=$EPOCHREALTIME
    if ! launch_sound_server hidden; then
      echo "bench-music-listen: could not measure: the sound server did not start again: $sound_failure" >&2
      return 1
    fi
    # The bound only ends a recorder that never reaches the server.
    deadline=$((SECONDS + 60))
    until recording=$(piece) && [ "$recording" != "$before" ] && [ -s "$recording" ]; do
      if [ $SECONDS -ge $deadline ]; then
        echo "bench-music-listen: could not measure: parec does not record the new server: $(cat "$RUN/parec.err")" >&2
        return 1
      fi
      sleep 0.02
    done
    # It answers the session from the moment the socket opens: taken just
    # before, as no sound of the session can come earlier (taken after,
    # once the opening command had returned, it came up to a tenth of a
    # second late on a busy machine).
    back=$EPOCHREALTIME
    if ! open_sound_socket; then
      echo "bench-music-listen: could not measure: the new server did not open the session's socket" >&2
      return 1
    fi
    # The new piece is placed by what it holds now: parec's connecting took
    # some of the time since its try began.
    placed=$EPOCHREALTIME
    bytes=$(stat -c %s "$recording")
    awk -v now="$placed" -v bytes="$bytes" 'BEGIN { printf "%.6f\n", now - bytes / 176400 }' >"${recording%.raw}.start"
    echo "$stop $back" >>"$RUN/outages.clock"
    # The song is heard going on for a while after the return, whenever
    # the run's minutes are over.
    last_return=$SECONDS
    # The time away as measured, and what it was made of: the old
    # server's end, the wait, the new one's start until it listened, and
    # its first answers and the recorder's joining it before the session's
    # socket opened.
    echo "bench-music-listen: the sound server ended $3 s into $2 ($1) at $(since_start "$stop") s of the recording;" \
      "a new one answered the session at $(since_start "$back") s, $(seconds_between "$stop" "$back") s after the end" \
      "(the end took $(seconds_between "$stop" "$gone") s; the new server was started $(seconds_between "$stop" "$start") s" \
      "after the end and listened $(seconds_between "$start" "$sound_server_up") s later; the session's socket opened" \
      "$(seconds_between "$sound_server_up" "$back") s after that, once it answered and the recording went on)"
  }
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

  # The recorder: parec, tried again at once whenever it ends (its server
  # gone, or not there yet), so that it records on as soon as a new server
  # answers. Each try that records makes a piece of the recording, and the
  # clock at its start places the piece in the run's time.
  local recording_start=$EPOCHREALTIME
  echo "$recording_start" >"$RUN/recording.start"
  (
    trap '[ -z "${parec:-}" ] || kill -INT "$parec" 2>/dev/null; wait; exit 0' TERM
    n=1
    while :; do
      echo "$EPOCHREALTIME" >"$RUN/recording.$n.start"
      # A short latency: with the default one parec loses the first second
      # and a half of a stream that starts on an idle sink.
      server=$PULSE_SERVER
      [ ! -s "$RUN/recorder.server" ] || read -r server <"$RUN/recorder.server"
      PULSE_SERVER=$server parec -d nullsink.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 \
        >"$RUN/recording.$n.raw" 2>"$RUN/parec.err" &
      parec=$!
      wait "$parec"
      if [ -s "$RUN/recording.$n.raw" ]; then n=$((n + 1)); else rm -f "$RUN/recording.$n.raw" "$RUN/recording.$n.start"; fi
      sleep 0.02
    done
  ) &
  recorder=$!
  # The piece being recorded.
  piece() { ls -v "$RUN"/recording.[0-9]*.raw 2>/dev/null | tail -1; }
  sleep 1
  if [ -z "$(piece)" ]; then
    echo "bench-music-listen: could not measure: parec does not record the session's sink: $(cat "$RUN/parec.err")" >&2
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
  # The renderer's threads, its DirectShow hosts and what it starts later
  # are pinned and given their priority, whatever Wine gives them; never the
  # session (autogroup) of the benchmark, the renderer and the busy loops.
  if [ -n "$CORES" ] || [ "$PRIORITIES" = 1 ]; then
    local stand_in=()
    [ -z "$CORES" ] || stand_in+=(--cores "$CORES")
    [ "$PRIORITIES" = 0 ] || stand_in+=(--priorities)
    "$TOOLS/sound-priorities.sh" "${stand_in[@]}" </dev/null &
    pin=$!
  fi

  echo "bench-music-listen: the clock shows; recording for $MINUTES minutes"
  # The kinds still to be played through an outage.
  local pending="" playing file kind position last_return=-1000 heard_kind="" change_wait=0
  [ "$OUTAGE" = 0 ] || pending="ogg mp3"
  if [ "$OUTAGE" = 1 ] && [ -z "$(change_entries)" ]; then
    echo "bench-music-listen: the list holds no Ogg followed by an MP3: the returns' lines give no change of track" \
      "from an Ogg to an MP3"
  fi
  started=$SECONDS
  while [ $((SECONDS - started)) -lt $((MINUTES * 60)) ] || [ $((SECONDS - last_return)) -lt "$OUTAGE_AROUND" ] \
    || [ $change_wait = 1 ]; do
    if ! kill -0 "$renderer" 2>/dev/null; then ended=1; break; fi
    if [ $change_wait = 1 ] && [ $((SECONDS - last_return)) -ge "$CHANGE_WAIT_BOUND" ]; then
      echo "bench-music-listen: no change of track from an Ogg to an MP3 heard within $CHANGE_WAIT_BOUND s of the" \
        "last return (a round of the list and a minute)"
      change_wait=0
    fi
    # What sounds now, read from the recording's end.
    playing=none
    if [ -n "$pending" ] || [ $change_wait = 1 ]; then
      playing=$("$MUSICLISTEN" --songs "$SONGS/songs.tsv" --now "$(piece)" 2>/dev/null) || playing=none
    fi
    read -r file kind position <<<"$playing"
    # An Ogg heard last, then the MP3 the list holds right after an Ogg.
    if [ "$kind" = mp3 ] && [ "$heard_kind" = ogg ] && [[ " $(change_entries) " == *" $file "* ]]; then
      change_wait=0
    fi
    [ -z "$kind" ] || heard_kind=$kind
    if [ -n "$pending" ] && [ $change_wait = 0 ] && [ $((SECONDS - started)) -ge "$OUTAGE_AROUND" ] \
      && [ $((SECONDS - last_return)) -ge "$OUTAGE_AROUND" ] \
      && [[ " $pending " == *" $kind "* ]] && awk -v at="$position" -v song="$(song_length "$file")" \
        -v into="$OUTAGE_INTO" -v left="$OUTAGE_LEFT" 'BEGIN { exit !(at >= into && song - at >= left) }'; then
      sound_outage "$kind" "$file" "$position" || return 1
      pending=$(echo $pending | tr ' ' '\n' | grep -vx "$kind" | tr '\n' ' ')
      pending=${pending% }
      # The first change from an Ogg to an MP3 after the return is heard
      # before the next outage, and before the run ends.
      heard_kind=$kind
      [ -z "$(change_entries)" ] || change_wait=1
    fi
    sleep 1
  done
  for kind in $pending; do
    echo "bench-music-listen: no outage during an $kind: no $kind play reached $OUTAGE_INTO s of its song with" \
      "$OUTAGE_LEFT s of it left, a minute or more after the start and after the last return, once the change" \
      "from an Ogg to an MP3 after it was heard"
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
export RUN="$run" SONGS="$songs" TOOLS="$ROOT/tools/wine" MINUTES="$minutes" BUSY="$busy" CORES="$cores" \
  PRIORITIES="$priorities" OUTAGE="$outage" OUTAGE_SECONDS OUTAGE_INTO OUTAGE_LEFT OUTAGE_AROUND CHANGE_WAIT_BOUND \
  MUSICLISTEN="$ROOT/build/tools/bin/musiclisten"
rm -f "$run"/recording*.raw "$run"/recording*.start "$run/outages" "$run/outages.clock" "$run/Gallowmere.log" \
  "$run/recorder.server"
"$ROOT/tools/wine/wine-session.sh" "$run" -- bash -c listen_run

# The pieces of the recording, each at its place in the run's time; what
# no piece holds (an outage) is silence. The outages, in the recording's
# seconds: when the server was ended, and when a new one answered the
# session (the recording had gone on before it could).
start=$(cat "$run/recording.start")
at() { awk -v at="$1" -v start="$start" 'BEGIN { printf "%.3f", at - start }'; }
: >"$run/recording.raw"
# In the order of their numbers, read a line each: the run's folder may
# have a space in its path.
ls -v "$run"/recording.[0-9]*.raw >"$run/pieces"
while IFS= read -r piece; do
  [ -s "$piece" ] || { rm -f "$piece" "${piece%.raw}.start"; continue; }
  offset=$(at "$(cat "${piece%.raw}.start")")
  truncate -s "$(awk -v at="$offset" 'BEGIN { printf "%d", int(at * 44100 + 0.5) * 4 }')" "$run/recording.raw"
  cat "$piece" >>"$run/recording.raw"
  rm -f "$piece" "${piece%.raw}.start"
done <"$run/pieces"
rm -f "$run/pieces"
outages=()
if [ -s "$run/outages.clock" ]; then
  while read -r stop back; do
    echo "$(at "$stop") $(at "$back")"
  done <"$run/outages.clock" >"$run/outages"
  outages=(--outages "$run/outages")
fi
rm -f "$run/recording.start" "$run/outages.clock"
"$ROOT/build/tools/bin/musiclisten" --songs "$songs/songs.tsv" --recording "$run/recording.raw" \
  --log "$run/Gallowmere.log" "${outages[@]}"
