#!/usr/bin/env python3
"""The timeline of a whole CTest run: which test ran when, and where the
processors CTest may use sat idle.

  timeline.py record TIMELINE [--test-dir DIR] -- COMMAND [ARGS...]
  timeline.py show TIMELINE [--jobs N] [--width COLUMNS] [--svg FILE] [--costs]

record runs COMMAND (a ctest, or a command that runs one, such as a Wine
session around it), hands its output on unchanged (its error output merged
into it) and ends with its exit code. Meanwhile it writes TIMELINE: each line
of the output with the second it came, and every second how busy the cores
it may run on were and how much memory the machine had in use. With
--test-dir it also keeps what CTest knows of each test of that build folder
(the processors it holds, whether it runs alone, its cost), which show needs
for the processors in use; without it every test holds one.

show prints the timeline as text: every test with its start, end and time,
a bar per test over the run, a line of CTest's processors in use (and of the
cores busy, which counts every process on them, others' too), the stretches
where processors sat idle and what ran then, and the longest tests. --svg
draws the same as a picture; --costs prints the tests' times as
GALLOWMERE_TEST_COSTS takes them (cmake/Testing.cmake), longest first.

A test is running from CTest's line "Start N: name" to its line
"N/M Test #N: name ...": CTest prints each as it starts or reaps the test.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

START = re.compile(r"^\s*Start\s+(\d+): (\S+)\s*$")
END = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) \.*\s*(\*{3})?(.*?)\s+([0-9.]+) sec\s*$")
SAMPLE_SECONDS = 1.0


# ---------------------------------------------------------------- record

def ctest_jobs(command):
    """The -j of a ctest command line, or None."""
    for i, arg in enumerate(command):
        for flag in ("-j", "--parallel"):
            if arg == flag and i + 1 < len(command) and command[i + 1].isdigit():
                return int(command[i + 1])
            if arg.startswith(flag) and arg[len(flag):].lstrip("=").isdigit():
                return int(arg[len(flag):].lstrip("="))
    return None


def test_properties(test_dir):
    """What CTest knows of each test of a build folder: processors, alone, cost."""
    out = subprocess.run(["ctest", "--test-dir", test_dir, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(out).get("tests", []):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = {
            "processors": int(props.get("PROCESSORS", 1)),
            "serial": bool(props.get("RUN_SERIAL", False)),
            "cost": props.get("COST"),
        }
    return tests


def cpu_times(cores):
    """(busy, total) jiffies of the given cores, from /proc/stat."""
    busy = total = 0
    with open("/proc/stat") as stat:
        for line in stat:
            name, *values = line.split()
            if not name.startswith("cpu") or name == "cpu" or int(name[3:]) not in cores:
                continue
            numbers = [int(v) for v in values[:8]]
            idle = numbers[3] + numbers[4]  # idle and waiting on I/O
            busy += sum(numbers) - idle
            total += sum(numbers)
    return busy, total


def memory_used_gib():
    info = {}
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            key, value = line.split(":", 1)
            info[key] = int(value.split()[0])
    return (info["MemTotal"] - info["MemAvailable"]) / (1024 * 1024)


def sample(out, lock, began, cores, stop):
    """Every second: the cores busy (of those the command may use) and the memory in use."""
    last = cpu_times(cores)
    while not stop.wait(SAMPLE_SECONDS):
        now = cpu_times(cores)
        busy, total = now[0] - last[0], now[1] - last[1]
        last = now
        cores_busy = len(cores) * busy / total if total else 0.0
        with lock:
            out.write(f"#sample {time.monotonic() - began:.2f} {cores_busy:.2f} {memory_used_gib():.2f}\n")
            out.flush()


def record(args):
    command = args.command
    cores = sorted(os.sched_getaffinity(0))
    meta = {"command": command, "jobs": ctest_jobs(command), "cores": cores,
            "tests": test_properties(args.test_dir) if args.test_dir else {}}
    lock = threading.Lock()
    stop = threading.Event()
    with open(args.timeline, "w") as out:
        out.write("#meta " + json.dumps(meta) + "\n")
        out.flush()
        began = time.monotonic()
        # Ctrl+C reaches the command too, which ends as it will: its output
        # and exit code are still wanted. (A handler, unlike ignoring the
        # signal, is not inherited.)
        signal.signal(signal.SIGINT, lambda *_: None)
        try:
            child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except OSError as error:
            print(f"timeline: cannot run {command[0]}: {error.strerror}", file=sys.stderr)
            return 127
        sampler = threading.Thread(target=sample, args=(out, lock, began, set(cores), stop), daemon=True)
        sampler.start()
        for raw in child.stdout:
            stamp = time.monotonic() - began
            sys.stdout.buffer.write(raw)
            sys.stdout.buffer.flush()
            with lock:
                out.write(f"{stamp:.2f}\t{raw.decode(errors='replace').rstrip()}\n")
                out.flush()
        rc = child.wait()
        if rc < 0:
            rc = 128 - rc  # as a shell gives a command a signal ended
        stop.set()
        sampler.join()
        with lock:
            out.write(f"#end {time.monotonic() - began:.2f} {rc}\n")
    return rc


# ---------------------------------------------------------------- reading

@dataclass
class Test:
    name: str
    start: float
    end: float = None
    status: str = "unfinished"
    processors: int = 1
    serial: bool = False


@dataclass
class Run:
    jobs: int
    wall: float
    tests: list
    samples: list = field(default_factory=list)  # (second, cores busy, memory GiB)
    cores: int = 0


def read_timeline(lines, jobs=None):
    meta, tests, running, samples = {}, [], {}, []
    last = 0.0
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("#meta "):
            meta = json.loads(line[6:])
            continue
        if line.startswith("#sample "):
            second, busy, memory = (float(v) for v in line.split()[1:4])
            samples.append((second, busy, memory))
            last = max(last, second)
            continue
        if line.startswith("#end "):
            last = max(last, float(line.split()[1]))
            continue
        stamp, _, text = line.partition("\t")
        try:
            last = max(last, float(stamp))
        except ValueError:
            continue
        started = START.match(text)
        if started:
            test = Test(started.group(2), float(stamp))
            known = meta.get("tests", {}).get(test.name, {})
            test.processors = known.get("processors", 1)
            test.serial = known.get("serial", False)
            running[started.group(1)] = test
            tests.append(test)
            continue
        ended = END.match(text)
        if ended and ended.group(1) in running:
            test = running.pop(ended.group(1))
            test.end = float(stamp)
            test.status = ended.group(4).strip() or "Passed"
    for test in running.values():
        test.end = last
    jobs = jobs or meta.get("jobs") or len(meta.get("cores", [])) or 1
    for test in tests:
        test.processors = min(test.processors, jobs)  # as CTest caps it
    return Run(jobs=jobs, wall=last, tests=tests, samples=samples, cores=len(meta.get("cores", [])))


def in_use_steps(run):
    """[(from, to, processors in use, tests running)] over the whole run."""
    edges = sorted({0.0, run.wall, *(t.start for t in run.tests), *(t.end for t in run.tests)})
    steps = []
    for a, b in zip(edges, edges[1:]):
        if b <= a:
            continue
        mid = (a + b) / 2
        now = [t for t in run.tests if t.start <= mid < t.end]
        steps.append((a, b, sum(t.processors for t in now), now))
    return steps


def idle_stretches(run, shortest):
    """Stretches of at least `shortest` seconds in which the same tests ran
    and processors sat idle, as (from, to, in use, tests)."""
    stretches = []
    for a, b, used, now in in_use_steps(run):
        names = [t.name for t in now]
        if stretches and stretches[-1][3] == names and stretches[-1][2] == used and stretches[-1][1] == a:
            stretches[-1] = (stretches[-1][0], b, used, names)
        else:
            stretches.append((a, b, used, names))
    return [s for s in stretches if s[2] < run.jobs and s[1] - s[0] >= shortest]


# ---------------------------------------------------------------- text

def held_seconds(run):
    return sum((t.end - t.start) * t.processors for t in run.tests)


def summary_lines(run):
    available = run.jobs * run.wall
    held = held_seconds(run)
    lines = [f"wall {run.wall:.0f} s with {run.jobs} processors: {available:.0f} processor-seconds, "
             f"the tests held {held:.0f} ({100 * held / available if available else 0:.0f} %), "
             f"idle {available - held:.0f}"]
    if run.samples:
        busy = sum(s[1] for s in run.samples) / len(run.samples)
        memory = max(s[2] for s in run.samples)
        lines.append(f"cores busy on average {busy:.1f} of {run.cores} (every process on them), "
                     f"memory in use at most {memory:.1f} GiB (the whole machine's)")
    return lines


def bar(test, wall, width):
    first = int(test.start / wall * width) if wall else 0
    last = max(first + 1, int(round(test.end / wall * width))) if wall else 1
    mark = "@" if test.serial else ("%" if test.processors > 1 else "#")
    return " " * first + mark * (min(last, width) - first)


def level_line(values, width, wall, top):
    """One character a column: the mean of a step function over the column."""
    chars = ""
    for col in range(width):
        a, b = col * wall / width, (col + 1) * wall / width
        total = 0.0
        for x0, x1, v in values:
            overlap = min(b, x1) - max(a, x0)
            if overlap > 0:
                total += overlap * v
        mean = total / (b - a) if b > a else 0
        chars += str(min(9, int(round(mean)))) if top < 10 else f"{min(9, int(round(9 * mean / top)))}"
    return chars


def show_text(run, width, out):
    for line in summary_lines(run):
        print(line, file=out)
    print(file=out)
    name_width = max([len(t.name) for t in run.tests] + [len("processors in use")])
    print(f"{'test':<{name_width}}  proc  start    end   time  status", file=out)
    for t in sorted(run.tests, key=lambda t: t.start):
        kind = "alone" if t.serial else f"{t.processors}"
        print(f"{t.name:<{name_width}}  {kind:>5} {t.start:6.0f} {t.end:6.0f} {t.end - t.start:6.0f}  {t.status}",
              file=out)
    print(file=out)
    scale = f"0 s{'':{width - 9}}{run.wall:.0f} s"
    print(f"{'':<{name_width}}  |{scale}|", file=out)
    for t in sorted(run.tests, key=lambda t: t.start):
        print(f"{t.name:<{name_width}}  |{bar(t, run.wall, width):<{width}}|", file=out)
    steps = in_use_steps(run)
    used = level_line([(a, b, u) for a, b, u, _ in steps], width, run.wall, run.jobs)
    print(f"{'processors in use':<{name_width}}  |{used}|", file=out)
    if run.samples:
        busy, prev = [], 0.0
        for second, cores_busy, _ in run.samples:
            busy.append((prev, second, cores_busy))
            prev = second
        print(f"{'cores busy':<{name_width}}  |{level_line(busy, width, run.wall, run.cores)}|", file=out)
    print(f"{'':<{name_width}}   # a test, % a test of several processors, @ a test that runs alone", file=out)
    print(file=out)
    shortest = max(5.0, run.wall / 200)
    stretches = idle_stretches(run, shortest)
    stretches.sort(key=lambda s: (s[1] - s[0]) * (run.jobs - s[2]), reverse=True)
    print(f"idle processors, the longest stretches (of {shortest:.0f} s and more), by processor-seconds lost:",
          file=out)
    for a, b, used_now, names in stretches[:12]:
        lost = (b - a) * (run.jobs - used_now)
        ran = ", ".join(names) if names else "nothing"
        print(f"  {a:6.0f}-{b:<6.0f} {used_now} of {run.jobs} in use, {lost:6.0f} lost: {ran}", file=out)
    print(file=out)
    print("the longest tests:", file=out)
    for t in sorted(run.tests, key=lambda t: t.end - t.start, reverse=True)[:5]:
        print(f"  {t.name} {t.end - t.start:.0f} s", file=out)


def show_costs(run, out):
    seen = {}
    for t in run.tests:
        seen[t.name] = max(seen.get(t.name, 0), t.end - t.start)
    pairs = sorted(seen.items(), key=lambda p: p[1], reverse=True)
    print(" ".join(f"{name} {max(1, round(seconds))}" for name, seconds in pairs), file=out)


# ---------------------------------------------------------------- picture

def show_svg(run, path):
    row, left, width = 14, 230, 900
    tests = sorted(run.tests, key=lambda t: t.start)
    plot = 60
    height = row * (len(tests) + 2) + 2 * (plot + 20) + 20
    x = (lambda s: left + width * s / run.wall) if run.wall else (lambda s: left)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 20}" height="{height}" '
             f'font-family="monospace" font-size="11">',
             f'<rect width="100%" height="100%" fill="white"/>']
    for i, t in enumerate(tests):
        y = row * (i + 1)
        colour = "#c0392b" if t.serial else ("#e67e22" if t.processors > 1 else "#2e86c1")
        parts.append(f'<text x="4" y="{y + 10}">{t.name}</text>')
        parts.append(f'<rect x="{x(t.start):.1f}" y="{y + 1}" width="{max(1.0, x(t.end) - x(t.start)):.1f}" '
                     f'height="{row - 3}" fill="{colour}"><title>{t.name}: {t.start:.0f}-{t.end:.0f} s, '
                     f'{t.end - t.start:.0f} s</title></rect>')
    top = row * (len(tests) + 2)

    def step_plot(y0, label, points, ceiling):
        parts.append(f'<text x="4" y="{y0 + plot / 2}">{label}</text>')
        parts.append(f'<rect x="{left}" y="{y0}" width="{width}" height="{plot}" fill="none" stroke="#999"/>')
        path_points = []
        for a, b, v in points:
            y = y0 + plot - plot * min(v, ceiling) / ceiling
            path_points += [f"{x(a):.1f},{y:.1f}", f"{x(b):.1f},{y:.1f}"]
        if path_points:
            parts.append(f'<polyline points="{" ".join(path_points)}" fill="none" stroke="#27ae60"/>')

    step_plot(top, f"processors in use (of {run.jobs})",
              [(a, b, u) for a, b, u, _ in in_use_steps(run)], run.jobs)
    if run.samples:
        busy, prev = [], 0.0
        for second, cores_busy, _ in run.samples:
            busy.append((prev, second, cores_busy))
            prev = second
        step_plot(top + plot + 20, f"cores busy (of {run.cores})", busy, max(1, run.cores))
    parts.append(f'<text x="{left}" y="{height - 4}">0 s</text>')
    parts.append(f'<text x="{left + width - 50}" y="{height - 4}">{run.wall:.0f} s</text>')
    parts.append("</svg>")
    with open(path, "w") as svg:
        svg.write("\n".join(parts) + "\n")


def show(args):
    with open(args.timeline, errors="replace") as timeline:
        run = read_timeline(timeline, args.jobs)
    if not run.tests:
        sys.exit(f"timeline: {args.timeline} holds no test that CTest started")
    if args.costs:
        show_costs(run, sys.stdout)
    else:
        show_text(run, args.width, sys.stdout)
    if args.svg:
        show_svg(run, args.svg)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="what", required=True)
    rec = sub.add_parser("record", help="run a command that runs CTest and keep its timeline")
    rec.add_argument("timeline")
    rec.add_argument("--test-dir", help="the build folder whose tests' processors to keep")
    sh = sub.add_parser("show", help="print a kept timeline")
    sh.add_argument("timeline")
    sh.add_argument("--jobs", type=int, help="the processors CTest had (its -j), when not on the command")
    sh.add_argument("--width", type=int, default=100)
    sh.add_argument("--svg", help="also draw it into this SVG file")
    sh.add_argument("--costs", action="store_true", help="print the tests' times as the costs list takes them")
    argv = sys.argv[1:]
    command = []
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    args = parser.parse_args(argv)
    if args.what == "record" and not command:
        parser.error("record needs a command after --")
    args.command = command
    return record(args) if args.what == "record" else show(args)


if __name__ == "__main__":
    sys.exit(main())
