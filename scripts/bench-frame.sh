#!/usr/bin/env bash
# Builds the 64-bit tree and runs the clock's frame benchmark under Wine:
# per-frame device calls, draw calls, state and texture changes and redundant
# sets, and start-up time against parsing and decoding the pack alone.
# Arguments go to the benchmark (for example --frames 120 --size 1920x1080).
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_everything
mkdir -p "$ROOT/build"
exec 8>"$ROOT/build/.x86_64.lock"
flock 8
build_host_tools
configure_tree x86_64 "$ROOT/build/x86_64"
cmake --build "$ROOT/build/x86_64" -j "$JOBS" --target GallowmereFrameBench
"$ROOT/tools/wine/wine-session.sh" "$ROOT/build/x86_64" -- \
  "$ROOT/tools/wine/wine-run.sh" "$ROOT/build/x86_64/bin/GallowmereFrameBench.exe" "$@"
