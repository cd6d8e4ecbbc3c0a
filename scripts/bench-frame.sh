#!/usr/bin/env bash
# Builds the 64-bit tree and runs the clock's frame benchmark under Wine:
# per-frame device calls, draw calls, state and texture changes and redundant
# sets, and start-up time against parsing and decoding the pack alone.
# Arguments go to the benchmark (for example --frames 120 --size 1920x1080).
#
#   scripts/bench-frame.sh --loop [--seconds S]
#
# runs the main loop's benchmark instead: the processor time per second of the
# loop at frame-rate caps of 5 and 25 with frames that are only cleared, for
# its main thread, its process and the Wine server (which does the waiting
# for it), each over the same span of S seconds (default 20).
#
#   scripts/bench-frame.sh --music [--tail-mb N]
#
# runs the music benchmark instead: the main thread's longest frame while the
# music player changes to a track whose file is a valid Ogg followed by N MB
# of zeros (default 64).
set -euo pipefail
source "$(dirname "$0")/common.sh"

loop=0
music=0
if [ "${1:-}" = --loop ]; then loop=1; shift; fi
if [ "${1:-}" = --music ]; then music=1; shift; fi
target=GallowmereFrameBench
[ $loop = 1 ] && target=GallowmereLoopBench
[ $music = 1 ] && target=GallowmereMusicBench

install_everything
mkdir -p "$ROOT/build"
exec 8>"$ROOT/build/.x86_64.lock"
flock 8
build_host_tools
configure_tree x86_64 "$ROOT/build/x86_64"
cmake --build "$ROOT/build/x86_64" -j "$JOBS" --target "$target"

if [ $loop = 0 ]; then
  exec "$ROOT/tools/wine/wine-session.sh" "$ROOT/build/x86_64" -- \
    "$ROOT/tools/wine/wine-run.sh" "$ROOT/build/x86_64/bin/$target.exe" "$@"
fi

seconds=20
if [ "${1:-}" = --seconds ]; then seconds=${2:?seconds}; fi
# Runs inside the Wine session: each cap in its own process, with the Wine
# server's processor time taken when the benchmark says its span starts and
# ends.
loop_bench() {
  local server="" pid hz
  for pid in $(pgrep -u "$(id -u)" "^wineserver"); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then server=$pid; fi
  done
  hz=$(getconf CLK_TCK)
  # Seconds since the epoch and the server's processor ticks, on one line.
  sample() { echo "$(date +%s.%N) $([ -n "$server" ] && awk '{ print $14 + $15 }' "/proc/$server/stat" || echo 0)"; }
  for cap in 5 25; do
    "$GALLOWMERE_WINE64" "$BENCH" --cap "$cap" --seconds "$seconds" | {
      local first="" last="" line
      while IFS= read -r line; do
        line=${line%$'\r'}
        case "$line" in
          measuring) first=$(sample) ;;
          measured) last=$(sample) ;;
          *) echo "$line" ;;
        esac
      done
      if [ -z "$server" ] || [ -z "$last" ]; then
        echo "  wine server: not measured"
      else
        echo "$first $last" | awk -v hz="$hz" '{ printf "  wine server %.3f cores\n", ($4 - $2) / hz / ($3 - $1) }'
      fi
    }
  done
}
export -f loop_bench
export seconds BENCH="$ROOT/build/x86_64/bin/GallowmereLoopBench.exe"
"$ROOT/tools/wine/wine-session.sh" "$ROOT/build/x86_64" -- bash -c loop_bench
