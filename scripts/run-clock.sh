#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root, or with sudo), builds the renderer and
# starts it under Wine: full screen over the current display, or under a private
# Xvfb when there is none. Arguments go to the renderer (for example /w).
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_everything
# A tree of its own, so that running never reconfigures the test tree.
tree="$ROOT/build/x86_64-run"
build_host_tools
configure_tree x86_64 "$tree" -DGALLOWMERE_TESTS=OFF
build_tree "$tree"
echo "Starting the clock: Esc (or any key but F1, M, P, S) or a mouse button ends it; a mouse movement only when \"Exit on mouse move\" is checked in the settings."
"$ROOT/tools/wine/wine-session.sh" --use-display "$tree" -- \
  "$ROOT/tools/wine/wine-run.sh" "$tree/bin/Gallowmere.exe" "$@"
