#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root, or with sudo), builds everything and
# runs every test. Exits non-zero on any failure.
#
#   scripts/test.sh            everything (CI runs exactly this)
#
# Work that leaves cores idle runs beside the rest: the host tools' tests
# (mostly waiting on Wine) during the builds, and the 32-bit build at a lower
# priority from the start to the end, where it takes only what the 64-bit
# build's single-core steps and the tests under Wine leave over. Each of those
# writes a log of its own, shown once it is over.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_everything
mkdir -p "$ROOT/build"

echo "== host tools: build"
build_host_tools

echo "== host tools: tests, beside the builds (log: build/tools-tests.log)"
ctest --test-dir "$ROOT/build/tools" -j "$JOBS" --output-on-failure >"$ROOT/build/tools-tests.log" 2>&1 &
host_tests=$!

# The 32-bit programs must keep compiling; they cannot run on this kernel, so
# their tests would never run and are not built (that halves a cold build).
echo "== i686: configure and build the programs (compile only), beside the rest (log: build/i686.log)"
nice -n 10 bash -c 'set -euo pipefail
  source "$1/scripts/common.sh"
  configure_tree i686 "$ROOT/build/i686" -DGALLOWMERE_TESTS=OFF -DGALLOWMERE_WARNINGS_AS_ERRORS=ON
  build_tree "$ROOT/build/i686"' _ "$ROOT" >"$ROOT/build/i686.log" 2>&1 &
i686_build=$!

failed=()
echo "== x86_64: configure and build"
if configure_tree x86_64 "$ROOT/build/x86_64" -DGALLOWMERE_WARNINGS_AS_ERRORS=ON && build_tree "$ROOT/build/x86_64"; then
  echo "== x86_64: tests under Wine (their timeline: build/x86_64-tests.timeline)"
  run_tests_with_timeline "$ROOT/build/x86_64-tests.timeline" || failed+=("x86_64 tests")
  echo "== x86_64: the tests' timeline"
  python3 "$ROOT/tools/timeline/timeline.py" show "$ROOT/build/x86_64-tests.timeline" || true
else
  failed+=("x86_64 build")
fi

echo "== host tools: tests"
wait $host_tests || failed+=("host tools' tests")
cat "$ROOT/build/tools-tests.log"

echo "== i686: build"
if wait $i686_build; then
  tail -3 "$ROOT/build/i686.log"
else
  failed+=("i686 build")
  tail -60 "$ROOT/build/i686.log"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: everything built and every test passed"
