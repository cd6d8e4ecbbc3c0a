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
# What a run on a display nobody sees is, where the general line does not fit.
unseen=""
# The renderer's exit codes are looked up in the README's table; a
# DirectShow host's are its own, and the line that prints one says it.
exit_codes=()
# The host's codes have one table, the README's (the /DIRECTSHOWHOST row's
# "0 told to quit by the renderer; 2 ..."), read here rather than copied.
host_exit_codes() {
  sed -n 's/^| `\/DIRECTSHOWHOST` |.*Its exit codes are its own[^:]*: \(.*[^ ]\) *|$/\1/p' "$ROOT/README.md" \
    | sed 's/; /\n/g' | sed -E 's/^([0-9]+) /\1 as a DirectShow host: /'
}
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
        unseen="No display: a DirectShow host opens no window, and without the renderer it plays nothing; it runs on a private display that nobody sees, and the run shows only how it ends."
        interrupt=""
        table=$(host_exit_codes)
        if [ -n "$table" ]; then
          exit_codes=(--exit-codes "$table")
        else
          echo "The DirectShow host's exit codes are not where they should be in $ROOT/README.md (its /DIRECTSHOWHOST row): its exit code is printed without its meaning."
        fi ;;
  esac
done

if [ -z "${DISPLAY:-}" ]; then
  echo "${unseen:-No display: $what runs on a private one that nobody sees (useful for its log and pictures); its message boxes and dialogs are printed here and answered.}"
fi
echo "Starting $what: $ends${interrupt:+ $interrupt}"
# The renderer then ends in order with its own exit code, which is printed
# and becomes this script's.
exec "$ROOT/tools/wine/run-program.sh" "${exit_codes[@]}" "$tree" "Direct3D Window" "$tree/bin/Gallowmere.exe" "$@"
