"""The viewer respects the terminal: it keeps the scrollback, fits every row to the screen's
width, follows a resize, and gives the terminal back while stopped with Ctrl+Z."""

import fcntl
import os
import re
import signal
import struct
import sys
import termios
import time
import unicodedata
import unittest

from vmtest import (BIN, PtyProgram, TerminalScreen, VolumarTestCase, make_tree,
                    resize_terminal)

MARK = b"% Up,Down,PgUp,PgDn,Home,End"  # what is left of the status line at 40 columns
CLEAR = b"\x1b[H\x1b[2J"
CSI = re.compile(rb"\x1b\[[0-9;?]*[@-~]")
FOLDERS = 60
LONG = "x" * 50


def name(i):
    # Wider than 40 columns; one with wide characters and controls a terminal would obey.
    if i == 7:
        return "f07_\u6f22\u5b57\u6f22\u5b57\u009d0;title\u202e" + LONG
    return "f%02d_%s" % (i, LONG)


def overflowing_rows(data, cols):
    """Plays the bytes as a terminal would and returns the text of each row that went past
    the last column (and so wrapped onto the next row)."""
    text = CSI.sub(lambda m: b"\r" if m.group().endswith(b"H") else b"", data)
    col, row, bad = 0, "", []
    for ch in text.decode("utf-8", "replace"):
        if ch in "\r\n":
            col, row = 0, ""
        elif ch == "\b":
            col = max(col - 1, 0)
        elif ch >= " ":
            col += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
            row += ch
            if col > cols:
                bad.append(row)
    return bad


# A job-control shell in miniature: runs the program as the terminal's foreground job in a
# process group of its own (so that the system lets Ctrl+Z stop it) and waits for its end.
JOB_SHELL = r"""
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass
os.tcsetpgrp(0, pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        sys.exit(os.waitstatus_to_exitcode(status))
"""


class TerminalRespect(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, {name(i): {"x": 100 * i} for i in range(FOLDERS)})
        self.args = ["-cl=4096", "-nostats", self.root]

    def start(self, rows, cols, command=None):
        prog = PtyProgram(self.args, self.tmp, self.env(), rows=rows, cols=cols,
                          command=command)
        self.addCleanup(prog.close)
        self.mark = 0
        return prog

    def screen(self, prog, key=None):
        """Sends key, then returns what was written up to the next status line."""
        if key is not None:
            prog.send_key(key)
        prog.read_until(MARK, start=self.mark)
        at = prog.output.find(MARK, self.mark)
        segment = prog.output[self.mark:at]
        self.mark = at + len(MARK)
        return segment

    def report_output(self, prog):
        return prog.output[prog.output.find(b"Total + subs"):]

    def test_narrow_terminal_rows_fit_and_scrollback_stays(self):
        prog = self.start(25, 40)
        before = prog.initial_attrs
        first = self.screen(prog)
        for key in (b" ", b"j", b"\x1b[F", b"\x1b[H", b"w", b"\x1b[5~", b"k", b"\x0c"):
            self.screen(prog, key)
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        self.assertEqual(prog.terminal_attrs(), before)
        self.assertNotIn(b"\x1b[3J", prog.output)
        self.assertEqual(overflowing_rows(self.report_output(prog), 40), [])
        # The rows were cut, not left out, a wide character never in two.
        self.assertIn("\u251c\u2500\u2500f00_xx\r\n".encode(), first)
        self.assertIn("\u251c\u2500\u2500f07_\u6f22\r\n".encode(), first)
        self.assertNotIn(LONG.encode(), first)

    def test_redirected_report_is_never_cut(self):
        status, out, _ = self.run_vm(self.args)
        self.assertEqual(status, 0)
        self.assertIn(("f00_" + LONG).encode(), out)

    def test_resize_redraws_the_page_at_the_new_size(self):
        prog = self.start(25, 80)
        first = self.screen(prog)
        self.assertIn(b"f18_", first)  # the first screen: report lines 0-21
        # The controls in a name show as '?', never as themselves.
        self.assertIn("f07_\u6f22\u5b57\u6f22\u5b57?0;title?x".encode(), first)
        self.assertNotIn("\u009d".encode(), prog.output)
        self.assertNotIn("\u202e".encode(), prog.output)
        # The system signals the resize to the terminal's foreground job.
        resize_terminal(prog, 12, 40)
        redrawn = self.screen(prog)
        self.assertIn(CLEAR, redrawn)
        page = redrawn[redrawn.rfind(CLEAR):]
        # ScreenRows 11: the first line shown stays at the top of a full new screen (the
        # header, the root, f00 to f07).
        self.assertEqual(page.count(b"\r\n"), 11)
        self.assertIn(b"Total + subs", page)
        self.assertIn(b"f07_", page)
        self.assertNotIn(b"f08_", page)
        self.assertEqual(overflowing_rows(page, 40), [])
        # Space: the next page of ScreenRows - 1 lines, from where the screen ended.
        following = self.screen(prog, b" ")
        self.assertEqual(following.count(b"\r\n"), 10)
        self.assertIn(b"f08_", following)
        self.assertIn(b"f17_", following)
        self.assertNotIn(b"f18_", following)
        self.assertEqual(overflowing_rows(page + following, 40), [])
        # Wider and taller again: the screen starts where it did, at f07 (line 10).
        resize_terminal(prog, 25, 80)
        again = self.screen(prog)
        again = again[again.rfind(CLEAR) + len(CLEAR):]
        self.assertTrue(again.startswith(b"     "), again[:200])
        self.assertEqual(again.split(b"\r\n")[0].split(b"f")[-1][:3], b"07_")
        self.assertEqual(again.count(b"\r\n"), 24)
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        self.assertNotIn(b"\x1b[3J", prog.output)

    def test_an_interrupted_viewer_leaves_no_status_line(self):
        for how in ("ctrl+c", "sigterm"):
            with self.subTest(how=how):
                prog = self.start(25, 80)
                self.screen(prog)
                prog.wait_for_key_mode()
                if how == "ctrl+c":
                    prog.send(b"\x03")
                else:
                    prog.proc.send_signal(signal.SIGTERM)
                self.assertLess(prog.wait(), 0)  # ended by the signal, as the system ends it
                rows = TerminalScreen.of(prog, 80).lines()
                self.assertFalse([r for r in rows if "Up,Down" in r], rows[-3:])
                self.assertIn("Total + subs", "\n".join(rows))
                self.assertEqual(prog.terminal_attrs(), prog.initial_attrs)

    def test_a_small_screen_shows_a_report_row_under_the_header(self):
        prog = self.start(5, 20)
        prog.read_until(b"% Up,")  # the status line, cut to 19 columns
        first = prog.output[:prog.output.find(b"% Up,")]
        first = first[first.find(b"Total + subs"):]
        # ScreenRows 4: the header's two lines and the root's row above the status line.
        self.assertEqual(first.count(b"\r\n"), 3, first)
        self.assertIn(b"Total + subs", first)
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)

    def test_a_dumb_terminal_gets_no_escape_sequences(self):
        for term in ("dumb", None):
            with self.subTest(term=term):
                env = self.env({"TERM": term} if term else None)
                if term is None:
                    del env["TERM"]
                prog = PtyProgram(self.args, self.tmp, env, rows=12, cols=60)
                self.addCleanup(prog.close)
                self.mark = 0
                for key in (None, b" ", b"\x0c", b"\x1b[H", b"j", b"\x1b[F"):
                    self.screen(prog, key)
                resize_terminal(prog, 10, 50)
                self.screen(prog)
                prog.send_key(b"q")
                self.assertEqual(prog.wait(), 0)
                self.assertNotIn(b"\x1b", prog.output)
                # Pages were printed all the same, one after the other.
                self.assertIn(b"f59_", prog.output)
        # The pager prints its pages and waits, as more does.
        env = self.env({"TERM": "dumb"})
        prog = PtyProgram(["-?"], self.tmp, env, rows=10, cols=40)
        self.addCleanup(prog.close)
        prog.read_until(b"[Esc]=exit")
        prog.send_key(b"\x1b[F")  # End: the rest without pauses
        self.assertEqual(prog.wait(), 0)
        self.assertNotIn(b"\x1b", prog.output.replace(b"[Esc]", b""))

    def test_ctrl_z_gives_the_terminal_back_until_continued(self):
        prog = self.start(25, 80, command=[sys.executable, "-c", JOB_SHELL, BIN] + self.args)
        before = prog.initial_attrs
        self.screen(prog)
        job = self.job_pid(prog)
        prog.send_key(b"\x1a")  # Ctrl+Z
        self.wait_for_state(job, "T")
        # While stopped the shell has the user's modes: line editing and echo.
        self.assertEqual(prog.terminal_attrs(), before)
        os.kill(job, signal.SIGCONT)
        redrawn = self.screen(prog)
        self.assertIn(CLEAR, redrawn)
        self.assertIn(b"f18_", redrawn)
        prog.wait_for_key_mode()  # keys again, one by one
        self.screen(prog, b" ")
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        self.assertEqual(prog.terminal_attrs(), before)

    @staticmethod
    def job_pid(prog):
        with open("/proc/%d/task/%d/children" % (prog.proc.pid, prog.proc.pid)) as f:
            return int(f.read().split()[0])

    @staticmethod
    def wait_for_state(pid, state, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == state:
                    return
            time.sleep(0.01)
        raise AssertionError("process %d never reached state %s" % (pid, state))


if __name__ == "__main__":
    unittest.main()
