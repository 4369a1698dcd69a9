"""The interactive report viewer on a pseudo-terminal, over a report longer than the screen."""

import errno
import os
import pty
import select
import struct
import subprocess
import fcntl
import termios
import time
import unittest

from vmtest import BIN, PtyProgram, VolumarTestCase, make_tree

STATUS_TAIL = b"% Up,Down,PgUp,PgDn,Home,End W)aste:D)isplay F)iles S)ub T)otals A)scii Esc"
ERASE = b"\b" * 78 + b" " * 78 + b"\b" * 78
CLEAR = b"\x1b[H\x1b[2J"
FOLDERS = 60
# Header 2 lines, the root and 60 folders, footer 3 lines (no statistics).
TOTAL = 2 + 1 + FOLDERS + 3


def folder(line):
    """The folder shown on report line `line`: f00 is line 3, the root line 2."""
    return b"f%02d  " % (line - 3)


class Viewer(VolumarTestCase):
    ROWS = 25  # ScreenRows 24: first screen 22 lines, later pages 23, redraws 24

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, {"f%02d" % i: {"x": 100 * i} for i in range(FOLDERS)})
        self.args = ["-cl=4096", "-nostats", self.root]

    def start(self):
        prog = PtyProgram(self.args, self.tmp, self.env(), rows=self.ROWS, cols=80)
        self.addCleanup(prog.close)
        self.mark = 0
        return prog

    def screen(self, prog, key=None):
        """Sends key, then waits for the next status line; returns (percent, cleared, the
        lines drawn since the last status line)."""
        if key is not None:
            prog.send_key(key)
        while True:
            at = prog.output.find(STATUS_TAIL, self.mark)
            if at >= 0:
                break
            self._read_more(prog)
        segment = prog.output[self.mark:at - 3]
        percent = int(prog.output[at - 3:at])
        self.mark = at + len(STATUS_TAIL)
        if key is not None:
            self.assertTrue(segment.startswith(ERASE), segment[:300])
            segment = segment[len(ERASE):]
        cleared = CLEAR in segment
        return percent, cleared, segment

    def _read_more(self, prog, timeout=20):
        r, _, _ = select.select([prog.master], [], [], timeout)
        if not r:
            raise AssertionError("no status line; got %r" % prog.output[self.mark:][-2000:])
        try:
            chunk = os.read(prog.master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                raise AssertionError("program ended; got %r" % prog.output[self.mark:][-2000:])
            raise
        prog.output += chunk

    @staticmethod
    def row_of(segment, index):
        return [line for line in segment.split(b"\n") if b"f%02d" % index in line][0]

    def assertLines(self, segment, first, last):
        """Report lines first..last (tree rows only are checked by name) are in the segment,
        and the rows just outside are not."""
        for line in range(max(first, 3), min(last, 2 + FOLDERS) + 1):
            self.assertIn(folder(line), segment, "line %d" % line)
        for line in (first - 1, last + 1):
            if 3 <= line <= 2 + FOLDERS:
                self.assertNotIn(folder(line), segment, "line %d" % line)

    def test_keys_page_scroll_and_switch_columns(self):
        prog = self.start()
        before = prog.initial_attrs

        percent, _, segment = self.screen(prog)
        self.assertEqual(percent, 22 * 100 // TOTAL)
        self.assertIn(b"Total + subs    Wstd   Files  Folder name", segment)
        self.assertLines(segment, 0, 21)
        self.assertIn("├──f00".encode(), segment)  # graphic characters on a terminal

        steps = [
            # key, percent, cleared, first line, last line
            (b" ", 45, False, 22, 44),
            (b"j", 46, False, 45, 45),
            (b"k", 45, True, 21, 44),
            (b" ", TOTAL, False, 45, TOTAL - 1),
            (b"\x1b[5~", 43, True, 19, 42),  # PgUp: from 66 - 2 x 24 + 1
            (b" ", TOTAL, False, 43, TOTAL - 1),
            (b"\x1b[H", 24, True, 0, 23),    # Home
            (b"\x1b[F", TOTAL, True, TOTAL - 24, TOTAL - 1),  # End
        ]
        for key, shown, cleared, first, last in steps:
            percent, was_cleared, segment = self.screen(prog, key)
            self.assertEqual(percent, shown * 100 // TOTAL, key)
            self.assertEqual(was_cleared, cleared, key)
            self.assertLines(segment, first, last)
        self.assertIn(b"%", self.row_of(segment, FOLDERS - 1))

        # W: the same screen again without the waste column.
        percent, cleared, segment = self.screen(prog, b"w")
        self.assertTrue(cleared)
        self.assertEqual(percent, 100)
        self.assertIn(b"Cluster size: 4 KB", segment)
        self.assertNotIn(b"%", self.row_of(segment, FOLDERS - 1))
        self.assertLines(segment, TOTAL - 24, TOTAL - 1)

        # A switches to plain characters, a second A back.
        _, _, segment = self.screen(prog, b"A")
        self.assertIn(b"+--f%02d" % (FOLDERS - 1), segment)
        _, _, segment = self.screen(prog, b"a")
        self.assertIn("└──f%02d".encode() % (FOLDERS - 1), segment)

        # Space with every line shown leaves the viewer and the program ends.
        prog.send_key(b" ")
        self.assertEqual(prog.wait(), 0)
        self.assertNotIn(STATUS_TAIL, prog.output[self.mark:])
        self.assertEqual(prog.terminal_attrs(), before)

    def test_column_keys_switch_the_columns_they_name(self):
        prog = self.start()
        self.screen(prog)
        # Each key in turn, from the first screen: the redrawn header drops or changes the
        # column the key names, the others staying as they were.
        steps = [
            (b"f", b"Total + subs    Wstd  Folder name   [Without subfolders]"),
            (b"d", b"Total + subs      Wasted space  Folder name   [Without subfolders]"),
            (b"s", b"Total + subs      Wasted space  Folder name  "),
            (b"t", b"  Wasted space  Folder name  "),
            (b"w", b"Folder name  "),
        ]
        for key, header in steps:
            _, cleared, segment = self.screen(prog, key)
            self.assertTrue(cleared, key)
            self.assertEqual(segment.split(CLEAR)[-1].split(b"\r\n")[0], header, key)
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)

    def test_quit_key_ends_at_once(self):
        prog = self.start()
        before = prog.initial_attrs
        self.screen(prog)
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        self.assertNotIn(folder(30), prog.output)
        self.assertEqual(prog.terminal_attrs(), before)

    def test_redirected_run_writes_every_line_once(self):
        status, out, _ = self.run_vm(["-noheader"] + self.args)
        self.assertEqual(status, 0)
        lines = out.split(b"\n")
        self.assertEqual(lines[-2:], [b"\x0c", b""])
        self.assertEqual(len(lines) - 2, TOTAL)
        self.assertNotIn(b"\b", out)
        self.assertNotIn(STATUS_TAIL, out)

    def test_no_key_input_writes_the_rest_and_ends(self):
        # Output on a terminal, input not: no key can ever be read.
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.ROWS, 80, 0, 0))
        proc = subprocess.Popen([BIN] + self.args, cwd=self.tmp, env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                                start_new_session=True)
        os.close(slave)
        output = b""
        deadline = time.time() + 30
        while time.time() < deadline:
            r, _, _ = select.select([master], [], [], 0.2)
            if r:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                output += chunk
                if chunk:
                    continue
            if proc.poll() is not None:
                break
        os.close(master)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            self.fail("viewer did not end without key input")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(output.count(STATUS_TAIL), 1)
        self.assertEqual(output.count(CLEAR), 0)
        for line in range(3, 3 + FOLDERS):
            self.assertEqual(output.count(folder(line)), 1, line)
        self.assertIn(b"Cluster size: 4 KB", output)


if __name__ == "__main__":
    unittest.main()
