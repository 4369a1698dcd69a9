"""The page prompt on a real pseudo-terminal, and the terminal mode it leaves behind."""

import os
import termios
import unittest

from vmtest import PtyProgram, TerminalScreen, VolumarTestCase

PROMPT = b"-- [Enter] & [Space]=page, [End]=continuous, [Esc]=exit, [j] & [k]=line --"
ERASE = b"\b" * 74 + b" " * 74 + b"\b" * 74


class PagePrompt(VolumarTestCase):
    def start(self, args, rows=25):
        prog = PtyProgram(args, self.tmp, self.env(), rows=rows, cols=80)
        self.addCleanup(prog.close)
        return prog, prog.initial_attrs

    def test_prompt_pauses_help_and_space_pages_on(self):
        status, redirected, _ = self.run_vm(["-?"])
        self.assertEqual(status, 0)
        help_lines = redirected.split(b"\n")[:-1]
        self.assertTrue(all(len(line) < 80 for line in help_lines))  # one row each
        # On 25 rows: 24 lines, then the prompt on the 25th; after each Space a page of 23 more.
        first, page = 24, 23
        prompts = -(-(len(help_lines) - first) // page)
        self.assertGreaterEqual(prompts, 2)  # the help is long enough to page twice

        prog, before = self.start(["-?"])
        prog.read_until(PROMPT)
        for _ in range(prompts - 1):
            seen = len(prog.output)
            prog.send_key(b" ")
            prog.read_until(PROMPT, start=seen)
        prog.send_key(b" ")
        self.assertEqual(prog.wait(), 0)
        self.assertEqual(prog.terminal_attrs(), before)

        _, _, shown = prog.output.partition(b"Volumar v5.0\r\n\r\n")
        pages = shown.split(PROMPT + ERASE)
        self.assertEqual([p.count(b"\r\n") for p in pages],
                         [first] + [page] * (prompts - 1) + [len(help_lines) - first -
                                                             page * (prompts - 1)])
        # Paged, the help is the redirected help line for line.
        self.assertEqual(b"".join(pages), redirected.replace(b"\n", b"\r\n"))

    def test_a_page_of_long_lines_fits_the_screen(self):
        # At 30 columns most help lines wrap onto two or three rows: each counts them all, so
        # no page scrolls lines off before they were seen.
        rows, cols = 12, 30
        prog = PtyProgram(["-?"], self.tmp, self.env(), rows=rows, cols=cols)
        self.addCleanup(prog.close)
        pages = []
        while True:
            seen = len(prog.output)
            try:
                prog.read_until(PROMPT, start=seen, timeout=5)
            except AssertionError:
                break
            pages.append(prog.output[seen:])
            prog.send_key(b" ")
        prog.wait()
        self.assertGreater(len(pages), 3)
        for page in pages[1:]:
            lines = page.split(b"\r\n")[:-1]
            lines[0] = lines[0].replace(b"\b", b"").strip()  # the last prompt's erasing
            taken = sum(max(1, -(-len(line.rstrip()) // cols)) for line in lines)
            self.assertLessEqual(taken, rows - 1, lines)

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
        # The prompt went with the program.
        rows = TerminalScreen.of(prog, 80).lines()
        self.assertFalse([r for r in rows if "[Esc]=exit" in r], rows[-3:])

    def test_redirected_help_holds_no_prompt(self):
        status, out, _ = self.run_vm(["-?"])
        self.assertEqual(status, 0)
        self.assertNotIn(PROMPT, out)
        self.assertNotIn(b"\b", out)


if __name__ == "__main__":
    unittest.main()
