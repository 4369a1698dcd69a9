"""The launch options with stand-in opener and clipboard programs on PATH: the message, the
target handed over as one argument, the end of the program, and the failure path."""

import os
import shutil
import stat
import subprocess
import unittest

from test_options import build_setting
from vmtest import BIN, PtyProgram, TerminalScreen, VolumarTestCase, make_tree

FAILED = b"Exception EShellError in OpenOrExplain:\nShell command failed. It has been copied to the clipboard.\n"


def no_clipboard(target):
    """What a launch that neither the opener nor a clipboard program took writes: the target on
    a line of its own, so that the user can open it by hand."""
    return (b"Exception EClipboardError in OpenOrExplain:\nCould not open " + target + b"\n"
            b"No clipboard program found (wl-copy, xclip, xsel or pbcopy).\n")

# Records its arguments, one per line after their count, and ends with $FAKE_OPEN_STATUS.
OPENER = """#!/bin/sh
log="$FAKE_LOG_DIR/opened"
printf '%s\\n' "$#" >> "$log"
for a in "$@"; do printf '%s\\n' "$a" >> "$log"; done
exit "${FAKE_OPEN_STATUS:-0}"
"""

# Records its arguments like OPENER, and whether the terminal it got was in canonical mode
# (as a pager expects it), then ends with $FAKE_MAN_STATUS.
MAN = """#!/bin/sh
PATH=/usr/bin:/bin
log="$FAKE_LOG_DIR/man"
printf '%s\\n' "$#" >> "$log"
for a in "$@"; do printf '%s\\n' "$a" >> "$log"; done
stty -a < /dev/tty | grep -q -- '-icanon' && echo raw >> "$FAKE_LOG_DIR/man-mode" \
    || echo canonical >> "$FAKE_LOG_DIR/man-mode"
exit "${FAKE_MAN_STATUS:-0}"
"""

# Keeps what it is fed, with its own name and arguments, and ends with $FAKE_CLIP_STATUS.
CLIPBOARD = """#!/bin/sh
PATH=/usr/bin:/bin
name=$(basename "$0")
printf '%s\\n' "$name $*" >> "$FAKE_LOG_DIR/clipboard-tools"
cat > "$FAKE_LOG_DIR/clipboard-$name"
exit "${FAKE_CLIP_STATUS:-0}"
"""


def program_folder(binary):
    return os.path.dirname(os.path.realpath(binary)) + "/"


class LaunchTestCase(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.tmp, "fakebin")
        self.logs = os.path.join(self.tmp, "logs")
        os.makedirs(self.bin)
        os.makedirs(self.logs)
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"a": {"f": 100}})

    def add_tool(self, name, script):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, stat.S_IRWXU)

    def launch(self, args, binary=None, **env):
        """Runs with PATH holding only the stand-in programs."""
        extra = {"PATH": self.bin, "FAKE_LOG_DIR": self.logs}
        extra.update(env)
        if binary:
            p = subprocess.run([binary] + args, cwd=self.tmp, env=self.env(extra),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=120)
            return p.returncode, p.stdout, p.stderr
        return self.run_vm(args, env_extra=extra)

    def clear_logs(self):
        for name in os.listdir(self.logs):
            os.remove(os.path.join(self.logs, name))

    def opened(self, log="opened"):
        """The argument lists the opener (or another recording program) was started with."""
        try:
            with open(os.path.join(self.logs, log), "rb") as f:
                lines = f.read().split(b"\n")[:-1]
        except FileNotFoundError:
            return []
        calls = []
        while lines:
            n = int(lines.pop(0))
            calls.append(lines[:n])
            del lines[:n]
        return calls

    def write_params(self, content):
        """Writes the default-parameters file; returns its path."""
        config = os.path.join(self.home, ".config", "volumar")
        os.makedirs(config)
        path = os.path.join(config, "DefaultParams")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def clipboard_tools(self):
        """The clipboard programs started, in order, each with its arguments."""
        with open(os.path.join(self.logs, "clipboard-tools"), "rb") as f:
            return f.read()

    def clipboard(self, name):
        with open(os.path.join(self.logs, "clipboard-" + name), "rb") as f:
            return f.read()

    def targets(self):
        help_file = program_folder(BIN) + "volumar.html"
        config = os.path.join(self.home, ".config", "volumar", "DefaultParams")
        return [
            ("-support", b"Starting Web browser to show Harbinvale support page.",
             build_setting("SupportPageAddress")),
            ("-config", b"Starting Volumar configuration program", config),
            ("-order", b"Starting program to display Order Form", program_folder(BIN) + "order.txt"),
            ("-purchase", b"Starting Web browser to purchase Volumar",
             build_setting("PurchasePageAddress")),
            ("-volumar", b"Starting Web browser for Volumar homepage",
             build_setting("ProductPageAddress")),
            ("-vantril", b"Starting Web browser to show Harbinvale home page.",
             build_setting("VendorHomeAddress")),
            ("-manual", b"Starting program to display Volumar help manual", help_file),
            ("-HELP", b"Starting program to display Volumar help manual", help_file),
        ]


class Launches(LaunchTestCase):
    def setUp(self):
        super().setUp()
        self.add_tool("xdg-open", OPENER)
        self.add_tool("xclip", CLIPBOARD)

    def test_each_option_opens_its_target_and_ends(self):
        for word, message, target in self.targets():
            with self.subTest(word=word):
                self.clear_logs()
                status, out, err = self.launch([word, "-noheader", self.root])
                self.assertEqual(status, 0)
                self.assertEqual(self.opened(), [[target.encode()]])
                # The option's message stays out of the redirected output.
                self.assertEqual(err, message + b"\n")
                if word in ("-manual", "-HELP"):
                    # The help opens and the run goes on with its report.
                    self.assertTrue(out.startswith(b"Total + subs"), out[:200])
                    self.assertTrue(out.endswith(b"\x0c\n"))
                else:
                    self.assertEqual(out, b"")
        # "-config" makes an empty file to edit, in a folder of its own.
        config = os.path.join(self.home, ".config", "volumar", "DefaultParams")
        self.assertEqual(os.path.getsize(config), 0)

    def test_failed_open_puts_the_target_on_the_clipboard_and_ends_with_status_1(self):
        # The default-parameters file is there to edit all the same: ConfigEditor has it.
        for word, message, target in self.targets()[:1] + self.targets()[2:]:
            with self.subTest(word=word):
                self.clear_logs()
                status, out, err = self.launch([word, self.root], FAKE_OPEN_STATUS="4")
                self.assertEqual(status, 1)
                # The error, like every message, stays out of the redirected output.
                self.assertEqual(err, message + b"\n" + FAILED + target.encode() + b".\n")
                self.assertEqual(out, b"")
                self.assertEqual(self.clipboard("xclip"), target.encode())

    def test_config_keeps_an_existing_file(self):
        params = self.write_params(b"-nostats")
        status, _, err = self.launch(["-config"])
        self.assertEqual(status, 0)
        with open(params, "rb") as f:
            self.assertEqual(f.read(), b"-nostats")
        # The file was read before "-config" opened it: its option was applied, harmlessly.
        self.assertEqual(err, b"Starting Volumar configuration program\n")

    def test_config_never_creates_through_a_link(self):
        folder = os.path.join(self.home, ".config", "volumar")
        os.makedirs(folder)
        params = os.path.join(folder, "DefaultParams")
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.symlink(elsewhere, params)  # dangling: opening it to create would make elsewhere
        status, out, err = self.launch(["-config"])
        self.assertEqual(status, 1)
        self.assertFalse(os.path.lexists(elsewhere))
        self.assertTrue(os.path.islink(params))
        self.assertEqual(self.opened(), [])
        self.assertNotIn(b"Exception", out)

    def test_config_opens_a_link_to_a_file_of_the_users(self):
        # Dotfile managers keep the settings file elsewhere and link it here.
        kept = os.path.join(self.tmp, "dotfiles-params")
        with open(kept, "wb") as f:
            f.write(b"-nostats")
        folder = os.path.join(self.home, ".config", "volumar")
        os.makedirs(folder)
        os.symlink(kept, os.path.join(folder, "DefaultParams"))
        status, _, _ = self.launch(["-config"])
        self.assertEqual(status, 0)
        self.assertEqual(len(self.opened()), 1)
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"-nostats")

    def test_launch_in_the_default_parameters_ends_before_the_other_sources(self):
        self.write_params(b"-purchase -sort=f1")
        status, _, err = self.launch(["-sort=a1"], VOLUMAR="-sort=e1")
        self.assertEqual(status, 0)
        self.assertEqual(err, b"Starting Web browser to purchase Volumar\n")
        self.assertEqual(self.opened(), [[build_setting("PurchasePageAddress").encode()]])

    def test_target_is_one_argument_and_never_reaches_a_shell(self):
        odd = os.path.join(self.tmp, "odd dir; $(touch PWNED) `touch PWNED` 'q' \"x\" *")
        os.makedirs(odd)
        binary = os.path.join(odd, "volumar")
        shutil.copy2(BIN, binary)
        status, out, _ = self.launch(["-order"], binary=binary)
        self.assertEqual(status, 0)
        self.assertEqual(self.opened(), [[(odd + "/order.txt").encode()]])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "PWNED")))
        self.assertFalse(os.path.exists(os.path.join(odd, "PWNED")))


class MissingPrograms(LaunchTestCase):
    def test_no_opener_and_no_clipboard_program(self):
        status, out, err = self.launch(["-support"])
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"Starting Web browser to show Harbinvale support page.\n" +
                         no_clipboard(build_setting("SupportPageAddress").encode()))

    def test_no_opener_but_a_clipboard_program(self):
        self.add_tool("xsel", CLIPBOARD)
        status, _, err = self.launch(["-vantril"])
        self.assertEqual(status, 1)
        target = build_setting("VendorHomeAddress").encode()
        self.assertTrue(err.endswith(FAILED + target + b".\n"), err)
        self.assertEqual(self.clipboard("xsel"), target)
        self.assertEqual(self.clipboard_tools(), b"xsel --clipboard --input\n")

    def test_clipboard_programs_are_tried_in_order_until_one_works(self):
        # wl-copy fails outside a Wayland session; xclip then does the job.
        self.add_tool("wl-copy", CLIPBOARD.replace('"${FAKE_CLIP_STATUS:-0}"', "1"))
        self.add_tool("xclip", CLIPBOARD)
        self.add_tool("pbcopy", CLIPBOARD)
        status, _, err = self.launch(["-order"])
        self.assertEqual(status, 1)
        self.assertEqual(self.clipboard_tools(), b"wl-copy \nxclip -selection clipboard\n")
        self.assertTrue(err.endswith(FAILED + (program_folder(BIN) + "order.txt").encode()
                                     + b".\n"), err)

    def test_every_clipboard_program_failing_is_an_error_of_its_own(self):
        self.add_tool("wl-copy", CLIPBOARD)
        status, _, err = self.launch(["-volumar"], FAKE_CLIP_STATUS="1")
        self.assertEqual(status, 1)
        self.assertTrue(err.endswith(b"Exception EClipboardError in OpenOrExplain:\n"
                                     b"Could not open " + build_setting("ProductPageAddress").encode()
                                     + b"\nThe clipboard program failed (wl-copy).\n"), err)


# Records its arguments like OPENER, then ends with $FAKE_EDIT_STATUS.
EDITOR = OPENER.replace("opened", "visual").replace("FAKE_OPEN_STATUS", "FAKE_EDIT_STATUS")


class ConfigEditor(LaunchTestCase):
    """-config on a terminal opens the default-parameters file in the user's editor, as other
    terminal programs do; with none it is opened by the desktop, else named."""

    def setUp(self):
        super().setUp()
        self.add_tool("visual", EDITOR)
        # A blank in the file's path: it still reaches the editor as one argument.
        self.config_home = os.path.join(self.tmp, "my config")
        self.file = os.path.join(self.config_home, "volumar", "DefaultParams")

    def run_config(self, terminal=True, **env):
        extra = {"PATH": self.bin, "FAKE_LOG_DIR": self.logs, "XDG_CONFIG_HOME": self.config_home}
        extra.update(env)
        if not terminal:
            return self.run_vm(["-config", self.root], env_extra=extra)
        prog = PtyProgram(["-config", self.root], self.tmp, self.env(extra))
        self.addCleanup(prog.close)
        status = prog.wait(timeout=60)
        return status, prog.output, b""

    def test_editors_in_the_order_terminal_programs_use(self):
        plain = os.path.join(self.bin, "visual")
        cases = [
            # env, the log the file reached (None: no editor started), the arguments
            ({"EDITOR": plain + "  -n"}, "visual", [b"-n"]),
            ({"VISUAL": plain, "EDITOR": "nothing-here"}, "visual", []),
            ({"VISUAL": "nothing-here", "EDITOR": plain + " --wait", "TERM": "dumb"}, "visual",
             [b"--wait"]),
            ({"VISUAL": "", "EDITOR": plain}, "visual", []),
        ]
        for env, log, words in cases:
            with self.subTest(env=env):
                self.clear_logs()
                status, out, _ = self.run_config(**env)
                self.assertEqual(status, 0, out)
                self.assertEqual(self.opened(log), [words + [self.file.encode()]])
                self.assertEqual(self.opened(), [])  # the desktop's opener was not asked
                self.assertTrue(os.path.isfile(self.file))
                self.assertNotIn(b"Cluster size", out)  # nothing was measured

    def test_without_an_editor_the_desktop_opens_it_or_the_user_is_told_where_it_is(self):
        named = b"The default parameters are in " + self.file.encode() + \
            b" (set VISUAL or EDITOR to edit them with -config)"
        for terminal in (True, False):
            with self.subTest(terminal=terminal):
                self.clear_logs()
                status, out, err = self.run_config(terminal, EDITOR="")
                self.assertEqual(status, 0)
                self.assertIn(named, out + err)
                self.assertTrue(os.path.isfile(self.file))
                # With an opener the file goes to it; an editor needs a terminal.
                self.add_tool("xdg-open", OPENER)
                status, out, err = self.run_config(terminal, EDITOR=os.path.join(self.bin, "visual"))
                self.assertEqual(status, 0)
                self.assertEqual(self.opened("visual"), [[self.file.encode()]] if terminal else [])
                self.assertEqual(self.opened(), [] if terminal else [[self.file.encode()]])
                os.remove(os.path.join(self.bin, "xdg-open"))

    def test_a_failing_editor_is_an_error(self):
        for editor, reason in (("visual", b"ended with status 3"),
                               ("missing", b"could not be started (No such file or directory)")):
            with self.subTest(editor=editor):
                status, out, _ = self.run_config(EDITOR=os.path.join(self.bin, editor),
                                                 FAKE_EDIT_STATUS="3")
                self.assertEqual(status, 1)
                self.assertIn(reason + b"; the default parameters are in " + self.file.encode(),
                              out)


class ManualAsText(LaunchTestCase):
    @unittest.skipUnless(shutil.which("man"), "no man program to render the page")
    def test_help_into_a_pipe_is_the_man_page_as_plain_text(self):
        for word in ("-help", "-manual"):
            with self.subTest(word=word):
                status, out, err = self.run_vm([word, self.root])
                self.assertEqual(status, 0, err)
                self.assertEqual(err, b"")
                text = out.decode()
                self.assertTrue(text.startswith("VOLUMAR(1)"), text[:200])
                self.assertIn("\nNAME\n", text)
                self.assertIn("-config", text)
                self.assertNotIn("\b", text)
                self.assertNotIn("\x1b", text)
                self.assertNotIn("Cluster size:", text)  # the manual alone, no report after it


STATUS_TAIL = b"% Up,Down,PgUp,PgDn,Home,End W)aste:D)isplay F)iles S)ub T)otals A)scii Esc"
F1 = b"\x1bOP"


class HelpOnATerminal(LaunchTestCase):
    """-help, -manual and F1 on a terminal: the man page when there is no desktop, else the HTML
    manual; when nothing shows it, the reader is told where it lies."""

    def start(self, args, binary=None, cols=80, **env):
        extra = {"PATH": self.bin, "FAKE_LOG_DIR": self.logs}
        extra.update(env)
        prog = PtyProgram(args, self.tmp, self.env(extra), binary=binary, cols=cols)
        self.addCleanup(prog.close)
        return prog

    def press_f1_then_quit(self, prog):
        """F1 in the viewer, then q once the viewer shows its status line again."""
        prog.read_until(STATUS_TAIL)
        mark = len(prog.output)
        prog.send_key(F1)
        prog.read_until(STATUS_TAIL, start=mark)
        after = prog.output[mark:]
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        return after

    def test_no_desktop_shows_the_man_page_for_each_way_to_ask(self):
        self.add_tool("man", MAN)
        self.add_tool("xdg-open", OPENER)
        page = (program_folder(BIN) + "volumar.1").encode()
        for way in ("-help", "-manual", "F1"):
            with self.subTest(way=way):
                self.clear_logs()
                if way == "F1":
                    self.press_f1_then_quit(self.start([self.root]))
                else:
                    prog = self.start([way, "-p", self.root])
                    self.assertEqual(prog.wait(), 0)
                    # The run goes on with its report once the reader leaves man.
                    self.assertIn(b"Cluster size:", prog.output)
                self.assertEqual(self.opened("man"), [[b"-l", page]])
                self.assertEqual(self.opened(), [])
                with open(os.path.join(self.logs, "man-mode")) as f:
                    self.assertEqual(f.read(), "canonical\n")

    def test_desktop_pipe_or_missing_page_opens_the_html_manual(self):
        self.add_tool("man", MAN)
        self.add_tool("xdg-open", OPENER)
        html = program_folder(BIN) + "volumar.html"
        for env in ({"DISPLAY": ":0"}, {"WAYLAND_DISPLAY": "wayland-0"}, {}):
            with self.subTest(env=env):
                self.clear_logs()
                if env:
                    prog = self.start(["-help", "-p", self.root], **env)
                    self.assertEqual(prog.wait(), 0)
                    self.assertEqual(self.opened("man"), [])
                else:
                    # Output to a pipe, and no man to render the page: the HTML manual.
                    os.remove(os.path.join(self.bin, "man"))
                    status, _, _ = self.launch(["-help", self.root])
                    self.assertEqual(status, 0)
                    self.add_tool("man", MAN)
                self.assertEqual(self.opened(), [[html.encode()]])
        # A copy of the program with no page beside it, and man failing: the HTML manual.
        lone = os.path.join(self.tmp, "lone")
        os.makedirs(lone)
        shutil.copy2(BIN, lone)
        for binary, status in ((os.path.join(lone, "volumar"), "0"), (None, "16")):
            with self.subTest(binary=binary, man_status=status):
                self.clear_logs()
                prog = self.start(["-help", "-p", self.root], binary=binary,
                                  FAKE_MAN_STATUS=status)
                self.assertEqual(prog.wait(), 0)
                folder = program_folder(binary or BIN)
                self.assertEqual(self.opened(), [[(folder + "volumar.html").encode()]])

    def test_nothing_to_show_it_names_the_manual(self):
        html = (program_folder(BIN) + "volumar.html").encode()
        # F1: the reader is told where the manual is and gets the report back.
        after = self.press_f1_then_quit(self.start([self.root]))
        self.assertIn(b"Could not open " + html + b"\r\n", after)
        self.assertNotIn(b"Exception", after)
        # A message wider than the screen is written whole, onto as many rows as it needs.
        deep = os.path.join(self.tmp, *(["a-folder-with-a-long-name"] * 7))
        os.makedirs(deep)
        shutil.copy2(BIN, deep)
        long_html = (program_folder(os.path.join(deep, "volumar")) + "volumar.html").encode()
        self.assertGreater(len(b"Could not open " + long_html), 200)
        prog = self.start([self.root], binary=os.path.join(deep, "volumar"), cols=40)
        prog.read_until(b"% Up,Down,PgUp,PgDn")
        mark = len(prog.output)
        prog.send_key(F1)
        prog.read_until(b"% Up,Down,PgUp,PgDn", start=mark)
        self.assertIn(b"Could not open " + long_html + b"\r\n", prog.output[mark:])
        rows = TerminalScreen.of(prog, 40).lines()
        self.assertIn((b"Could not open " + long_html).decode(), "".join(rows))
        # The status line came back on the row after the message's last.
        self.assertTrue(rows[-1].startswith("100% Up,Down") or "% Up,Down" in rows[-1], rows[-8:])
        prog.send_key(b"q")
        self.assertEqual(prog.wait(), 0)
        # The command line ends with status 1 and names the manual on a line of its own.
        for word in ("-manual", "-help"):
            with self.subTest(word=word):
                prog = self.start([word, self.root])
                self.assertEqual(prog.wait(), 1)
                self.assertIn(b"\nCould not open " + html + b"\r\n", prog.output)


if __name__ == "__main__":
    unittest.main()
