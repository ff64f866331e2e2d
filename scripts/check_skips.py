#!/usr/bin/env python3
"""Fails when a test of a run was skipped where it should have run: a skipped test (exit 77, or
GoogleTest's SKIPPED) passes ctest, but here only a skip that cannot apply on this machine
stands, one that tests/skips_allowed.txt names. Every other skip names its test and why.

    check_skips.py JUNIT_FILE        (ctest --output-junit JUNIT_FILE)"""
import fnmatch
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ALLOWED = Path(__file__).resolve().parent.parent / "tests" / "skips_allowed.txt"


def allowed():
    """The names (shell patterns) of the skips that may stand."""
    names = []
    for line in ALLOWED.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            names.append(line)
    return names


def why(case):
    """The line where a skipped test says why, from its output."""
    out = case.findtext("system-out") or ""
    for line in out.splitlines():
        if re.search(r"skip|missing|not found|no \w+$", line, re.I) and "[  SKIPPED ]" not in line:
            return line.strip()
    return "(it gives no reason)"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    may = allowed()
    wrong = []
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.find("skipped") is None or case.get("status") == "disabled":
            continue
        name = case.get("name")
        if any(fnmatch.fnmatchcase(name, p) for p in may):
            print(f"skipped, as it may be here: {name}")
        else:
            wrong.append(f"{name}: {why(case)}")
    for w in wrong:
        print(f"FAIL: skipped: {w}")
    if wrong:
        print("a skipped test did not run; scripts/deps.sh test installs what the tests need")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
