"""The bash and zsh completions, each in an interactive shell on a pseudo-terminal: what a Tab
offers and what it leaves on the line, and every option of `volumar -?` offered after a dash."""

import os
import re
import shutil
import subprocess
import unittest

from vmtest import BIN, SOURCE_DIR, PtyProgram, VolumarTestCase, make_tree

COMPLETIONS = os.path.join(SOURCE_DIR, "completions")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The completion function is wrapped so that each completion's candidates land in a file
# ($OUT), and Ctrl-X Ctrl-B writes the command line as it stands into another ($LINE).
BASH_SETUP = r"""PS1='$ '
source {bash_completion}
source {completions}/volumar.bash
_vm_capture() {{ _volumar "$@"; local s=$?; printf '%s\n' "${{COMPREPLY[@]}}" >> "$OUT"; return $s; }}
complete -F _vm_capture volumar
bind -x '"\C-x\C-b": printf "%s\n" "$READLINE_LINE" > "$LINE"'
"""
ZSH_SETUP = r"""PS1='%% '; LISTMAX=100000
fpath=({completions} $fpath); autoload -Uz compinit; compinit -u -D
compadd() {{
  if (( ${{@[(I)-[OAD]*]}} )); then builtin compadd "$@"; return; fi
  local -a m; builtin compadd -O m "$@"; print -rl -- $m >> $OUT; builtin compadd "$@"
}}
dump-line() {{ print -r -- $BUFFER > $LINE }}; zle -N dump-line; bindkey '^X^B' dump-line
"""
SHELLS = {
    "bash": (["bash", "--norc", "--noprofile", "-i"], BASH_SETUP),
    "zsh": (["zsh", "-f", "-i"], ZSH_SETUP),
}


def help_text():
    p = subprocess.run([BIN, "-?"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=60)
    return p.stdout.decode()


def help_options(text):
    """The options of the help as they are typed: up to and with an "=" that takes a value.
    "-#" stands for any number and is not a word to complete."""
    return set(re.findall(r"^  (-[^\s=\[]+=?)", text, re.M)) - {"-#"}


class Shell:
    """An interactive shell on a pseudo-terminal with the completions loaded."""

    def __init__(self, name, cwd, tmp):
        command, setup = SHELLS[name]
        self.out = os.path.join(tmp, "candidates")
        self.line = os.path.join(tmp, "line")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "TERM": "dumb",
               "LC_ALL": "C.UTF-8", "INPUTRC": "/dev/null", "OUT": self.out, "LINE": self.line}
        self.pty = PtyProgram([], cwd, env, rows=50, cols=200, command=command)
        self.steps = 0
        self.send(setup.format(bash_completion=BASH_COMPLETION, completions=COMPLETIONS))

    def send(self, text):
        """Sends text once the shell's line editor reads the keys, then waits until the shell
        has run it all: the terminal echoes a marker that only a command's output spells whole."""
        self.steps += 1
        self.pty.send_key(text.encode() + b"\necho M''ARK%d\n" % self.steps)
        self.pty.read_until(b"MARK%d\r\n" % self.steps, timeout=30)

    def complete(self, typed):
        """(candidates offered, command line after the Tab) for "volumar " + typed."""
        for f in (self.out, self.line):
            if os.path.exists(f):
                os.unlink(f)
        # Ctrl-X Ctrl-B keeps the line, Ctrl-U clears it for the next command.
        self.send("volumar " + typed + "\t\x18\x02\x15")
        with open(self.line) as f:
            line = f.read().rstrip("\n")
        candidates = set()
        if os.path.exists(self.out):
            with open(self.out) as f:
                candidates = set(f.read().split("\n")) - {""}
        return candidates, line

    def close(self):
        self.pty.close()


@unittest.skipUnless(os.path.exists(BASH_COMPLETION) and shutil.which("zsh"),
                     "bash-completion and zsh are not installed (scripts/test installs them)")
class Completion(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.tmp, "work")
        make_tree(self.work, {"sub": {}, "a.json": b"{}", "B.JSON": b"{}", "notes.txt": b"x"})

    def shells(self):
        for name in SHELLS:
            with self.subTest(shell=name):
                shell = Shell(name, self.work, self.tmp)
                try:
                    yield name, shell
                finally:
                    shell.close()

    def test_tab_offers_options_their_values_and_folders(self):
        cases = [
            # typed, candidates, line after the Tab
            ("-so", {"-sort="}, "volumar -sort="),  # a value follows without a space
            ("-SO", {"-sort="}, "volumar -sort="),  # options are read without case
            ("-nof", {"-nofiles"}, "volumar -nofiles "),
            ("-no", {"-nowaste", "-nofiles", "-nooffline", "-nosubs", "-nototals", "-nostats",
                     "-noheader"}, "volumar -no"),
            ("-sort=", {"name", "local", "total", "waste", "files", "none", "change"},
             "volumar -sort="),
            ("-sort=t", {"total"}, "volumar -sort=total "),
            ("-import=", {"a.json", "B.JSON", "sub"}, "volumar -import="),
            ("-export=a", {"a.json"}, "volumar -export=a.json "),
            ("-threads=", set(), "volumar -threads="),
            ("", {"sub"}, "volumar sub/"),  # a folder, never a file
        ]
        for name, shell in self.shells():
            for typed, candidates, line in cases:
                with self.subTest(shell=name, typed=typed):
                    got, got_line = shell.complete(typed)
                    # zsh offers the folder to descend into as "sub/".
                    self.assertEqual({c.rstrip("/") for c in got}, candidates)
                    self.assertEqual(got_line, line)

    def test_every_option_and_sort_word_of_the_help_is_offered(self):
        text = help_text()
        options = help_options(text)
        self.assertGreater(len(options), 30)
        sort_words = set(re.search(r"-sort=\[([^\]]*)\]", text).group(1).replace("|", " ").split())
        # Sort words added since have a help line of their own ("-sort=change").
        sort_words |= set(re.findall(r"^  -sort=([a-z]+) ", text, re.M))
        for name, shell in self.shells():
            offered, _ = shell.complete("-")
            self.assertEqual(options - offered, set(), "options missing from the %s completion "
                             "(completions/)" % name)
            self.assertEqual(offered - options, set(), "options the program does not list")
            offered, _ = shell.complete("-sort=")
            self.assertEqual(offered, sort_words)


if __name__ == "__main__":
    unittest.main()
