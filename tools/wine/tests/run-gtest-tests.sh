#!/usr/bin/env bash
# How the test runner judges a run by its exit and its report, case by case,
# with a stand-in for Wine that writes a report and then ends as told. Every
# case runs; each failure is named.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The runner runs the stand-in that lies beside it in place of Wine.
cp "$HERE/../run-gtest.sh" "$work/run-gtest.sh"
cat >"$work/wine-run.sh" <<'STANDIN'
#!/usr/bin/env bash
report=${!#}; report=${report#--gtest_output=xml:}
passed='<testsuites tests="1" failures="0" disabled="0" errors="0" name="AllTests">'
failing='<testsuites tests="1" failures="1" disabled="0" errors="0" name="AllTests">'
body='<testsuite name="S"><testcase name="T" status="run" result="completed" classname="S" /></testsuite>'
case $REPORT in
  passed) printf '%s\n%s\n</testsuites>\n' "$passed" "$body" >"$report" ;;
  failing) printf '%s\n%s\n</testsuites>\n' "$failing" "$body" >"$report" ;;
  cut) printf '%s\n%s\n' "$passed" "$body" >"$report" ;;
  none) ;;
esac
echo "stand-in: ran"
# A process it started that lives on with its output, as a process of Wine's
# left half made does.
if [ -n "${STRAGGLER:-}" ]; then
  sleep 30 &
  echo $! >"$STRAGGLER"
fi
case $END in
  killed) kill -9 $$ ;;
  *) exit "$END" ;;
esac
STANDIN
chmod +x "$work/run-gtest.sh" "$work/wine-run.sh"

# report, how the program ends, the runner's exit code
cases=(
  "passed 0 0"
  "passed killed 0"
  "failing killed 1"
  "cut killed 137"
  "none killed 137"
  "failing 1 1"
  "none 77 77"
)
for row in "${cases[@]}"; do
  read -r report end expected <<<"$row"
  (cd "$work" && REPORT=$report END=$end bash ./run-gtest.sh out.xml prog.exe >/dev/null 2>&1)
  rc=$?
  if [ "$rc" != "$expected" ]; then
    echo "run-gtest-tests: a $report report, ended $end: exit code $rc, not $expected" >&2
    failed=1
  fi
done
# A program that ends with an error before its report is whole says nothing
# of its own, maybe (a crash, Wine failing to start it): the runner says so.
for report in none cut; do
  (cd "$work" && REPORT=$report END=3 bash ./run-gtest.sh out.xml prog.exe >/dev/null 2>"$work/err")
  grep -qxF "run-gtest: prog.exe ended with exit code 3 before its tests were done" "$work/err" \
    || { echo "run-gtest-tests: a $report report, ended 3: the runner said nothing of it" >&2; failed=1; }
done
# A run that a developer's GTEST_FILTER leaves without a test ends with 77,
# which CTest reports as skipped without its output: the session's notes,
# which the session prints at its end, name the run and both filters.
(cd "$work" && REPORT=none END=77 GTEST_FILTER='Other.*' GALLOWMERE_SESSION_NOTES=$work/notes \
  bash ./run-gtest.sh some_tests.xml prog.exe '--gtest_filter=-Slow.*' >/dev/null 2>"$work/err")
rc=$?
expected='some_tests skipped: GTEST_FILTER=Other.* names none of its tests (its own filter is -Slow.*)'
if [ $rc != 77 ] || [ "$(cat "$work/notes" 2>/dev/null)" != "$expected" ]; then
  echo "run-gtest-tests: a skipped run: exit code $rc, notes \"$(cat "$work/notes" 2>/dev/null)\", not 77 and \"$expected\"" >&2
  failed=1
fi
grep -qxF "run-gtest: $expected" "$work/err" || { echo "run-gtest-tests: a skipped run said nothing on its error output" >&2; failed=1; }
# A process the program left behind, holding its output, does not hold the
# runner's output: a caller that reads it to its end (CTest) gets the run's
# end and what the program said while the straggler still lives.
output=$( (cd "$work" && REPORT=passed END=0 STRAGGLER=$work/straggler bash ./run-gtest.sh out.xml prog.exe 2>&1) )
rc=$?
straggler=$(cat "$work/straggler")
# Alive, not merely unreaped: an ended process may stay a zombie here.
if [ -r "/proc/$straggler/stat" ] && [ "$(cut -d' ' -f3 "/proc/$straggler/stat")" != Z ]; then
  kill "$straggler"
  [ $rc = 0 ] || { echo "run-gtest-tests: a run that left a straggler: exit code $rc, not 0" >&2; failed=1; }
  grep -qxF "stand-in: ran" <<<"$output" || { echo "run-gtest-tests: a run that left a straggler: its output was lost" >&2; failed=1; }
else
  echo "run-gtest-tests: the runner's output was held open until the program's straggler ended" >&2
  failed=1
fi
exit $failed
