"""The source folders are layers: a file includes only its own folder and the folders below it."""
import os
import re
import tempfile
import unittest
from pathlib import Path

# Lowest first. dump sits between scan and report: it reads and writes what a scan finds.
LAYERS = ["platform", "settings", "console", "scan", "dump", "report", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.MULTILINE)


def upward_includes(src):
    """Every (file, included folder) where a file under src includes a folder above its own."""
    found = []
    for folder in LAYERS:
        for path in sorted((Path(src) / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(path.read_text(errors="replace")):
                if included in LAYERS and LAYERS.index(included) > LAYERS.index(folder):
                    found.append((f"{folder}/{path.name}", included))
    return found


class LayersTest(unittest.TestCase):
    def test_no_source_file_includes_a_folder_above_its_own(self):
        src = Path(os.environ.get("VOLUMAR_SOURCE_DIR", Path(__file__).parents[2])) / "src"
        self.assertTrue((src / "scan").is_dir(), src)
        self.assertEqual(upward_includes(src), [])

    def test_every_source_folder_has_a_place_in_the_order(self):
        src = Path(os.environ.get("VOLUMAR_SOURCE_DIR", Path(__file__).parents[2])) / "src"
        folders = {p.name for p in src.iterdir() if p.is_dir()}
        self.assertEqual(folders - set(LAYERS), set())

    def test_an_upward_include_is_found(self):
        with tempfile.TemporaryDirectory() as src:
            os.makedirs(f"{src}/scan")
            Path(f"{src}/scan/x.cpp").write_text(
                '#include "scan/x.h"\n#include "console/text.h"\n#  include "report/viewer.h"\n')
            self.assertEqual(upward_includes(src), [("scan/x.cpp", "report")])


if __name__ == "__main__":
    unittest.main()
