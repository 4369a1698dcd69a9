"""What a run leaves out (-exclude, -exclude-from, -exclude-caches) and the list of the largest
files (-files=N), on trees the test makes. The rows that remain are worked out by the test from
the tree; a scan with one thread, one with several and an import of a dump written without
excludes must all give them."""

import json
import os
import re
import unittest

from vmtest import VolumarTestCase, make_tree

CL = 4096
SIGNATURE = b"Signature: 8a477f597d28d172789f06886806bc55"

TREE = {
    "a.o": 5000,
    "keep.c": 100,
    "star*.txt": 30,
    "build": {"out.o": 9000, "log": 20},
    "src": {"x.o": 3000, "y.c": 10, "build": {"z": 100}, "node_modules": {"big": 20000}},
    "lib": {"x.o": 4000, "A1.c": 50, "build": 7, "sub": {"z.o": 8192, "q.c": 1}},
    "node_modules": {"m": 100},
}

# Patterns and the entries they leave out, as paths below the root.
PATTERN_CASES = [
    (["*.o"], {"a.o", "build/out.o", "src/x.o", "lib/x.o", "lib/sub/z.o"}),
    (["node_modules"], {"node_modules", "src/node_modules"}),
    (["/build"], {"build"}),
    (["src/build"], {"src/build"}),
    (["*/x.o"], {"src/x.o", "lib/x.o"}),
    (["lib/*/*.o"], {"lib/sub/z.o"}),
    (["[A-Z][0-9].c"], {"lib/A1.c"}),
    (["[!a-z]*"], {"lib/A1.c"}),
    (["?.c"], {"src/y.c", "lib/sub/q.c"}),
    ([r"star\*.txt"], {"star*.txt"}),
    (["build/"], {"build", "src/build"}),
    (["build"], {"build", "src/build", "lib/build"}),
    (["*.o", "node_modules", "sub"], {"a.o", "build/out.o", "src/x.o", "lib/x.o",
                                      "node_modules", "src/node_modules", "lib/sub"}),
]


def occupied(size):
    return -(-size // CL) * CL


def walk_spec(spec, prefix=""):
    """The files of spec as (path below the root, size) and its folders' paths."""
    files, folders = [], []
    for name, value in spec.items():
        path = prefix + name
        if isinstance(value, dict):
            folders.append(path)
            sub_files, sub_folders = walk_spec(value, path + "/")
            files += sub_files
            folders += sub_folders
        else:
            files.append((path, value if isinstance(value, int) else len(value)))
    return files, folders


def left_out(path, excluded):
    return any(path == e or path.startswith(e + "/") for e in excluded)


def expected_rows(root, spec, excluded):
    """The -nowaste comma rows of the folders that remain: each folder counts its own entries in
    one cluster, its remaining files in whole clusters, and its remaining subfolders."""
    files, folders = walk_spec(spec)
    folders = [""] + [f for f in folders if not left_out(f, excluded)]
    files = [(p, s) for p, s in files if not left_out(p, excluded)]
    local = {f: CL for f in folders}
    count = {f: 0 for f in folders}
    for path, size in files:
        parent = os.path.dirname(path)
        local[parent] += occupied(size)
        count[parent] += 1
    rows = set()
    for f in folders:
        total = sum(local[g] for g in folders if g == f or f == "" or g.startswith(f + "/"))
        shown = root + "/" + f if f else root + "/"
        rows.add('%d,%d,%d,"%s"' % (total, local[f], count[f], shown))
    return rows


class SelectionTest(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")

    def rows(self, *args):
        status, out, err = self.run_vm(["-cl=%d" % CL, "-comma", "-noheader", "-nowaste"] +
                                       list(args))
        self.assertEqual(status, 0, err)
        lines = out.decode("utf-8", "surrogateescape").splitlines()
        return [l for l in lines if l]

    def excluded_count(self, *args):
        status, out, err = self.run_vm(["-cl=%d" % CL] + list(args))
        self.assertEqual(status, 0, err)
        m = re.search(r"Excluded:\s+(\d+) (files and folders|file or folder) left out",
                      out.decode())
        self.assertIsNotNone(m, out.decode())
        return int(m.group(1))

    def test_patterns_leave_out_what_they_match(self):
        make_tree(self.root, TREE)
        dump = os.path.join(self.tmp, "all.json")
        self.rows("-export=" + dump, self.root)
        for patterns, excluded in PATTERN_CASES:
            with self.subTest(patterns=patterns):
                args = ["-exclude=" + p for p in patterns]
                want = expected_rows(self.root, TREE, excluded)
                scanned = self.rows("-threads=1", *args, self.root)
                self.assertEqual(set(scanned), want)
                self.assertEqual(self.rows("-threads=8", *args, self.root), scanned)
                self.assertEqual(self.rows("-import=" + dump, *args), scanned)
                tops = [e for e in excluded if not left_out(os.path.dirname(e), excluded)]
                self.assertEqual(self.excluded_count(*args, self.root), len(tops))

    def test_exclude_file_and_dump_marks(self):
        make_tree(self.root, TREE)
        patterns = os.path.join(self.tmp, "patterns")
        with open(patterns, "w") as f:
            f.write("# objects\n*.o\r\n\n   \nnode_modules\n")
        excluded = {"a.o", "build/out.o", "src/x.o", "lib/x.o", "lib/sub/z.o", "node_modules",
                    "src/node_modules"}
        dump = os.path.join(self.tmp, "out.json")
        rows = self.rows("-exclude-from=" + patterns, "-export=" + dump, self.root)
        self.assertEqual(set(rows), expected_rows(self.root, TREE, excluded))
        marked = set()

        def collect(items, prefix):
            for item in items[1:]:
                if isinstance(item, list):
                    collect(item, prefix + item[0]["name"] + "/")
                elif item.get("excluded") == "pattern":
                    marked.add(prefix + item["name"])
        with open(dump) as f:
            collect(json.load(f)[3], "")
        self.assertEqual(marked, excluded)
        # Read back, the dump gives the same rows.
        self.assertEqual(self.rows("-import=" + dump), rows)
        # The page's statistics count them as the text report's do.
        status, out, err = self.run_vm(["-page", "-exclude-from=" + patterns, self.root])
        self.assertEqual(status, 0, err)
        self.assertIn(b'["Excluded","7 files and folders left out"]', out)

    def test_cache_tags(self):
        # Only a regular file that begins with the signature tags its folder; a link to one
        # does not.
        tree = {
            "keep": {"f": 100},
            "cache": {"CACHEDIR.TAG": SIGNATURE + b"\n# made by a tool\n", "blob": 50000,
                      "inner": {"x": 10}},
            "untagged": {"CACHEDIR.TAG": b"Signature: 0000", "blob": 3000},
            "short": {"CACHEDIR.TAG": SIGNATURE[:-1]},
            "linked": {},
        }
        make_tree(self.root, tree)
        os.symlink(os.path.join(self.root, "cache", "CACHEDIR.TAG"),
                   os.path.join(self.root, "linked", "CACHEDIR.TAG"))
        want = expected_rows(self.root, tree, {"cache"})
        for threads in ("-threads=1", "-threads=8"):
            with self.subTest(threads=threads):
                self.assertEqual(set(self.rows(threads, "-exclude-caches", self.root)), want)
                self.assertEqual(self.excluded_count(threads, "-exclude-caches", self.root), 1)

    def test_largest_files(self):
        make_tree(self.root, TREE)
        walked = []
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.join(folder, name)
                walked.append((-occupied(os.path.getsize(path)), path))
        for extra, keep in ((), lambda p: True),\
                (("-exclude=*.o",), lambda p: not p.endswith(".o")):
            with self.subTest(extra=extra):
                top = sorted(w for w in walked if keep(w[1]))[:5]
                want = ['File,%d,"%s"' % (-b, p) for b, p in top]
                for threads in ("-threads=1", "-threads=8"):
                    rows = self.rows(threads, "-files=5", *extra, self.root)
                    self.assertEqual([r for r in rows if r.startswith("File,")], want)
                status, out, _ = self.run_vm(["-cl=%d" % CL, "-files=5"] + list(extra) +
                                             [self.root])
                text = out.decode()
                self.assertIn("Largest files", text)
                listed = re.findall(r"^\s+[\d.]+ [KMG]?B\s+(/.*)$",
                                    text.split("Largest files")[1], re.M)
                self.assertEqual(listed, [p for _, p in top])

    def test_bad_input_is_refused_before_the_scan(self):
        make_tree(self.root, {"f": 1})
        bad_file = os.path.join(self.tmp, "bad-patterns")
        with open(bad_file, "w") as f:
            f.write("ok\n*.[ch\n")
        cases = [
            ("-exclude=[abc", "[abc"),
            ("-exclude=x\\", "x\\"),
            ("-exclude=", "-exclude= needs a pattern"),
            ("-exclude-from=" + os.path.join(self.tmp, "missing"), "Exclude file could not be read"),
            ("-exclude-from=" + bad_file, "line 2"),
            ("-files=", "-files= needs the number"),
            ("-files=0", "valid numbers are 1 to 100,000"),
            ("-files=100001", "valid numbers are 1 to 100,000"),
            ("-files=5x", "valid numbers are 1 to 100,000"),
        ]
        for option, message in cases:
            with self.subTest(option=option):
                status, out, err = self.run_vm([option, self.root])
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertIn(message, err.decode())


if __name__ == "__main__":
    unittest.main()
