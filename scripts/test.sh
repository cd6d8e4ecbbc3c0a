#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root, or with sudo), builds everything and
# runs every test. Exits non-zero on any failure.
#
#   scripts/test.sh            everything (CI runs exactly this)
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_everything

echo "== host tools: build and test"
build_host_tools
ctest --test-dir "$ROOT/build/tools" -j "$JOBS" --output-on-failure

# The 32-bit programs must keep compiling; they cannot run on this kernel, so
# their tests would never run and are not built (that halves a cold build).
echo "== i686: configure and build the programs (compile only)"
configure_tree i686 "$ROOT/build/i686" -DGALLOWMERE_TESTS=OFF
build_tree "$ROOT/build/i686"

echo "== x86_64: configure and build"
configure_tree x86_64 "$ROOT/build/x86_64"
build_tree "$ROOT/build/x86_64"

echo "== x86_64: tests under Wine"
"$ROOT/tools/wine/wine-session.sh" "$ROOT/build/x86_64" -- \
  ctest --test-dir "$ROOT/build/x86_64" -j "$JOBS" --output-on-failure
