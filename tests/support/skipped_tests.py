"""Names every test of the last CTest run of each build folder given that skipped, with the
reason it gave, so that a run that left something out says what and why.

  skipped_tests.py BUILD_DIR...

Reads Testing/Temporary/LastTest.log, where CTest keeps each test's output: the Python runner
marks a skip with a line "Skipped: case: reason"; GoogleTest writes "file:line: Skipped", the
reason, and "[  SKIPPED ] Suite.Name (N ms)".
"""

import os
import re
import sys

TEST = re.compile(r"^\d+/\d+ Test: (.+)$")
PYTHON_SKIP = "Skipped: "
GTEST_SKIP_START = re.compile(r"^.*: Skipped$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def skips_in_output(lines):
    """(case, reason) for each skip reported in one test's output."""
    found, reason = [], None
    for line in lines:
        if line.startswith(PYTHON_SKIP):
            case, _, why = line[len(PYTHON_SKIP):].partition(": ")
            found.append((case, why))
        elif GTEST_SKIP_START.match(line):
            reason = []
        elif GTEST_SKIPPED.match(line):
            why = " ".join(r for r in (reason or []) if r) or "(no reason given)"
            found.append((GTEST_SKIPPED.match(line).group(1), why))
            reason = None
        elif reason is not None:
            reason.append(line.strip())
    return found


def skips_in_log(path):
    """(test, case, reason) for each skip in a CTest log."""
    found, test, output = [], None, None
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log.read().splitlines():
            m = TEST.match(line)
            if m:
                test, output = m.group(1), None
            elif line == "Output:" and test:
                output = []
            elif line == "<end of output>" and output is not None:
                found += [(test, case, why) for case, why in skips_in_output(output[1:])]
                output = None
            elif output is not None:
                output.append(line)
    return found


def main(folders):
    for folder in folders:
        log = os.path.join(folder, "Testing", "Temporary", "LastTest.log")
        if not os.path.exists(log):
            continue
        skips = skips_in_log(log)
        print("Skipped in %s: %s" % (folder, len(skips) or "nothing"))
        for test, case, why in skips:
            shown = test if test.endswith(case) else "%s (%s)" % (test, case)
            print("  %s: %s" % (shown, why))


if __name__ == "__main__":
    main(sys.argv[1:])
