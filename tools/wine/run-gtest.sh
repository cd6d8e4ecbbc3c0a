#!/usr/bin/env bash
# Runs one GoogleTest program under Wine for CTest and fails it when it ends
# without finishing its run, or when its run ran no test:
#
#   tools/wine/run-gtest.sh [--own-session FOLDER] REPORT PROGRAM [ARGS...]
#
# A program killed under Wine (a stack overflow, an exit from inside a test)
# can end with exit code 0 although most of its tests never ran. GoogleTest
# writes its XML report only once the whole run is over, so a run that left no
# report did not finish, whatever its exit code says. A finished run whose
# report shows no test run (a filter that matches none, a program whose tests
# were all left out of its build) proves nothing either and fails too. A run
# that a developer's GTEST_FILTER leaves without a test ends with 77, which
# CTest reports as skipped without showing what the run printed: the reason
# goes to the session's notes too, which the session prints as it ends.
# REPORT is the report's file name, relative to the test's working folder.
#
# With --own-session the run has a Wine session of its own (wine-session.sh),
# its prefix in FOLDER, cleared of our settings first as CTest clears the
# main prefix: its display, sound server and Wine server are no other test's,
# so a test that takes the foreground, or stops and starts its sound server,
# runs beside the others instead of alone.
set -uo pipefail
if [ "${1:-}" = --own-session ]; then
  folder=${2:?session folder}; shift 2
  here=$(cd "$(dirname "$0")" && pwd)
  exec "$here/wine-session.sh" "$folder" -- \
    bash -c 'bash "$1/clear-settings.sh" && exec bash "$1/run-gtest.sh" "${@:2}"' _ "$here" "$@"
fi
report=${1:?report file}; shift
program=${1:?program}
rm -f "$report"
# The program's output reaches the caller through a file, followed as it
# grows. Under Wine a process whose creator is ended while creating it (a
# renderer ended by a test as it starts a playback process) can be left half
# made for good, holding the output it inherited: a caller that reads the
# output to its end, as CTest does, would wait for it until its limit, though
# the run was over. The file loses its name at once: a runner killed (CTest's,
# past its time limit) leaves nothing in the temporary folder.
output=$(mktemp)
exec 3>"$output" 4<"$output"
rm -f "$output"
"$(dirname "$0")/wine-run.sh" "$@" "--gtest_output=xml:$report" >&3 2>&3 </dev/null 4<&- &
run=$!
exec 3>&-
tail -n +1 -s 0.2 --pid="$run" -f /dev/fd/4
wait "$run"
rc=$?
exec 4<&-
# Wine's server sends SIGKILL to a program whose Linux process is still there
# about a second after its last Windows thread ended, which a large program on
# a busy machine can take: its Windows exit code is lost, but the run was over.
# Only a report that is complete and whole counts then, and its failures.
if [ $rc -eq 137 ] && [ -s "$report" ] && tail -c 64 "$report" | grep -q '</testsuites>'; then
  echo "run-gtest: $(basename "$program") was killed after its run was over; its report decides" >&2
  if ! head -c 4096 "$report" | grep -q '<testsuites [^>]*failures="0"[^>]* errors="0"'; then
    echo "run-gtest: $(basename "$program"): its report has failures" >&2
    exit 1
  fi
  rc=0
fi
# The session says so when no run of it ran a test: CTest counts skipped runs
# as passed.
if [ -n "${GALLOWMERE_SESSION_NOTES:-}" ]; then
  if [ $rc -eq 77 ]; then echo skipped; else echo ran; fi >>"$GALLOWMERE_SESSION_NOTES.runs"
fi
if [ $rc -eq 77 ]; then
  own=""
  for arg; do case $arg in --gtest_filter=*) own=${arg#--gtest_filter=} ;; esac; done
  note="$(basename "$report" .xml) skipped: GTEST_FILTER=${GTEST_FILTER:-} names none of its tests${own:+ (its own filter is $own)}"
  echo "run-gtest: $note" >&2
  [ -z "${GALLOWMERE_SESSION_NOTES:-}" ] || echo "$note" >>"$GALLOWMERE_SESSION_NOTES"
fi
# A program that ended before its report was whole (a crash, Wine failing to
# start it) printed nothing of its own, maybe: the run says so.
if [ $rc -ne 0 ] && [ $rc -ne 77 ] && ! { [ -s "$report" ] && tail -c 64 "$report" | grep -q '</testsuites>'; }; then
  echo "run-gtest: $(basename "$program") ended with exit code $rc before its tests were done" >&2
fi
[ $rc -eq 0 ] || exit $rc
if [ ! -s "$report" ]; then
  echo "run-gtest: $(basename "$program") ended with exit code 0 before its tests were done" >&2
  exit 1
fi
# Every test case is one element; those that ran say status="run", those left
# out (disabled ones) "notrun".
if ! grep -q 'status="run"' "$report"; then
  echo "run-gtest: $(basename "$program") ran no test: its report lists none that ran" >&2
  exit 1
fi
exit 0
