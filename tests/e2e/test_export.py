"""-export: the scanned tree written as a JSON dump while the report is made, or in place of
it; peers load it; a dump that cannot be written whole says so and fails the run."""

import json
import os
import unittest

from vmtest import GDU, NCDU, PeerDumps, VolumarTestCase, make_tree


class Export(PeerDumps, VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "tree")
        make_tree(self.root, {"a": {"f": 5000, "deep": {"g": 1}}, "b": {}, "top": 10,
                              'q"\\x': 3})
        os.link(os.path.join(self.root, "a", "f"), os.path.join(self.root, "b", "f2"))
        os.symlink("a", os.path.join(self.root, "link"))
        self.dump = os.path.join(self.tmp, "tree.json")

    def names(self, node, prefix=""):
        """Every path in a parsed dump below its root."""
        head, items = (node[0], node[1:]) if isinstance(node, list) else (node, [])
        here = prefix + head["name"] if prefix else ""
        found = [here] if here else []
        for item in items:
            found += self.names(item, (here or ".") + "/")
        return found

    def test_the_report_is_the_same_with_and_without_the_dump(self):
        status, plain, _ = self.run_vm(["-comma", "-noheader", "-2", self.root])
        self.assertEqual(status, 0)
        status, exported, err = self.run_vm(["-export=" + self.dump, "-comma", "-noheader", "-2",
                                             self.root])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(exported, plain)
        with open(self.dump, "rb") as f:
            data = json.loads(f.read())
        self.assertEqual(data[:2], [1, 2])
        self.assertEqual(data[2]["progname"], "volumar")
        # The whole tree, whatever depth the report shows.
        self.assertEqual(sorted(self.names(data[3])),
                         sorted(["./a", "./a/f", "./a/deep", "./a/deep/g", "./b", "./b/f2",
                                 "./top", './q"\\x', "./link"]))
        self.assertEqual(data[3][0]["name"], self.root)

    def test_dash_puts_the_dump_on_standard_output_in_place_of_the_report(self):
        status, out, err = self.run_vm(["-export=-", self.root])
        self.assertEqual((status, err), (0, b""))
        data = json.loads(out)
        self.assertEqual(data[3][0]["name"], self.root)

    def test_a_dump_that_cannot_be_written_fails_the_run(self):
        for target in [os.path.join(self.tmp, "no", "such", "x.json"), "/dev/full"]:
            with self.subTest(target=target):
                status, out, err = self.run_vm(["-export=" + target, "-comma", self.root])
                self.assertEqual(status, 2)
                self.assertIn(b"Dump could not be written: " + target.encode() + b" (", err)

    def test_dumps_and_folders_that_do_not_go_together_are_refused(self):
        dump = os.path.join(self.tmp, "d.json")
        status, _, _ = self.run_vm(["-export=" + dump, self.root])
        self.assertEqual(status, 0)
        for args, message in (
                (["-export=" + os.path.join(self.tmp, "x.json"), self.root, self.root],
                 b"-export writes the tree of one folder"),
                (["-import=" + dump, self.root], b"-import reports on the dump in place of a folder")):
            with self.subTest(args=args):
                status, out, err = self.run_vm(args)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)

    @unittest.skipUnless(NCDU and GDU, "ncdu and gdu are not installed")
    def test_peers_load_the_dump(self):
        status, _, _ = self.run_vm(["-export=" + self.dump, "-comma", self.root])
        self.assertEqual(status, 0)
        again = os.path.join(self.tmp, "again.json")
        self.peer([NCDU, "--ignore-config", "-e", "-f", self.dump, "-o", again])
        with open(again, "rb") as f:
            reexported = json.loads(f.read())
        with open(self.dump, "rb") as f:
            ours = json.loads(f.read())
        self.assertEqual(sorted(self.names(reexported[3])), sorted(self.names(ours[3])))
        listed = self.peer([GDU, "-f", self.dump, "-n", "-p", "-c"]).stdout
        self.assertIn(b"/a", listed)


if __name__ == "__main__":
    unittest.main()
