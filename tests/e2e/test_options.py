"""The option sources as a user meets them: the default-parameters file, the VOLUMAR variable and
the command line, in that order, later ones winning; the help and welcome texts; bad input in
the two default sources."""

import os
import random
import unittest

from vmtest import AS_NOBODY, BIN, VolumarTestCase, make_tree

DEFAULT_SETTINGS = {
    "SupportPageAddress": "https://harbinvale.example/support/",
    "PurchasePageAddress": "https://harbinvale.example/volumar/buy/",
    "ProductPageAddress": "https://harbinvale.example/volumar/",
    "VendorHomeAddress": "https://harbinvale.example/",
}


def build_setting(name):
    """A web address the program was built with: from the build's CMake cache when the program
    lies in its build folder, else the documented default."""
    cache = os.path.join(os.path.dirname(BIN), "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].rstrip("\n")
    except OSError:
        pass
    return DEFAULT_SETTINGS[name]


HELP = "\n".join([
    "",
    "Usage: volumar [options] [folder] [options]",
    "",
    "Where [options] is zero or more of",
    "  -#        Only show folders up to # levels deep (1..)",
    "  -size=#   Only show folder if # bytes or larger (use K,M,G suffix",
    "            K=1024  M=1024K  G=1024M e.g. 2M=2 megabytes)",
    "  -cl=#     Show wastage for cluster size of #",
    "  -dir      Give same results as DIR - exclude wastage",
    "  -asper    Show per-folder wastage as a percentage (default)",
    "  -asval    Show per-folder wastage as a number",
    "  -nowaste  Do not show per-folder wasted space information",
    "  -nofiles  Do not show file count",
    "  -nooffline  Ignore sizes of offline files in calculations",
    "  -nosubs   Do not show sub folder counts in square brackets",
    "  -nototals Do not show folder totals on the left hand side",
    "  -nostats  Do not include drive statistics at end of report",
    "  -noheader Do not include report header for CSV or Tab reports",
    "  -tab      Database output, fixed columns",
    "  -comma    Database output, comma delimited",
    "  -html     HTML Output",
    "  -c+       Use graphics chars, even if redirected",
    "  -c-       Use standard chars, even if not redirected",
    "  -p        Do NOT pause between pages if not redirected",
    "  -sort=[name | local | total | waste | files | none]",
    "            Choose sort order",
    "  -longest  Show paths exceeding 4096 characters",
    "  -?        Display this help screen",
    "  -config   To set Volumar's default parameters",
    "  -purchase To purchase Volumar online",
    "  -support  Technical support",
    "  -vantril  To go to the Harbinvale web site",
    "  -volumar  To go to the Volumar home page",
    "  -manual   To display the Volumar user manual",
    "  -help     To display the Volumar user manual",
    "  -order    To display the Volumar order form",
    "  -w        Display welcome/help screen",
    "",
    "Use volumar -config (the DefaultParams file) to set your most often used or",
    "standard parameters. These can be overridden by the environment variable",
    "VOLUMAR, for which you should use a colon instead of an equals sign i.e.",
    "-cl:# and -size:#",
]).encode() + b"\n"


def welcome():
    return "\n".join([
        "Volumar is a great utility for finding disk-space hungry applications or",
        "network space hogs. It can show you how much of your precious hard disk",
        "space is being wasted, and can easily show you how much disk space a set",
        "of folders will use when copied elsewhere.",
        "",
        "Don't forget to visit Harbinvale's homepage on the InterNet:",
        "",
        "  " + build_setting("VendorHomeAddress"),
        "",
        "Here you can download updates, join mailing lists, leave comments,",
        "suggestions or bug reports, as well as try out our other products.",
        "Technical support is available at",
        "",
        "  " + build_setting("SupportPageAddress"),
        "",
        "Type volumar -? for help",
    ]).encode() + b"\n"


def sort_message(word):
    return (b"Invalid sorting method specified - " + word + b"\n"
            b"(Valid methods are: name,local,total,waste,files,none)\n")


class OptionTestCase(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.config = os.path.join(self.home, ".config", "volumar")
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"a": {"f": 5000, "g": 10}, "b": {"c": {"h": 70000}}})

    def write_params(self, content):
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "DefaultParams"), "wb") as f:
            f.write(content)

    def run_with(self, params=None, env=None, args=(), prefix=()):
        """Runs with the default-parameters file holding params (bytes; None: no file) and VOLUMAR
        set to env (None: not set)."""
        if params is not None:
            self.write_params(params)
        extra = {"VOLUMAR": env} if env is not None else None
        return self.run_vm(list(args), env_extra=extra, prefix=prefix)


class HelpAndWelcome(OptionTestCase):
    def test_help_text_byte_for_byte(self):
        status, out, err = self.run_vm(["-?"])
        self.assertEqual(status, 0)
        self.assertHelp(out)
        self.assertEqual(err, b"")

    def assertHelp(self, out):
        """The help as it always was, then the options added since, one line each."""
        self.assertEqual(out[:len(HELP)], HELP)
        added = out[len(HELP):].decode().splitlines()
        self.assertEqual(added[0], "")
        for line in added[1:]:
            self.assertRegex(line, r"^(  -|            \S)")
        self.assertIn("  --version Display the product name and version", added)

    def test_help_and_version_words_anywhere_print_and_end_with_zero(self):
        cases = [
            (["--help"], HELP),
            (["-h", self.root], HELP),
            ([self.root, "-nofiles", "--HELP"], HELP),
            (["--version"], b"Volumar 5.0\n"),
            ([self.root, "--version", "-tab"], b"Volumar 5.0\n"),
        ]
        for args, expected in cases:
            with self.subTest(args):
                status, out, err = self.run_vm(args)
                self.assertEqual(status, 0)
                if expected is HELP:
                    self.assertHelp(out)
                else:
                    self.assertEqual(out, expected)
                self.assertEqual(err, b"")

    def test_welcome_text_byte_for_byte_and_nothing_else(self):
        status, out, err = self.run_vm(["-w", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(out, welcome())
        self.assertEqual(err, b"")


class ValuesNotUsedAsGiven(OptionTestCase):
    def test_each_says_what_is_used_instead_and_the_run_goes_on(self):
        # The option, its one message, and the smallest folder (in the comma report's first
        # column) the report then holds, where the value decides it.
        cases = [
            ("-cl=128K", b"Invalid cluster size > 64K - using 64K instead.", None),
            ("-cl=garbage", b"Invalid cluster size GARBAGE - using the drive's cluster size "
                            b"instead.", None),
            ("-cl=0", b"Invalid cluster size 0 - using the drive's cluster size instead.", None),
            ("-size=-1", b"Invalid size -1 - using 1 instead.", None),
            ("-size=abc", b"Invalid size ABC - using 0 instead.", None),
            ("-size=1T", b"Invalid size 1T - using 0 instead.", None),
            ("-size=10.5K", b"Invalid size 10.5K - using 10240 instead.", 10240),
            ("-257", b"Invalid depth 257 - using 1 instead.", None),
            ("-threads=0", b"Invalid number of threads specified - 0 - using the default "
                           b"instead (valid numbers are 1 to 1024)", None),
        ]
        for option, message, smallest in cases:
            with self.subTest(option):
                status, out, err = self.run_vm(["-comma", "-noheader", option, self.root])
                self.assertEqual(status, 0, err)
                self.assertEqual(err.splitlines(), [message])
                rows = [line.split(b",") for line in out.splitlines() if line]
                self.assertTrue(rows, out)
                if smallest is not None:
                    self.assertGreaterEqual(min(int(r[0]) for r in rows), smallest)


class SourceOrder(OptionTestCase):
    def test_messages_come_in_source_order_on_standard_error(self):
        # A redirected report holds the report alone; the messages go to standard error.
        status, out, err = self.run_with(b"-sort=f1", "-sort=e1", ["-sort=a1", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(err, sort_message(b"F1") + sort_message(b"E1") + sort_message(b"A1"))
        self.assertTrue(out.startswith(b"Volumar 5.0 report"), out[:400])

    def test_later_sources_win(self):
        spaced = os.path.join(self.tmp, "my data")
        make_tree(spaced, {"x": {"y": 3000}})
        other = os.path.join(self.tmp, "other")
        make_tree(other, {"z": 10})
        cases = [
            # (file, VOLUMAR, arguments) and the arguments alone that mean the same
            (b"-comma -noheader", "-tab", [self.root], ["-tab", "-noheader", self.root]),
            (b"-tab -noheader " + other.encode(), None, [self.root],
             ["-tab", "-noheader", self.root]),
            (b"-comma -noheader", "-tab " + other, None, ["-tab", "-noheader", other]),
            # Line ends are blanks; a quoted folder keeps its blank and loses its quotes.
            (b"-tab\r\n-noheader\n\"" + spaced.encode() + b"\"\n", None, None,
             ["-tab", "-noheader", spaced]),
        ]
        for params, env, args, same_as in cases:
            with self.subTest(params=params, env=env, args=args):
                status, out, _ = self.run_with(params, env, args or [])
                self.assertEqual(status, 0)
                _, expected, _ = self.run_with(b"", None, same_as)
                self.assertEqual(out, expected)
        # The page shows its command line, so it is told by its first line alone.
        status, out, _ = self.run_with(b"-comma -noheader", "-tab", ["-html", self.root])
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(b"<html>"), out[:100])
        # The two formats differ, so the comparisons above tell them apart.
        _, tab, _ = self.run_with(b"", None, ["-tab", "-noheader", self.root])
        _, comma, _ = self.run_with(b"", None, ["-comma", "-noheader", self.root])
        self.assertNotEqual(tab, comma)

    def test_welcome_in_an_earlier_source_ends_before_later_ones_are_read(self):
        for params, env, args in ((b"-w -sort=f1", "-sort=e1", ["-sort=a1"]),
                                  (b"-sort=f1", "-w", ["-sort=a1"])):
            with self.subTest(params=params, env=env):
                status, out, err = self.run_with(params, env, args)
                self.assertEqual(status, 0)
                first = sort_message(b"F1") if params.startswith(b"-sort") else b""
                self.assertEqual(err, first)
                self.assertEqual(out, welcome())

    def test_reading_makes_no_configuration_folder(self):
        status, _, _ = self.run_vm(["-noheader", self.root])
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))


class BadDefaultSources(OptionTestCase):
    # Without the volume's statistics: its free space moves whenever anything else writes.
    def baseline(self):
        _, out, _ = self.run_with(None, None, ["-noheader", "-nostats", self.root])
        return out

    def test_odd_file_contents_are_read_without_harm(self):
        long_text = b"-nowaste " * 12000 + b"-sort=zz"  # about 100 KB
        cases = [
            (b"", b""),
            (b"\r\n\n  \r", b""),
            (long_text, sort_message(b"ZZ")),
            # An unclosed quote takes the rest of the text into one word.
            (b"-sort=q1 \"-sort=q2 -sort=q3", sort_message(b"Q1") + sort_message(b"Q2 -SORT=Q3")),
        ]
        base = self.baseline()
        for content, messages in cases:
            with self.subTest(content=content[:40]):
                status, out, err = self.run_with(content, None, ["-noheader", "-nostats", self.root])
                self.assertEqual(status, 0)
                self.assertEqual(err, messages)
                if content is long_text:
                    self.assertNotEqual(out, base)  # "-nowaste" took effect
                else:
                    self.assertEqual(out, base)

    def test_binary_sources_do_not_crash(self):
        rnd = random.Random(7)
        blob = bytes(rnd.randrange(256) for _ in range(100 * 1024))
        env_blob = bytes(b for b in blob if b != 0)
        for params, env in ((blob, None), (None, env_blob), (blob, env_blob)):
            with self.subTest(file=params is not None, env=env is not None):
                # Stray words name a folder that is not there, which leaves the report out.
                status, _, _ = self.run_with(params, env, [])
                self.assertIn(status, (0, 2))

    def test_nul_in_the_file_separates_words(self):
        # A word with a NUL inside would name a different folder than the one it shows.
        status, out, _ = self.run_with(b"-tab\0-noheader\0" + self.root.encode(), None, [])
        self.assertEqual(status, 0)
        _, expected, _ = self.run_with(b"", None, ["-tab", "-noheader", self.root])
        self.assertEqual(out, expected)

    def test_long_variable_is_walked_to_the_end(self):
        status, _, err = self.run_with(None, "-nofiles " * 12000 + "-sort=zz",
                                       ["-noheader", "-nostats", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(err, sort_message(b"ZZ"))

    def test_unusable_file_counts_as_empty(self):
        base = self.baseline()
        path = os.path.join(self.config, "DefaultParams")
        os.makedirs(path)  # a folder where the file should be
        status, out, err = self.run_with(None, "-sort=e1", ["-noheader", "-nostats", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(err, sort_message(b"E1"))
        self.assertEqual(out, base)
        os.rmdir(path)
        # A file its reader may not open is no option source (as nobody: root reads any file).
        self.write_params(b"-sort=f1")
        os.chmod(path, 0)
        for d in (self.tmp, self.home, os.path.dirname(self.config), self.config):
            os.chmod(d, 0o755)
        status, out, _ = self.run_with(None, None, ["-noheader", "-nostats", self.root], prefix=AS_NOBODY)
        self.assertEqual(status, 0)
        self.assertEqual(out, base)
        os.remove(path)
        os.mkfifo(path)  # a pipe with no writer must not hang the start
        status, out, _ = self.run_with(None, None, ["-noheader", "-nostats", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(out, base)


if __name__ == "__main__":
    unittest.main()
