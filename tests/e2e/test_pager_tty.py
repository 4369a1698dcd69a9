"""The page prompt on a real pseudo-terminal, and the terminal mode it leaves behind."""

import os
import termios
import unittest

from vmtest import PtyProgram, VolumarTestCase

PROMPT = b"-- [Enter] & [Space]=page, [End]=continuous, [Esc]=exit, [j] & [k]=line --"
ERASE = b"\b" * 74 + b" " * 74 + b"\b" * 74


class PagePrompt(VolumarTestCase):
    def start(self, args, rows=25):
        prog = PtyProgram(args, self.tmp, self.env(), rows=rows, cols=80)
        self.addCleanup(prog.close)
        return prog, prog.initial_attrs

    def test_prompt_pauses_help_and_space_pages_on(self):
        prog, before = self.start(["-?"])
        out = prog.read_until(PROMPT)
        # The help on 25 rows: 24 lines, then the prompt on the 25th.
        body = out.split(b"Volumar v5.0\r\n\r\n", 1)[1]
        self.assertEqual(body.count(b"\r\n"), 24)
        # Space pages on: a prompt after each further screenful, until the program ends.
        while True:
            seen = len(prog.output)
            prog.send_key(b" ")
            try:
                prog.read_until(PROMPT, timeout=5, start=seen)
            except AssertionError:
                break  # the program went on to its end
        self.assertEqual(prog.wait(), 0)
        self.assertIn(PROMPT + ERASE, prog.output)
        self.assertIn(b"-cl:# and -size:#\r\n", prog.output)
        self.assertEqual(prog.terminal_attrs(), before)

    def test_esc_ends_the_program_and_restores_the_terminal(self):
        prog, before = self.start(["-?"])
        prog.read_until(PROMPT)
        prog.send_key(b"\x1b")
        self.assertEqual(prog.wait(), 0)
        self.assertNotIn(b"-cl:# and -size:#", prog.output)
        after = prog.terminal_attrs()
        self.assertEqual(after, before)
        self.assertTrue(after[3] & termios.ICANON and after[3] & termios.ECHO)

    def test_ctrl_c_at_the_prompt_restores_the_terminal(self):
        prog, before = self.start(["-?"])
        prog.read_until(PROMPT)
        prog.send_key(b"\x03")
        status = prog.wait()
        self.assertNotEqual(status, 0)  # interrupted, as the system ends it
        self.assertEqual(prog.terminal_attrs(), before)

    def test_redirected_help_holds_no_prompt(self):
        status, out, _ = self.run_vm(["-?"])
        self.assertEqual(status, 0)
        self.assertNotIn(PROMPT, out)
        self.assertNotIn(b"\b", out)


if __name__ == "__main__":
    unittest.main()
