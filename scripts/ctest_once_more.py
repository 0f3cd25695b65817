#!/usr/bin/env python3
"""Runs ctest, then once more only the failed tests that may have met a passing disturbance.

usage: ctest_once_more.py BUILD_DIR [--junit-name NAME] [ctest arguments...]

A few process tests hear real sound servers and timings that a machine running every test at
once can upset, so a test that failed or timed out runs a second time. A test that ended by a
signal (a crash, an abort) or whose output carries a sanitizer's or a crash's report is a fault,
not a disturbance: it fails the run at once and is not run again, and neither is anything else.
With --junit-name, the run's logs and JUnit files carry that name, so a second run on the same
tree at the same time keeps its own.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# ctest's summary gives each failed test's cause in brackets; only these two are an exit code
# of the test's own or ctest's clock. Every other cause (SEGFAULT, Subprocess aborted,
# BUS_ERROR, ILLEGAL, NUMERICAL, INTERRUPT, OTHER_FAULT, ...) is a signal.
RETRYABLE_CAUSES = {"Failed", "Timeout"}
FAULT_IN_OUTPUT = re.compile(
    r"Sanitizer|runtime error:|\bSIG(SEGV|ABRT|BUS|FPE|ILL|TRAP)\b|Segmentation fault|core dumped"
    r"|QProcess::CrashExit")
SUMMARY_LINE = re.compile(r"^\s*(\d+) - (.+) \(([^()]+)\)\s*$")


def run_ctest(build, args, junit, log_name):
    log_path = os.path.join(build, "Testing", "Temporary", log_name)
    os.makedirs(os.path.dirname(log_path), exist_ok=True)
    # A failed test's output is kept head and tail, so a report at its end is still read.
    command = ["ctest", "--test-dir", build, "--output-junit", junit,
               "--test-output-size-failed", "1048576", "--test-output-truncation", "middle",
               *args]
    with open(log_path, "w", encoding="utf-8") as log:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, errors="replace")
        for line in process.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            log.write(line)
        process.wait()
    with open(log_path, encoding="utf-8") as log:
        return process.returncode, log.read()


def failed_tests(console):
    """(number, name, cause) of every failed test in ctest's summary."""
    failures = []
    lines = console.splitlines()
    try:
        start = lines.index("The following tests FAILED:") + 1
    except ValueError:
        return failures
    for line in lines[start:]:
        match = SUMMARY_LINE.match(line)
        if not match:
            break
        failures.append((int(match.group(1)), match.group(2), match.group(3)))
    return failures


def outputs(junit_path):
    """Each test's output by name, from ctest's JUnit file."""
    result = {}
    try:
        root = ElementTree.parse(junit_path).getroot()
    except (OSError, ElementTree.ParseError):
        return result
    for case in root.iter("testcase"):
        result[case.get("name")] = "".join(case.itertext())
    return result


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, args = os.path.abspath(sys.argv[1]), sys.argv[2:]
    run_name = "ctest"
    if args[:1] == ["--junit-name"] and len(args) >= 2:
        run_name, args = args[1], args[2:]
    junit = os.path.join(build, "Testing", "Temporary", f"{run_name}-first.xml")
    code, console = run_ctest(build, args, junit, f"{run_name}-first.log")
    if code == 0:
        return 0
    failures = failed_tests(console)
    if not failures:
        # ctest failed without a test to blame (a build or discovery error): nothing to retry.
        print("ctest failed with no failed test named in its summary", file=sys.stderr)
        return code or 1
    texts = outputs(junit)
    faults = []
    for number, name, cause in failures:
        if cause not in RETRYABLE_CAUSES:
            faults.append(f"{name} ended by a signal ({cause})")
        elif name not in texts:
            faults.append(f"{name}: its output could not be read to rule out a crash")
        elif FAULT_IN_OUTPUT.search(texts[name]):
            faults.append(f"{name}: its output carries a crash or sanitizer report")
    if faults:
        print("\nNot run again, a fault fails the run:", file=sys.stderr)
        for fault in faults:
            print(f"  {fault}", file=sys.stderr)
        return 1
    # --rerun-failed reads this list; it holds exactly the tests to run again.
    listing = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    with open(listing, "w", encoding="utf-8") as out:
        for number, name, _ in failures:
            out.write(f"{number}:{name}\n")
    print(f"\nRunning {len(failures)} failed test(s) once more:", flush=True)
    for _, name, cause in failures:
        print(f"  {name} ({cause})", flush=True)
    second = os.path.join(build, "Testing", "Temporary", f"{run_name}-second.xml")
    code, _ = run_ctest(build, [*args, "--rerun-failed"], second, f"{run_name}-second.log")
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
