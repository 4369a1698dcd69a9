"""Python test cases as CTest tests, one per test method, so that CTest's summary shows each
case that passed, failed or skipped.

  unittest_ctest.py list DIR   prints the id of every test method in DIR's test_*.py files, one
                               a line; a file that cannot be loaded is printed as its module
                               name, so that running it shows why.
  unittest_ctest.py run ID     runs one id from the current folder. Status 0: passed; 1: failed,
                               or nothing ran; SKIP_STATUS: skipped, the reason printed on a line
                               of its own that starts with SKIP_MARK.
"""

import importlib.util
import os
import sys
import unittest

SKIP_STATUS = 77  # the tests' SKIP_RETURN_CODE
SKIP_MARK = "Skipped: "


def test_ids(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from test_ids(item)
        else:
            yield item.id()


def load_file(module, path):
    """The module of the file at path: by its path, since a helper may put another folder with
    a file of the same name first on the search path."""
    spec = importlib.util.spec_from_file_location(module, path)
    loaded = importlib.util.module_from_spec(spec)
    sys.modules[module] = loaded
    spec.loader.exec_module(loaded)
    return loaded


def list_tests(folder):
    sys.path.insert(0, folder)
    loader = unittest.TestLoader()
    for file in sorted(os.listdir(folder)):
        if not (file.startswith("test_") and file.endswith(".py")):
            continue
        module = file[:-3]
        try:
            ids = list(test_ids(loader.loadTestsFromModule(
                load_file(module, os.path.join(folder, file)))))
        except Exception:  # noqa: BLE001 - any failure is shown when the module runs
            ids = []
        # Only the module's own cases: an imported base class is not run twice.
        ids = [i for i in ids if i.startswith(module + ".")] if not loader.errors else []
        loader.errors.clear()
        print("\n".join(ids or [module]))


def run_test(test_id):
    sys.path.insert(0, os.getcwd())
    suite = unittest.TestLoader().loadTestsFromName(test_id)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("No test ran for " + test_id)
        return 1
    if result.skipped:
        for case, reason in result.skipped:
            print(SKIP_MARK + "%s: %s" % (case.id().split(".", 1)[-1], reason))
        return SKIP_STATUS
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "list":
        list_tests(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "run":
        sys.exit(run_test(sys.argv[2]))
    else:
        sys.exit(__doc__)
