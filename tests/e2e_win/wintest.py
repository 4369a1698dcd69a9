"""Shared helpers of the Windows end-to-end tests: run volumar.exe under wine on folder trees
the test makes (wine's Z: drive is the Unix root), on pipes, through cmd.exe for an exact
command line, or on a pseudo-terminal for the console."""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from vmtest import (DRIVE_TOP_CASES, make_tree, page_rows, page_trees,  # noqa: E402,F401
                    write_drive_top_dump)  # (shared with the native tests)

EXE = os.environ.get("VOLUMAR_EXE", "")
WINE = os.environ.get("VOLUMAR_WINE") or shutil.which("wine") or ""
BUILD_DIR = os.environ.get("VOLUMAR_BUILD_DIR") or (os.path.dirname(EXE) if EXE else "")
SOURCE_DIR = os.environ.get("VOLUMAR_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(BUILD_DIR, "wineprefix")
PARAMS_KEY = "HKCU\\Software\\Harbinvale\\Volumar"
# No Mono or Gecko installer prompts, and no menu entries, icons or file associations that
# winemenubuilder would write into the user's home.
WINE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


def posix_build():
    """The native program of the same sources, to compare figures with; None when not built."""
    if os.environ.get("VOLUMAR_POSIX_BIN"):
        return os.environ["VOLUMAR_POSIX_BIN"]
    for sub in ("build/test/volumar", "build/release/volumar"):
        path = os.path.join(SOURCE_DIR, sub)
        if os.access(path, os.X_OK):
            return path
    return None


def win(path):
    """The Windows name of a Unix path: Z: is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(extra=None):
    """No option sources of the user's, no display: wine's own settings and a fixed locale."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/root"),
        "WINEPREFIX": PREFIX,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": WINE_DLL_OVERRIDES,
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TZ": "UTC",
        "TERM": "xterm",
    }
    if extra:
        env.update(extra)
    return env


_server_started = False


def start_wineserver():
    """One wineserver for the whole run, kept a while after each program ends, so that wine's
    own services start once rather than for every run."""
    global _server_started
    if not _server_started:
        _server_started = True
        server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        subprocess.run([server, "-p30"], env=wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def wine(args, env_extra=None, cwd=None, timeout=120, stdin=subprocess.DEVNULL):
    """(status, stdout bytes, stderr bytes) of a program under wine. The output goes through
    files, not pipes: wine's services, started by the first program, inherit its handles and
    would hold a pipe open long after the program ended."""
    start_wineserver()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run([WINE] + list(args), cwd=cwd, env=wine_env(env_extra), stdin=stdin,
                           stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read(), err.read()


class WinTestCase(unittest.TestCase):
    """A temporary folder per test (self.tmp); volumar.exe run with output to a pipe."""

    def setUp(self):
        if not EXE or not WINE:
            self.skipTest("VOLUMAR_EXE or wine is missing")
        self.tmp = tempfile.mkdtemp(prefix="vm-win-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_exe(self, args, cwd=None, env_extra=None):
        """(status, stdout bytes); wine passes each argument quoted as needed. Standard error
        is kept in last_err, for an assertion to show with a status it did not expect."""
        status, out, self.last_err = wine([EXE] + list(args), env_extra=env_extra,
                                          cwd=cwd or self.tmp)
        return status, out

    def run_line(self, *lines):
        """Runs cmd.exe lines from a batch file, so that the program's command line is
        exactly as written (wine would quote arguments by the C runtime's rules).
        "{exe}" in a line stands for the program."""
        bat = os.path.join(self.tmp, "run.bat")
        with open(bat, "w", newline="") as f:
            f.write("@echo off\r\n")
            for line in lines:
                f.write(line.replace("{exe}", '"%s"' % win(EXE)) + "\r\n")
        status, out, _ = wine(["cmd", "/c", win(bat)], cwd=self.tmp)
        return status, out

    def set_default_params(self, value, kind="REG_SZ"):
        """The registry value DefaultParams, removed again after the test."""
        self.addCleanup(wine, ["reg", "delete", PARAMS_KEY, "/v", "DefaultParams", "/f"])
        status, out, err = wine(["reg", "add", PARAMS_KEY, "/v", "DefaultParams", "/t", kind,
                                 "/d", value, "/f"])
        self.assertEqual(status, 0, err)


def text(out):
    """Program output as text: the ANSI code page of the wine prefix."""
    return out.decode("cp1252", "replace")


def comma_rows(report, line_end="\r\n"):
    """The figure rows of a comma report text: {path: (figures...)}."""
    rows = {}
    for line in report.split(line_end):
        if line and line[0].isdigit():
            figures, path = line.split(',"', 1)
            rows[path[:-1]] = tuple(int(x) for x in figures.split(","))
    return rows


def gtest_results(json_path):
    """(test name, result) of every test in a GoogleTest JSON report."""
    with open(json_path) as f:
        data = json.load(f)
    return [(s["name"] + "." + t["name"], t.get("result"), t.get("failures", []))
            for s in data["testsuites"] for t in s["testsuite"]]


def screen_text(raw):
    """What a terminal shows of wine's console output, roughly: wine draws with cursor moves,
    so a move right stands for blanks and other control sequences are dropped. The terminal's
    characters are UTF-8 (the tests run wine under C.UTF-8)."""
    raw = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
    raw = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", raw)
    return raw.decode("utf-8", "replace")


class WinePty:
    """A Windows program under wine on a pseudo-terminal of rows x cols: wine gives it a
    console there (standard input and error; output too unless stdout_file is given)."""

    def __init__(self, args, cwd, rows=25, cols=80, stdout_file=None, env_extra=None):
        start_wineserver()
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.proc = subprocess.Popen([WINE] + list(args), cwd=cwd, env=wine_env(env_extra),
                                     stdin=slave, stdout=stdout_file or slave, stderr=slave,
                                     start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.raw = b""

    def _read(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        self.raw += chunk
        return bool(chunk)

    def screen(self):
        return screen_text(self.raw)

    def read_until(self, needle, timeout=60):
        deadline = time.time() + timeout
        while needle not in self.screen():
            left = deadline - time.time()
            if left <= 0 or (not self._read(min(left, 0.5)) and self.proc.poll() is not None):
                raise AssertionError("no %r on the console; got %r" % (needle, self.screen()[-2000:]))
        return self.screen()

    def send(self, data):
        os.write(self.master, data)

    def wait(self, timeout=60):
        """Drains the console until the program ends; returns its exit status."""
        deadline = time.time() + timeout
        while self.proc.poll() is None:
            if time.time() > deadline:
                self.proc.kill()
                raise AssertionError("program did not end; got %r" % self.screen()[-2000:])
            self._read(0.2)
        while self._read(0.2):
            pass
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
