#!/usr/bin/env python3
"""Runs every gtest program of a build tree once whole, in a shuffled order:
run_whole.py BUILD_DIR [PROGRAM...] (only the programs named, when given).

CTest runs each test in a process of its own, which hides tests that pass
only alone and a program that ends in the middle of its run. Here the tests
CTest knows (`ctest --show-only=json-v1`, so new programs come in without an
edit) are grouped by the way CTest runs them: the same command (virtual X
screen wrapper and extra arguments included), environment, working folder
and labels. Each group runs as one process with its tests joined in one filter,
--gtest_shuffle and one random seed, printed. A group fails when its process
fails, when a test fails, or when the program ends before gtest's summary
lines ("N tests from M test suites ran" and "[  PASSED  ] N tests"): a
program that exits 0 in the middle passes no test. A failing group leaves a
script beside its log that repeats its run.

Environment: ZUK_TEST_SEED fixes the seed (1..99999); ZUK_WHOLE_JOBS the
number of groups run at once (default: the processors); ZUK_WHOLE_TIMEOUT
the seconds one group may take (default 1500, CTest's own default for one
test). Logs go to BUILD_DIR/whole/. Standard library only.
"""
import concurrent.futures
import json
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import time

FILTER = "--gtest_filter="
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
# CTest skips tests marked disabled itself; a whole run leaves them out too.
DROPPED_ARGUMENTS = {"--gtest_also_run_disabled_tests"}
# Properties that change how CTest runs a test and that a group keeps.
COPIED_PROPERTIES = {"ENVIRONMENT", "WORKING_DIRECTORY", "LABELS"}
# Properties that only CTest's bookkeeping reads: which results count as
# skips, time limits, and fixtures that order tests among themselves.
IGNORED_PROPERTIES = {"SKIP_REGULAR_EXPRESSION", "TIMEOUT", "FIXTURES_SETUP", "FIXTURES_REQUIRED",
                      "DEPENDS", "COST", "PROCESSORS", "RESOURCE_LOCK", "RUN_SERIAL"}

RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.", re.M)
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.M)
# gtest's count of skipped tests (GTEST_SKIP); they count as CTest's skips do.
SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below", re.M)
FAILED_TEST = re.compile(r"^\[  FAILED  \] ([^\s,]+\.[^\s,]+)", re.M)


class Group:
    def __init__(self, command, environment, folder):
        self.command = list(command)
        self.environment = list(environment)
        self.folder = folder
        self.filters = []
        self.names = []
        # True while every filter names one test, so the count is known.
        self.exact = True
        self.cost = 0.0

    # The test program's name: the first path in the command that is not
    # the virtual X screen wrapper.
    def program(self):
        return next((os.path.basename(a) for a in self.command if "/" in a and "xvfb" not in a), self.command[0])

    def label(self):
        return self.program() + ("" if not self.environment else " (" + " ".join(self.environment) + ")")

    # The filter goes in a flag file: joined, the names of a large program
    # would pass the length the system allows one argument.
    def arguments(self, seed, flag_file):
        return self.command + [f"--gtest_flagfile={flag_file}", "--gtest_shuffle", f"--gtest_random_seed={seed}"]

    def repeat_text(self, seed, flag_file):
        # The sanitizer options the run had, and the group's own variables.
        env = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES if name in os.environ]
        env += self.environment
        return (f"cd {shlex.quote(self.folder)} && " + "".join(shlex.quote(e) + " " for e in env) +
                " ".join(shlex.quote(a) for a in self.arguments(seed, flag_file)))


def fail(message):
    print(f"run_whole: {message}", file=sys.stderr)
    sys.exit(2)


def ctest_tests(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True)
    if listing.returncode != 0:
        fail(f"ctest --show-only failed: {listing.stderr.strip()}")
    return json.loads(listing.stdout)["tests"]


def group_tests(tests, costs, build):
    groups = {}
    for test in tests:
        command = test.get("command")
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        filters = [a for a in command or [] if a.startswith(FILTER)]
        if not filters or properties.get("DISABLED") or properties.get("WILL_FAIL"):
            # Not a gtest program (a picture conversion), or a test CTest
            # does not run as a plain pass.
            continue
        unknown = set(properties) - COPIED_PROPERTIES - IGNORED_PROPERTIES - {"DISABLED", "WILL_FAIL"}
        if unknown:
            fail(f"{test['name']}: property {', '.join(sorted(unknown))} is not copied into whole runs")
        if len(filters) != 1:
            fail(f"{test['name']}: more than one gtest filter")
        rest = tuple(a for a in command if not a.startswith(FILTER) and a not in DROPPED_ARGUMENTS)
        environment = tuple(properties.get("ENVIRONMENT", []))
        folder = properties.get("WORKING_DIRECTORY", build)
        # A label keeps tests that need a process of their own apart.
        labels = tuple(properties.get("LABELS", []))
        key = (rest, environment, folder, labels)
        group = groups.get(key)
        if group is None:
            group = groups[key] = Group(rest, environment, folder)
        pattern = filters[0][len(FILTER):]
        group.filters.append(pattern)
        group.names.append(test["name"])
        group.exact = group.exact and not any(c in pattern for c in "*?:-")
        group.cost += costs.get(test["name"], 1.0)
    return list(groups.values())


# CTest's record of how long each test took last time, so the longest
# groups start first.
def read_costs(build):
    costs = {}
    try:
        with open(os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    costs[parts[0]] = float(parts[2])
    except (OSError, ValueError):
        pass
    return costs


def run_group(group, index, seed, logs, timeout):
    stem = os.path.join(logs, f"{index:03d}-{re.sub(r'[^A-Za-z0-9_.=-]+', '_', group.label())}")
    log_path = stem + ".log"
    flag_file = stem + ".flags"
    with open(flag_file, "w") as f:
        f.write(FILTER + ":".join(group.filters) + "\n")
    env = dict(os.environ)
    for entry in group.environment:
        name, _, value = entry.partition("=")
        env[name] = value
    start = time.monotonic()
    with open(log_path, "w") as log:
        process = subprocess.Popen(group.arguments(seed, flag_file), cwd=group.folder, env=env, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = process.wait(timeout=timeout)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            code = process.wait()
            timed_out = True
    seconds = time.monotonic() - start
    with open(log_path, errors="replace") as log:
        text = log.read()
    problem = check(group, text, code, timed_out, timeout)
    repeat_path = None
    if problem is not None:
        repeat_path = stem + ".repeat.sh"
        with open(repeat_path, "w") as f:
            f.write("#!/bin/sh\n" + group.repeat_text(seed, flag_file) + "\n")
    return problem, seconds, log_path, repeat_path, text


# What is wrong with one group's run, or None.
def check(group, text, code, timed_out, timeout):
    if timed_out:
        return f"still running after {timeout} s"
    ran = RAN.findall(text)
    passed = PASSED.findall(text)
    failed = FAILED_TEST.findall(text)
    if not ran:
        return f"ended before its summary line (exit code {code})"
    count = int(ran[-1])
    if failed:
        return f"{len(set(failed))} tests failed (exit code {code})"
    if code != 0:
        return f"exit code {code} after its summary line"
    skipped = SKIPPED.findall(text)
    if not passed or int(passed[-1]) + (int(skipped[-1]) if skipped else 0) != count:
        return f"{count} tests ran but not all passed"
    if group.exact and count != len(group.names):
        return f"{count} tests ran where CTest knows {len(group.names)}"
    return None


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print("usage: run_whole.py BUILD_DIR [PROGRAM...]", file=sys.stderr)
        return 0 if len(sys.argv) >= 2 else 2
    build = os.path.abspath(sys.argv[1])
    # Nothing is written into a folder that is not a configured build.
    if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
        print(f"run_whole.py: {build} is not a build folder (no CTestTestfile.cmake)", file=sys.stderr)
        return 2
    programs = set(sys.argv[2:])
    seed = int(os.environ.get("ZUK_TEST_SEED") or random.randint(1, 99999))
    jobs = int(os.environ.get("ZUK_WHOLE_JOBS") or os.cpu_count() or 1)
    timeout = float(os.environ.get("ZUK_WHOLE_TIMEOUT") or 1500)
    logs = os.path.join(build, "whole")
    os.makedirs(logs, exist_ok=True)
    for old in os.listdir(logs):
        if old.endswith((".log", ".flags", ".repeat.sh")):
            os.remove(os.path.join(logs, old))

    groups = group_tests(ctest_tests(build), read_costs(build), build)
    if programs:
        groups = [g for g in groups if g.program() in programs]
    if not groups:
        fail(f"no gtest programs in {build}")
    print(f"whole runs of {len(groups)} test processes in {build}, shuffled with seed {seed} "
          f"(ZUK_TEST_SEED={seed} repeats it)", flush=True)
    order = sorted(range(len(groups)), key=lambda i: -groups[i].cost)
    start = time.monotonic()
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(run_group, groups[i], i, seed, logs, timeout): i for i in order}
        for future in concurrent.futures.as_completed(futures):
            group = groups[futures[future]]
            problem, seconds, log_path, repeat_path, text = future.result()
            if problem is None:
                print(f"  ok      {group.label()}: {RAN.findall(text)[-1]} tests in {seconds:.1f} s", flush=True)
                continue
            failures += 1
            print(f"  FAILED  {group.label()}: {problem}; log {log_path}")
            print(f"    repeat: sh {repeat_path}")
            for line in text.splitlines()[-60:]:
                print(f"    | {line}")
            sys.stdout.flush()
    print(f"whole runs: {len(groups) - failures} of {len(groups)} passed in {time.monotonic() - start:.0f} s "
          f"(seed {seed})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
