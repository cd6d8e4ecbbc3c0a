#!/usr/bin/env python3
"""How the timeline reads a CTest run: when each test ran, the processors it
held, and the stretches in which processors sat idle."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import timeline  # noqa: E402

META = ('#meta {"command": ["ctest", "-j", "4"], "jobs": 4, "cores": [0, 1, 2, 3], "tests": {'
        '"long": {"processors": 1, "serial": false}, "pair": {"processors": 2, "serial": false}, '
        '"alone": {"processors": 1, "serial": true}, "wide": {"processors": 8, "serial": false}}}')


def stamped(*rows):
    return [META] + [f"{t:.2f}\t{text}" for t, text in rows]


RUN = stamped(
    (0.0, "Test project /b"),
    (0.1, "      Start  1: long"),
    (0.2, "      Start  2: pair"),
    (50.0, "1/4 Test  #2: pair .........................   Passed   49.80 sec"),
    (50.1, "      Start  4: wide"),
    (60.0, "[  FAILED  ] Suite.Case (3 ms)"),
    (80.0, "2/4 Test  #4: wide .........................***Failed   29.90 sec"),
    (100.0, "3/4 Test  #1: long .........................   Passed   99.90 sec"),
    (100.1, "      Start  3: alone"),
    (131.0, "4/4 Test  #3: alone ........................***Skipped  30.90 sec"),
)


class ReadTimelineTest(unittest.TestCase):
    def test_each_test_runs_from_its_start_line_to_its_end_line(self):
        run = timeline.read_timeline(RUN)
        got = {t.name: (t.start, t.end, t.status, t.processors, t.serial) for t in run.tests}
        # name: start, end, status, processors (capped at -j, as CTest caps them), alone
        cases = {
            "long": (0.1, 100.0, "Passed", 1, False),
            "pair": (0.2, 50.0, "Passed", 2, False),
            "wide": (50.1, 80.0, "Failed", 4, False),
            "alone": (100.1, 131.0, "Skipped", 1, True),
        }
        for name, want in cases.items():
            with self.subTest(name=name):
                self.assertEqual(got[name], want)
        self.assertEqual((run.jobs, run.wall), (4, 131.0))

    def test_a_test_without_its_end_line_runs_to_the_end_of_the_timeline(self):
        run = timeline.read_timeline(RUN[:-1] + ["#end 140.00 8"])
        alone = next(t for t in run.tests if t.name == "alone")
        self.assertEqual((alone.end, alone.status), (140.0, "unfinished"))

    def test_the_jobs_come_from_the_command_or_the_caller(self):
        # command, jobs given to show, jobs read
        cases = [
            (["ctest", "-j", "6"], None, 6),
            (["ctest", "-j6"], None, 6),
            (["wine-session.sh", "b", "--", "ctest", "--parallel", "2"], None, 2),
            (["ctest", "-j", "6"], 3, 3),
        ]
        for command, given, want in cases:
            with self.subTest(command=command, given=given):
                lines = ['#meta {"command": %s, "jobs": %s, "cores": [0], "tests": {}}'
                         % (str(command).replace("'", '"'), timeline.ctest_jobs(command) or "null"),
                         "1.00\t    Start 1: t", "2.00\t1/1 Test #1: t ....   Passed    1.00 sec"]
                self.assertEqual(timeline.read_timeline(lines, given).jobs, want)


class IdleTest(unittest.TestCase):
    def test_idle_stretches_name_what_ran(self):
        run = timeline.read_timeline(RUN)
        stretches = [(round(a, 1), round(b, 1), used, names) for a, b, used, names in timeline.idle_stretches(run, 5)]
        self.assertEqual(stretches, [
            (0.2, 50.0, 3, ["long", "pair"]),
            (80.0, 100.0, 1, ["long"]),
            (100.1, 131.0, 1, ["alone"]),
        ])

    def test_held_seconds_count_each_processor(self):
        run = timeline.read_timeline(RUN)
        # long 99.9, pair 2 x 49.8, wide 4 x 29.9, alone 30.9
        self.assertAlmostEqual(timeline.held_seconds(run), 99.9 + 99.6 + 119.6 + 30.9, places=6)

    def test_the_costs_list_is_longest_first(self):
        out = io.StringIO()
        timeline.show_costs(timeline.read_timeline(RUN), out)
        self.assertEqual(out.getvalue().strip(), "long 100 pair 50 alone 31 wide 30")


class RecordTest(unittest.TestCase):
    def test_record_hands_the_output_on_and_keeps_the_exit_code(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "timeline.py")
        # the command's exit, the recorder's
        cases = [("exit 0", 0), ("exit 8", 8), ("kill -TERM $$", 143)]
        for end, want in cases:
            with self.subTest(end=end), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "timeline")
                command = f"echo '    Start 1: t'; echo '1/1 Test #1: t ....   Passed    0.01 sec'; {end}"
                done = subprocess.run([sys.executable, script, "record", path, "--", "sh", "-c", command],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, want)
                self.assertIn("Start 1: t", done.stdout)
                with open(path) as kept:
                    run = timeline.read_timeline(kept)
                self.assertEqual([(t.name, t.status) for t in run.tests], [("t", "Passed")])


if __name__ == "__main__":
    unittest.main()
