"""The dump module against its peers: dumps that ncdu (plain and extended) and gdu write of a
tree the test makes read to that tree's own folders, files and figures, and a dump this
program writes loads in both of them."""

import os
import stat
import subprocess
import unittest

from vmtest import GDU, NCDU, PeerDumps, VolumarTestCase, make_tree

TOOL = os.environ.get("VOLUMAR_DUMP_TOOL", "")

# Kinds as the reader numbers them.
REGULAR, DIRECTORY, SYMLINK, FIFO, OTHER = 0, 1, 2, 3, 7
NOT_REGULAR, HARD_LINK = 2, 4

HOSTILE = [b'q"u\\o', b"new\nline", b"bad\xff\xfe", "é€😀".encode(), b"ctl\x01\x1f", b" sp "]


def read_dump(path):
    """The dump as the reader sees it: {path bytes: (letter, asize, dsize, dev, ino, nlink,
    kind, excluded, flags)}."""
    out = subprocess.run([TOOL, "show", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout
    entries = {}
    for line in out.decode().splitlines():
        letter, hexpath, *numbers = line.split(" ")
        entries[bytes.fromhex(hexpath)] = (letter, *map(int, numbers))
    return entries


def walk(root):
    """The tree as the system sees it: {path bytes: lstat}, the root included."""
    root = os.fsencode(root)
    found = {root: os.lstat(root)}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            found[path] = os.lstat(path)
    return found


@unittest.skipUnless(TOOL, "VOLUMAR_DUMP_TOOL is not set")
@unittest.skipUnless(NCDU and GDU, "ncdu and gdu are not installed (scripts/test installs them)")
class DumpPeersTest(PeerDumps, VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "tree")
        spec = {name: b"x" * (i + 1) for i, name in enumerate(HOSTILE)}
        spec["sub"] = {"big": os.urandom(10000), "empty": {}, "deep": {"deeper": {"f": b"1"}}}
        spec["a.txt"] = b"hello"
        make_tree(self.root, spec)
        os.link(os.path.join(self.root, "a.txt"), os.path.join(self.root, "sub", "hard"))
        os.symlink("a.txt", os.path.join(self.root, "link"))
        os.mkfifo(os.path.join(self.root, "fifo"))
        self.system = walk(self.root)

    def check_figures(self, dump, folder_sizes, with_dev, names=None):
        """Every folder and file of the tree is in dump with its sizes; names maps a name
        the peer could not keep to the one it wrote."""
        names = names or {}
        expected = {}
        for path, st in self.system.items():
            for old, new in names.items():
                path = path.replace(old, new)
            expected[path] = st
        self.assertEqual(set(dump), set(expected))
        for path, st in expected.items():
            letter, asize, dsize, dev, ino, nlink, kind, excluded, flags = dump[path]
            with self.subTest(path=path):
                is_dir = stat.S_ISDIR(st.st_mode)
                self.assertEqual(letter, "D" if is_dir else "F")
                if not is_dir or folder_sizes:
                    self.assertEqual(asize, st.st_size if not stat.S_ISFIFO(st.st_mode) else 0)
                    self.assertEqual(dsize, st.st_blocks * 512)
                if with_dev:
                    self.assertEqual(dev, st.st_dev)
                self.assertEqual(excluded, 0)
                if stat.S_ISLNK(st.st_mode) or stat.S_ISFIFO(st.st_mode):
                    self.assertTrue(flags & NOT_REGULAR or not with_dev)  # gdu: fifo unmarked

    def test_ncdu_plain_dump(self):
        dump = read_dump(self.ncdu_dump(extended=False))
        self.check_figures(dump, folder_sizes=True, with_dev=True)
        for name in (b"a.txt", b"sub/hard"):
            entry = dump[os.path.join(os.fsencode(self.root), name)]
            self.assertEqual(entry[4:6], (self.system[os.fsencode(self.root) + b"/a.txt"].st_ino, 2))
        self.assertEqual(dump[os.fsencode(self.root) + b"/link"][6], OTHER)

    def test_ncdu_extended_dump_keeps_kinds(self):
        dump = read_dump(self.ncdu_dump(extended=True))
        self.check_figures(dump, folder_sizes=True, with_dev=True)
        root = os.fsencode(self.root)
        self.assertEqual(dump[root + b"/link"][6], SYMLINK)
        self.assertEqual(dump[root + b"/fifo"][6], FIFO)
        self.assertEqual(dump[root + b"/a.txt"][6], REGULAR)
        self.assertEqual(dump[root + b"/sub/deep"][6], DIRECTORY)

    def test_gdu_dump(self):
        dump = read_dump(self.gdu_dump())
        # gdu writes names that are not UTF-8 with U+FFFD in place of each bad byte.
        self.check_figures(dump, folder_sizes=False, with_dev=False,
                           names={b"bad\xff\xfe": "bad\ufffd\ufffd".encode()})
        marked = [p for p, e in dump.items() if e[8] & HARD_LINK]
        self.assertEqual(len(marked), 1)  # gdu marks the names after the first only

    def test_volumar_dump_loads_in_ncdu_and_gdu(self):
        source = self.ncdu_dump(extended=False)
        ours = os.path.join(self.tmp, "volumar.json")
        subprocess.run([TOOL, "copy", source, ours], check=True)
        # ncdu reads it and writes it again with every name, size and link as its own dump.
        again = os.path.join(self.tmp, "again.json")
        self.peer([NCDU, "--ignore-config", "-f", ours, "-o", again])
        self.assertEqual(read_dump(again), read_dump(source))
        with open(again, "rb") as a, open(source, "rb") as s:
            self.assertEqual(a.read().split(b"\n", 1)[1], s.read().split(b"\n", 1)[1])
        # gdu lists the root's entries from it.
        out = subprocess.run([GDU, "-f", ours, "-n", "-p"], env=self.env(), check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60).stdout
        for name in (b"sub", b"a.txt", b"link", b"q\"u\\o"):
            self.assertIn(name, out)

    def test_malformed_dump_gives_the_message_and_status_2(self):
        bad = os.path.join(self.tmp, "bad.json")
        with open(self.ncdu_dump(extended=False), "rb") as f:
            data = f.read()
        with open(bad, "wb") as f:
            f.write(data[:100])
        p = subprocess.run([TOOL, "show", bad], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 2)
        self.assertTrue(p.stderr.startswith(b"Dump is not valid at byte 100: "), p.stderr)


if __name__ == "__main__":
    unittest.main()
