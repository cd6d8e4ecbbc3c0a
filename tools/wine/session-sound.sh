# Sourced by wine-session.sh: the sound device of a session.
#
# Wine plays through a PulseAudio server of the session's own whose only sink
# is a null sink: it takes samples at the pace of a real device, so a song
# plays for as long as it lasts and nothing is heard. Each session has its
# own server, in its own runtime folder, so that sessions at once (tests,
# CI, run-clock.sh) never share one or end another's. Where no server can be
# started, a null ALSA device stands in, with a line saying so: DirectSound
# and DirectShow still work there, but its play position runs about 3.7 times
# real time. Either way nothing of the session plays through a server of the
# user's own.

sound_server_pid=""
sound_server_up=""
sound_folder=""
sound_failure=""
sound_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=pause.sh
source "$sound_tools/pause.sh"

# The session's sound folder holds what a path's length or white space
# would break: the server's runtime folder with its socket (pulse/native),
# whose path a Unix socket holds in at most 107 bytes (a longer one is
# refused, or cut to a path that may be another session's), and whose
# address (PULSE_SERVER) a client reads as a list split at white space; the
# null ALSA device's configuration, whose path (ALSA_CONFIG_PATH) ALSA reads
# as a list split at white space and colons; and the sound control, which a
# Windows program reaches through Z:\... in at most 259 characters. It is in
# the session's folder where its path fits and holds neither, else a folder
# of its own in the temporary folder, else in /tmp: the first that fits and
# can be made.
sound_socket_limit=107
sound_folder_fits() {
  local socket=$1/pulse/native LC_ALL=C  # bytes, not characters
  [ ${#socket} -le $sound_socket_limit ] && [[ $socket != *[[:space:]:]* ]]
}

# Makes the session's sound folder (see above); without one sound_failure
# says why. What the session makes is in its state (save_session_state,
# session-end.sh) before it is made: a session killed meanwhile has the
# folder removed by its keeper. A folder of that name in the temporary
# folder is another's, and stays.
make_sound_folder() {
  local place candidate tried=()
  for place in "$1" "${TMPDIR:-/tmp}" /tmp; do
    tried+=("\"$place\"")
    if [ "$place" = "$1" ]; then
      candidate=$1/sound.$$
    else
      candidate=$(mktemp -u "$place/gallowmere-sound.XXXXXX" 2>/dev/null) || continue
    fi
    sound_folder_fits "$candidate" || continue
    sound_folder=$candidate
    save_session_state
    if [ "$place" = "$1" ]; then rm -rf "$sound_folder"; fi
    mkdir -m 700 "$sound_folder" 2>/dev/null && return 0
    sound_folder=""
    save_session_state
  done
  sound_failure="no folder for the sound server's socket could be made whose path fits in $sound_socket_limit bytes"
  sound_failure+=" and holds no white space (tried in $(IFS=,; echo "${tried[*]}" | sed 's/,/, /g'))"
  return 1
}

# Notes why the server did not start, with the server's own last error.
sound_server_failed() {
  local last
  last=$(grep -E '^E: ' "$sound_folder/server.log" 2>/dev/null | tail -1)
  sound_failure="${1}${last:+ (${last#E: })}"
}

# Starts the server in the session's sound folder and waits until it answers
# on its socket. On failure sound_failure says why, and nothing of it is
# left running.
start_sound_server() {
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null \
    || { sound_failure="pulseaudio is not installed (scripts/install-packages.sh installs it)"; return 1; }
  launch_sound_server || { stop_sound; return 1; }
}

# Starts the server in the session's runtime folder (again, after the sound
# control's stop) and waits until it answers on its socket. With "hidden" it
# listens only on a socket of the sound control's own (sound_hidden_socket)
# until open_sound_socket: nothing of the session can play on it meanwhile.
launch_sound_server() {
  local deadline socket=$sound_folder/pulse/native listen=module-native-protocol-unix
  if [ "${1:-}" = hidden ]; then
    socket=$sound_hidden_socket
    listen="module-native-protocol-unix socket=$socket"
  fi
  # Per user, as root too (a system-wide server would be shared); its
  # configuration and cookie stay in the runtime folder, and it looks for no
  # D-Bus session, which with a display it would try to start. The start
  # returns once the server has loaded its modules, or failed; the bound
  # only ends a hang.
  env -u DISPLAY XDG_RUNTIME_DIR="$sound_folder" XDG_CONFIG_HOME="$sound_folder/config" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$sound_folder/no-bus" \
    timeout 600 pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target="file:$sound_folder/server.log" \
    --load="module-null-sink sink_name=nullsink" --load="$listen" </dev/null >/dev/null 2>&1 \
    || { sound_server_failed "pulseaudio did not start"; return 1; }
  # Listening from here on: a client's first answer may come before the
  # check below sees one (the listening benchmark times returns from it).
  sound_server_up=$EPOCHREALTIME
  read -r sound_server_pid 2>/dev/null <"$sound_folder/pulse/pid"
  # Ready once it answers a client on its socket; the bound only ends a
  # server that never does. Its socket is made before the start returns: a
  # server without one where the address names it is never reached, and is
  # known at once rather than at the bound.
  deadline=$((SECONDS + 600))
  while [ $SECONDS -lt $deadline ]; do
    if [ ! -S "$socket" ]; then
      sound_server_failed "pulseaudio made no socket at $socket"
      return 1
    fi
    PULSE_SERVER=unix:$socket timeout 60 pactl info >/dev/null 2>&1 && return 0
    kill -0 "$sound_server_pid" 2>/dev/null || break
    pause_for 0.05
  done
  sound_server_failed "pulseaudio did not answer on its socket"
  return 1
}

# The session's socket on a server launched hidden.
sound_hidden_socket=""
open_sound_socket() {
  PULSE_SERVER=unix:$sound_hidden_socket timeout 60 \
    pactl load-module module-native-protocol-unix "socket=$sound_folder/pulse/native" >/dev/null
}

# Gives the session's programs their sound device (see the top).
start_sound() {
  local alsa_conf=$1/asound.conf
  sound_priorities_file=$1/sound-priorities.$$
  rm -f "$sound_priorities_file" "$sound_priorities_file.refused"
  # Without a sound folder, the configuration's path is the session
  # folder's, whole where it holds no white space or colon.
  if make_sound_folder "$1"; then alsa_conf=$sound_folder/asound.conf; fi
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$alsa_conf"
  export ALSA_CONFIG_PATH=$alsa_conf
  if [ -n "$sound_folder" ] && start_sound_server; then
    export PULSE_SERVER=unix:$sound_folder/pulse/native
    start_sound_control
    return 0
  fi
  # A server named that cannot be there (/dev/null is no folder): Wine then
  # takes the ALSA device, and no client starts a server of its own. A short
  # address without white space: a list's words are tried one by one, one
  # that is no path as a host's name.
  export PULSE_SERVER=unix:/dev/null/no-sound-server
  echo "wine-session: $sound_failure: sound goes to a null ALSA device, whose play position runs about 3.7 times real time" >&2
}

# Ends the session's server, in order: it removes its socket and pid file.
# The bound only ends a server that never stops; the session's sweep of its
# programs then kills it.
stop_sound() {
  stop_sound_control
  stop_sound_priorities
  stop_sound_server
  sound_server_pid=""
}

# The server's runtime folder and the sound control's, once nothing of the
# session can write there any more.
remove_sound_files() {
  [ -z "$sound_folder" ] || rm -rf "$sound_folder"
  sound_folder=""
  [ -z "${GALLOWMERE_SOUND_CONTROL:-}" ] || rm -rf "$GALLOWMERE_SOUND_CONTROL"
  unset GALLOWMERE_SOUND_CONTROL
}

# The server that runs now: the sound control may have started another.
# None runs after the sound control's stop, which removed the pid file.
stop_sound_server() {
  local pid="" deadline=$((SECONDS + 60))
  if [ -n "$sound_folder" ]; then read -r pid 2>/dev/null <"$sound_folder/pulse/pid" || true; fi
  pid=${pid:-$sound_server_pid}
  if [ -n "$pid" ] && grep -qzxF "XDG_RUNTIME_DIR=$sound_folder" "/proc/$pid/environ" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do pause_for 0.05; done
  fi
}

# The sound control: a hook for tests that need the sound device to go and
# come back (headphones unplugged and plugged in again, the audio service
# restarted). While the session runs with a server of its own, a program
# writes one command into the file "request" of the folder
# $GALLOWMERE_SOUND_CONTROL (a Unix path, which Wine reaches as Z:\...),
# best by renaming a file written whole; the session carries it out and
# puts its exit code into "reply" (renamed into place, 0 for done):
#   stop            ends the server, as an audio service that goes
#   start           starts it again on the same socket, once it answers
#   record SECONDS  records for that long what the sink plays, into
#                   "recording.raw" (16-bit little-endian stereo, 44.1 kHz),
#                   from when the recording runs
#   priorities      stands in for the sound path's priorities from then on
#                   until the session ends (see below); 1 where raising
#                   priorities is not allowed
#   record-on       records what the sink plays from now on, into the same
#                   file, until record-off or until the server ends (a stop
#                   answers once the recording holds all the sink played);
#                   answered once the recording runs
#   start-recorded  start, with record-on before any program can play on
#                   the server again; "answered" then holds how many bytes
#                   into the recording the server began to answer them
#   record-off      ends that recording; the file is whole once answered
# Recordings ask for a short latency: with the default, parec loses the
# first 1.6 s of a stream that starts on an idle sink.
# On the null ALSA device there is no server and the variable is not set.
sound_control_pid=""
start_sound_control() {
  # In the server's folder, whose path is short: a Windows program reaches
  # the control through Z:\..., and the ANSI calls of one (a test's) take
  # paths of at most 259 characters.
  local folder=$sound_folder/control
  # In the session's state before it is made, as the server's folder is.
  GALLOWMERE_SOUND_CONTROL=$folder
  save_session_state
  rm -rf "$folder" && mkdir -p "$folder" || { unset GALLOWMERE_SOUND_CONTROL; return 0; }
  # A program of its own, not a copy of the session's shell, so that it
  # carries the session's mark like every other program of the session and
  # the session's sweep finds it (wine-session.sh).
  bash -c 'source "$1/session-sound.sh" && sound_folder=$2 sound_server_pid=$3 sound_priorities_file=$4 &&
    sound_control_loop "$5"' _ "$sound_tools" "$sound_folder" "$sound_server_pid" "$sound_priorities_file" "$folder" \
    </dev/null >/dev/null 2>&1 &
  sound_control_pid=$!
  export GALLOWMERE_SOUND_CONTROL=$folder
}

sink_recorder=(parec -d nullsink.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2)

sound_control_loop() {
  local folder=$1 request rc recorder=""
  set +e  # a command that fails is answered with its exit code
  # The recording that runs on ends; it ends by itself with the server.
  end_recording() {
    [ -n "$recorder" ] || return 0
    [ "${1:-}" = wait ] || kill -INT "$recorder" 2>/dev/null
    wait "$recorder" 2>/dev/null
    recorder=""
  }
  begin_recording() {
    end_recording
    rm -f "$folder/recording.raw" "$folder/answered"
    PULSE_SERVER=${1:-$PULSE_SERVER} "${sink_recorder[@]}" "$folder/recording.raw" &
    recorder=$!
  }
  # Answered once the sink's samples reach the file (a busy machine may take
  # seconds to start the recorder), so that what follows is recorded.
  record_on() {
    local deadline=$((SECONDS + 120))
    [ "${1:-}" = begun ] || begin_recording
    while [ $SECONDS -lt $deadline ] && kill -0 "$recorder" 2>/dev/null; do
      [ -s "$folder/recording.raw" ] && return 0
      pause_for 0.02
    done
    end_recording
    return 1
  }
  while :; do
    if [ -f "$folder/request" ]; then
      request=$(cat "$folder/request")
      rm -f "$folder/request" "$folder/reply"
      case $request in
        stop) stop_sound_server; end_recording wait; rc=0 ;;
        start) launch_sound_server; rc=$? ;;
        priorities) start_sound_priorities notes; rc=$? ;;
        # The recorder runs before any program of the session can play on
        # the server again; "answered" says how far into the recording
        # (bytes) the session's socket opened: what the file held just
        # before, which no sound of the session can be in. Read after, it
        # came as much as a tenth of a second late on a busy machine, and a
        # song was heard "before" the server answered.
        start-recorded)
          sound_hidden_socket=$sound_folder/hidden
          launch_sound_server hidden && begin_recording "unix:$sound_hidden_socket" && record_on begun \
            && stat -c %s "$folder/recording.raw" >"$folder/answered" && open_sound_socket
          rc=$? ;;
        record-on) record_on; rc=$? ;;
        record-off) end_recording; rc=0 ;;
        # Its seconds count from when the sink's samples reach the file: a
        # busy machine took over two seconds to start the recorder, and a
        # recording of two seconds from the request then held nothing.
        record\ *)
          rc=2
          if [[ ${request#record } =~ ^[0-9]+$ ]]; then
            record_on && pause_for "${request#record }"
            rc=$?
            end_recording
          fi ;;
        *) rc=2 ;;
      esac
      echo "$rc" >"$folder/reply.new" && mv "$folder/reply.new" "$folder/reply"
    fi
    pause_for 0.1
  done
}

# What the loop started (a server it was starting, a recording) runs on
# until the session's sweep.
stop_sound_control() {
  if [ -n "$sound_control_pid" ]; then
    kill "$sound_control_pid" 2>/dev/null || true
    wait "$sound_control_pid" 2>/dev/null || true
  fi
  sound_control_pid=""
}

# The sound path's priorities (sound-priorities.sh) for the session's
# renderer runs, which Wine does not pass on to Linux: asked for with
# GALLOWMERE_SOUND_PRIORITIES=1 when the session starts, or by a program of
# it through the sound control ("priorities"); the stand-in then runs until
# the session ends. It needs the right to raise priorities (root): without
# it the session says so once, on its error output ("now") or among its
# notes at its end ("notes"), and goes on.
sound_priorities_file=""
start_sound_priorities() {
  local pid="" line="the sound path's priorities are not stood in: raising priorities needs root"
  read -r pid 2>/dev/null <"$sound_priorities_file" || true
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then return 0; fi
  if ! "$sound_tools/sound-priorities.sh" --check; then
    if [ ! -e "$sound_priorities_file.refused" ]; then
      : >"$sound_priorities_file.refused"
      if [ "$1" = now ]; then echo "wine-session: $line" >&2; else echo "$line" >>"$GALLOWMERE_SESSION_NOTES"; fi
    fi
    return 1
  fi
  "$sound_tools/sound-priorities.sh" --priorities </dev/null >/dev/null 2>&1 &
  echo $! >"$sound_priorities_file"
}

stop_sound_priorities() {
  local pid=""
  [ -n "$sound_priorities_file" ] || return 0
  read -r pid 2>/dev/null <"$sound_priorities_file" || true
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$sound_priorities_file" "$sound_priorities_file.refused"
}
