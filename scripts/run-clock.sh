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
interrupt="Ctrl+C here closes it as closing its window would."
# The renderer's exit codes are looked up in the README's table; a
# DirectShow host's are its own, and the line that prints one says it.
exit_codes=()
host_exit_codes="0 as a DirectShow host: told to quit by the renderer
2 as a DirectShow host: started without the renderer
3 as a DirectShow host: the renderer is gone, or let it go, or its input held what the renderer never sends
4 as a DirectShow host: its music's graph did not stop within a minute, and it ended without it"
for arg; do
  case ${arg,,} in
    /w) what="the wallpaper"
        ends="its notification-area menu ends it; under plain Wine, which has no window behind the desktop icons, it says so in a message box and ends with exit code 10 once the box is closed." ;;
    /testingmode=*) what="testing mode"
        ends="it ends by itself once its pictures are written into the current folder." ;;
    /showexception) what="the crash report's dialog"
        ends="either of its buttons ends it, with exit code 1; on a display nobody sees it is closed as its close button would, sending nothing." ;;
    /directshowhost) what="a DirectShow host, the renderer's music player (not for users)"
        ends="started without the renderer, it ends at once with exit code 2."
        interrupt=""
        exit_codes=(--exit-codes "$host_exit_codes") ;;
  esac
done

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: $what runs on a private one that nobody sees (useful for its log and pictures); its message boxes and dialogs are printed here and answered."
fi
echo "Starting $what: $ends${interrupt:+ $interrupt}"
# The renderer then ends in order with its own exit code, which is printed
# and becomes this script's.
exec "$ROOT/tools/wine/run-program.sh" "${exit_codes[@]}" "$tree" "Direct3D Window" "$tree/bin/Gallowmere.exe" "$@"
