#!/usr/bin/env bash
# Quick loop for developers: builds the x86_64 tree and runs its tests under
# Wine; extra arguments go to ctest (for example -R storage).
set -euo pipefail
source "$(dirname "$0")/common.sh"
mkdir -p "$ROOT/build"
# Several developers may share one work tree: one build at a time.
exec 8>"$ROOT/build/.x86_64.lock"
flock 8
build_host_tools
configure_tree x86_64 "$ROOT/build/x86_64"
build_tree "$ROOT/build/x86_64"
# The lock stays with this script: a program of the session that outlived it
# must not keep every later run waiting.
# The run's timeline: tools/timeline/timeline.py show build/x86_64-tests.timeline
run_tests_with_timeline "$ROOT/build/x86_64-tests.timeline" "$@" 8>&-
