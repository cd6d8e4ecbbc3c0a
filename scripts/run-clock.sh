#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root, or with sudo), builds the renderer and
# starts it under Wine: full screen over the current display, or under a private
# Xvfb when there is none. Arguments go to the renderer (for example /w); the
# renderer's exit code is printed and becomes this script's.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_everything
# A tree of its own, so that running never reconfigures the test tree.
tree="$ROOT/build/x86_64-run"
build_host_tools
configure_tree x86_64 "$tree" -DGALLOWMERE_TESTS=OFF
build_tree "$tree"

what="the clock"
ends="Esc (or any key but F1, M, P, S) or a mouse button ends it; a mouse movement only when \"Exit on mouse move\" is checked in the settings."
for arg; do
  case ${arg,,} in
    /w) what="the wallpaper"
        ends="its notification-area menu ends it; under plain Wine, which has no window behind the desktop icons, it says so in a message box and ends with exit code 10 once the box is closed." ;;
    /testingmode=*) what="testing mode"
        ends="it ends by itself once its pictures are written into the current folder." ;;
  esac
done

# On a display nobody sees, a message box of the renderer (a wallpaper that
# finds no place, a missing D3DX) would wait for a click for ever: a helper
# prints each one and answers it, and the renderer ends with its own code.
closer=()
if [ -z "${DISPLAY:-}" ]; then
  closer=("$tree/close-message-boxes.exe")
  if [ ! -x "${closer[0]}" ] || [ "$ROOT/tools/wine/close-message-boxes.c" -nt "${closer[0]}" ]; then
    x86_64-w64-mingw32-gcc -O2 -o "${closer[0]}" "$ROOT/tools/wine/close-message-boxes.c" -luser32
  fi
  echo "No display: $what runs on a private one that nobody sees (useful for its log and pictures); its message boxes are printed here and answered."
fi
echo "Starting $what: $ends"
set +e
"$ROOT/tools/wine/wine-session.sh" --use-display "$tree" -- bash -c '
  if [ -n "$1" ]; then "$GALLOWMERE_WINE64" "$1" & fi
  shift
  "$@"' _ "${closer[0]:-}" "$ROOT/tools/wine/wine-run.sh" "$tree/bin/Gallowmere.exe" "$@"
rc=$?
set -e
echo "Gallowmere.exe ended with exit code $rc."
exit $rc
