"""Shared helpers of the end-to-end and terminal tests: run the built program on trees the
test makes, on pipes or on a pseudo-terminal."""

import csv
import errno
import fcntl
import io
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest

BIN = os.environ.get("VOLUMAR_BIN", "")
SOURCE_DIR = os.environ.get("VOLUMAR_SOURCE_DIR", "")


def clean_env(home, extra=None):
    """An environment with no option sources of the user's: a fresh home and config folder."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TERM": "xterm",
        "TZ": "UTC",
    }
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    if extra:
        env.update(extra)
    return env


SPARSE_FROM = 1 << 26


def makedirs_deep(path):
    """os.makedirs for paths longer than the system lets a call name: one step at a time."""
    fd = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
    try:
        for step in [s for s in path.split("/") if s]:
            try:
                os.mkdir(step, dir_fd=fd)
            except FileExistsError:
                pass
            nxt = os.open(step, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nxt
    finally:
        os.close(fd)


def chain(base, total_length, last="d"):
    """A folder path below base of exactly total_length bytes, made of steps of at most 200
    bytes and ending in the step last (not made: makedirs_deep makes it)."""
    path = base
    while len(path) + 1 + 200 + 1 + len(last) < total_length:
        path = os.path.join(path, "p" * 200)
    fill = total_length - len(path) - 2 - len(last)
    if fill > 0:
        path = os.path.join(path, "q" * fill)
    path = os.path.join(path, last)
    assert len(path) == total_length, (len(path), total_length)
    return path


def write_deep(path, data):
    """Writes the file at path, however long the path: opened relative to its folder, which
    must exist."""
    folder, name = os.path.split(path)
    fd = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
    try:
        for step in [s for s in folder.split("/") if s]:
            nxt = os.open(step, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nxt
        out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
        try:
            os.write(out, data)
        finally:
            os.close(out)
    finally:
        os.close(fd)


def remove_chain(folder, name):
    """Removes a chain of single subfolders named name below folder, however deep, with the
    files in them."""
    fds = [os.open(folder, os.O_RDONLY | os.O_DIRECTORY)]
    try:
        while True:
            try:
                fds.append(os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fds[-1]))
            except FileNotFoundError:
                break
        while len(fds) > 1:
            inner = fds.pop()
            for entry in os.listdir(inner):
                os.unlink(entry, dir_fd=inner)
            os.close(inner)
            os.rmdir(name, dir_fd=fds[-1])
    finally:
        for fd in fds:
            os.close(fd)


def make_tree(root, spec):
    """Creates spec under root: a dict maps a name (str or bytes) to a dict (a folder),
    an int (a file of that many zero bytes: written, so that it occupies its clusters, up to
    SPARSE_FROM bytes; a hole above) or bytes (a file with that content)."""
    os.makedirs(root, exist_ok=True)
    for name, value in spec.items():
        path = os.path.join(os.fsencode(root), os.fsencode(name))
        if isinstance(value, dict):
            make_tree(path, value)
        elif isinstance(value, int):
            with open(path, "wb") as f:
                if value >= SPARSE_FROM:
                    f.truncate(value)
                elif value:
                    f.write(bytes(value))
        else:
            with open(path, "wb") as f:
                f.write(value)


NCDU = shutil.which("ncdu")
GDU = shutil.which("gdu")


class PeerDumps:
    """Dumps of self.root written by the peers, each into self.tmp; needs VolumarTestCase."""

    def peer(self, args):
        return subprocess.run(args, env=self.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                              timeout=120)

    def ncdu_dump(self, extended):
        path = os.path.join(self.tmp, "ncdu-e.json" if extended else "ncdu.json")
        self.peer([NCDU, "--ignore-config"] + (["-e"] if extended else []) +
                  ["-o", path, self.root])
        return path

    def gdu_dump(self):
        path = os.path.join(self.tmp, "gdu.json")
        self.peer([GDU, "--no-progress", "-o", path, self.root])
        return path


class VolumarTestCase(unittest.TestCase):
    """Gives each test a temporary folder (self.tmp) and a clean home (self.home)."""

    def setUp(self):
        if not BIN:
            self.skipTest("VOLUMAR_BIN is not set")
        self.tmp = tempfile.mkdtemp(prefix="vm-e2e-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def tearDown(self):
        # Folders a test made unreadable must be removable.
        for dirpath, dirnames, _ in os.walk(self.tmp):
            for d in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, extra=None):
        return clean_env(self.home, extra)

    def run_vm(self, args, cwd=None, env_extra=None, stdin=subprocess.DEVNULL, timeout=120,
               prefix=()):
        """Runs the program with output to a pipe; returns (status, stdout bytes, stderr bytes)."""
        p = subprocess.run(list(prefix) + [BIN] + list(args), cwd=cwd or self.tmp, env=self.env(env_extra),
                           stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def run_with_messages_on_terminal(self, args, prefix=()):
        """Runs with standard error on a wide terminal (where the messages go) and the report
        into a file; returns (status, what the terminal showed, the report's bytes)."""
        report_path = os.path.join(self.tmp, "report.out")
        with open(report_path, "wb") as report:
            prog = PtyProgram(args, cwd=self.tmp, env=self.env(), cols=400, stdout_file=report,
                              prefix=prefix)
            try:
                status = prog.wait(timeout=120)
                messages = prog.output
            finally:
                prog.close()
        with open(report_path, "rb") as f:
            return status, messages, f.read()


_mount_refusal = []


def private_mounts_refused():
    """Why this machine cannot mount in a private mount namespace (a text to skip with), or
    None when it can."""
    if not _mount_refusal:
        probe = tempfile.mkdtemp(prefix="vm-ns-")
        try:
            p = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t",
                                "tmpfs", "-o", "size=4k", "tmpfs", probe], capture_output=True)
            refused = p.returncode and "no mounts in a private mount namespace here: " + \
                p.stderr.decode(errors="replace").strip()
        except FileNotFoundError:
            refused = "no unshare command"
        finally:
            os.rmdir(probe)
        _mount_refusal.append(refused or None)
    return _mount_refusal[0]


def make_small_block_image(path, size_kib=8192):
    """Makes at path an ext4 image of 1 KiB blocks (another cluster size than tmpfs's 4 KiB)
    and mounts it once in a private namespace to see that loop devices work: None when they
    do, else why not (a text to skip with)."""
    made = subprocess.run(["mke2fs", "-q", "-F", "-b", "1024", "-t", "ext4", path,
                           "%dk" % size_kib], capture_output=True)
    if made.returncode:
        return "no small-block image: " + made.stderr.decode(errors="replace").strip()
    probe = tempfile.mkdtemp(prefix="vm-loop-")
    try:
        p = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-o", "loop",
                            path, probe], capture_output=True)
    finally:
        os.rmdir(probe)
    return p.returncode and "no loop devices here: " + \
        p.stderr.decode(errors="replace").strip() or None


def with_private_mounts(setup):
    """Words to put before a command (run_vm's prefix) so that it runs in a mount namespace of
    its own, after the shell commands setup: what they mount vanishes with the command and
    never reaches the rest of the machine."""
    return ("unshare", "-m", "--propagation", "private", "sh", "-ec", setup + '\nexec "$@"', "sh")


# Runs a program as nobody, whom folder permissions stop (root passes them all).
AS_NOBODY = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


class PtyProgram:
    """The program on a pseudo-terminal of rows x cols (standard input, output and error)."""

    def __init__(self, args, cwd, env, rows=25, cols=80, stdout_file=None, command=None,
                 binary=None, prefix=()):
        """command, when given, is the whole command line to start in place of the program
        with args; binary, a program to start with args in place of Volumar; prefix, words put
        before the program (to run it as another user)."""
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.slave_name = os.ttyname(slave)
        # The mode before the program runs, to compare with the mode it leaves behind.
        self.initial_attrs = termios.tcgetattr(slave)
        self.proc = subprocess.Popen(command or list(prefix) + [binary or BIN] + list(args),
                                     cwd=cwd, env=env,
                                     stdin=slave,
                                     stdout=stdout_file if stdout_file else slave, stderr=slave,
                                     start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.output = b""

    def read_until(self, needle, timeout=20, start=0):
        """Reads until needle (bytes) appears in the output from offset start on; returns
        everything read so far."""
        deadline = time.time() + timeout
        while needle not in self.output[start:]:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; got %r" % (needle, self.output[-2000:]))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError as e:
                    if e.errno == errno.EIO:
                        raise AssertionError("program ended before %r; got %r" % (needle, self.output[-2000:]))
                    raise
                if not chunk:
                    raise AssertionError("end of output before %r" % needle)
                self.output += chunk
        return self.output

    def send(self, data):
        os.write(self.master, data)

    def wait_for_key_mode(self, timeout=20):
        """Waits until the program reads keys one by one (the terminal out of canonical mode);
        the program may switch the mode after what it writes, so this is waited for, not read
        once."""
        deadline = time.time() + timeout
        while self.terminal_attrs()[3] & termios.ICANON:
            if time.time() > deadline:
                raise AssertionError("the program never waited for a key")
            time.sleep(0.01)

    def send_key(self, data, timeout=20):
        """Sends data once the program waits for a key, so that the terminal neither echoes it
        nor holds it for a line end."""
        self.wait_for_key_mode(timeout)
        self.send(data)

    def wait(self, timeout=20):
        """Drains the output until the program ends; returns its exit status."""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                self.proc.kill()
                raise AssertionError("program did not end; got %r" % self.output[-2000:])
            r, _, _ = select.select([self.master], [], [], min(left, 0.2))
            if r:
                try:
                    chunk = os.read(self.master, 65536)
                    if chunk:
                        self.output += chunk
                        continue
                except OSError:
                    pass
            if self.proc.poll() is not None:
                return self.proc.returncode

    def terminal_attrs(self):
        """The terminal's mode as the program left it (read through the master side)."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def resize_terminal(prog, rows, cols):
    """Resizes a PtyProgram's terminal; the system signals the change to its foreground job.
    The output read so far is marked, so that TerminalScreen plays it at the size it had."""
    prog.resizes = getattr(prog, "resizes", []) + [(len(prog.output), cols)]
    fcntl.ioctl(prog.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class TerminalScreen:
    """What a terminal of cols columns shows after some output, as xterm plays it: a character
    written past the last column wraps onto the next row, carriage return, backspace and line
    feed move the cursor, and the erasing and clearing sequences take text away. A narrower
    window cuts its rows, as xterm does. Rows are never scrolled off: every row written stays."""

    CONTROL = re.compile(r"\x1b\[([0-9;?]*)([@-~])")

    def __init__(self, cols):
        self.cols = cols
        self.rows = [[]]
        self.row = self.col = 0
        self.pending_wrap = False

    @classmethod
    def of(cls, prog, cols):
        """The screen of a PtyProgram that started at cols columns, with its resizes."""
        screen, at = cls(cols), 0
        for offset, new_cols in getattr(prog, "resizes", []):
            screen.feed(prog.output[at:offset])
            screen.resize(new_cols)
            at = offset
        screen.feed(prog.output[at:])
        return screen

    def resize(self, cols):
        self.cols = cols
        self.rows = [r[:cols] for r in self.rows]
        self.col = min(self.col, cols - 1)
        self.pending_wrap = False

    def _put(self, ch):
        if self.pending_wrap:
            self._line_feed()
            self.col, self.pending_wrap = 0, False
        line = self.rows[self.row]
        line.extend(" " * (self.col + 1 - len(line)))
        line[self.col] = ch
        if self.col == self.cols - 1:
            self.pending_wrap = True
        else:
            self.col += 1

    def _line_feed(self):
        self.row += 1
        if self.row == len(self.rows):
            self.rows.append([])

    def feed(self, data):
        text = data.decode("utf-8", "replace")
        at = 0
        while at < len(text):
            m = self.CONTROL.match(text, at)
            if m:
                self._sequence(m.group(1), m.group(2))
                at = m.end()
                continue
            ch = text[at]
            at += 1
            if ch == "\n":
                self._line_feed()
                self.pending_wrap = False
            elif ch == "\r":
                self.col, self.pending_wrap = 0, False
            elif ch == "\b":
                self.col, self.pending_wrap = max(self.col - 1, 0), False
            elif ch >= " " and ch != "\x7f":
                self._put(ch)

    def _sequence(self, params, final):
        if final == "J":  # to the end of the screen (2: the whole screen)
            if params == "2":
                self.rows = [[] for _ in self.rows]
            else:
                del self.rows[self.row][self.col:]
                for r in range(self.row + 1, len(self.rows)):
                    self.rows[r] = []
        elif final == "K":
            del self.rows[self.row][self.col:]
        elif final == "H":  # home: to the first row of the rows shown (all of them here)
            self.row = self.col = 0
        elif final == "A":
            self.row = max(self.row - int(params or 1), 0)
        self.pending_wrap = False

    def lines(self):
        return ["".join(r).rstrip() for r in self.rows]


BROWSER_DIR = os.path.join(SOURCE_DIR, "tests", "browser") if SOURCE_DIR else ""


def browser_missing(browser_dir=None):
    """Why the browser tests cannot run here, or None: node, playwright-core (npm ci in
    tests/browser, which the test command runs) and Chromium."""
    if not shutil.which("node"):
        return "node is not installed"
    if not os.path.isdir(os.path.join(browser_dir or BROWSER_DIR, "node_modules",
                                      "playwright-core")):
        return "playwright-core is not installed (npm ci in tests/browser)"
    if not os.access("/usr/bin/chromium", os.X_OK):
        return "Chromium is not installed at /usr/bin/chromium"
    return None


class PageBrowser:
    """Headless Chromium driven through tests/browser/bridge.js: each call sends one command
    and returns its answer; what the page logged, requested and alerted is kept for log()."""

    def __init__(self, browser_dir=None):
        browser_dir = browser_dir or BROWSER_DIR
        self.proc = subprocess.Popen(["node", os.path.join(browser_dir, "bridge.js")],
                                     cwd=browser_dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def call(self, op, **args):
        args["op"] = op
        self.proc.stdin.write(json.dumps(args) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the browser bridge ended")
        answer = json.loads(line)
        if not answer["ok"]:
            raise AssertionError("%s failed: %s" % (op, answer["error"]))
        return answer["result"]

    def open(self, path, width=1200, height=800):
        return self.call("open", url="file://" + path, width=width, height=height)

    def eval(self, expr):
        return self.call("eval", expr=expr)

    def close(self):
        try:
            self.call("close")
        finally:
            self.proc.stdin.close()
            self.proc.wait(timeout=60)


def statistics_cut(text):
    """A text or HTML report without its time and its parameters, and from the statistics on
    (the volume's figures, or the dumps'): what a scan and an import of it share."""
    kept = []
    for line in text.split(b"\n"):
        if line.startswith((b"Statistics for", b"<h2>Statistics for")):
            break
        if b"report, created at" in line or line.startswith(b"<p>Parameters:"):
            continue
        kept.append(line)
    return b"\n".join(kept)


# A dump whose root is the top of a drive in either platform's form, or not: (root, the comma
# report's [total, own, files] of the root and its folder, in order of total). A drive top has
# no entries of its own; a folder's 3 or 4 names take a cluster.
DRIVE_TOP_CASES = [("C:\\\\", [[8192, 8192, 1], [12288, 4096, 1]]),
                   ("/", [[8192, 8192, 1], [12288, 4096, 1]]),
                   ("/q", [[8192, 8192, 1], [16384, 8192, 1]])]


def write_drive_top_dump(path, top):
    """A dump of one file at the root and one in its folder d, the root named top."""
    with open(path, "w") as f:
        f.write('[1,2,{},[{"name":"%s"},{"name":"f","asize":1,"dsize":4096},'
                '[{"name":"d"},{"name":"g","asize":1,"dsize":4096}]]]' % top)


def comma_rows(out):
    """The rows of a comma report without its header: the figures as numbers, then the path."""
    return [[int(v) for v in rec[:-1]] + [rec[-1]]
            for rec in csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape")))]


def page_trees(page):
    """The data blocks of a -page document (bytes), one dict per folder measured."""
    blocks = re.findall(rb'<script type="application/json" class="vm-tree">(.*?)</script>', page,
                        re.S)
    return [json.loads(b.decode("utf-8")) for b in blocks]


def page_rows(tree):
    """The rows of a page's tree as the comma report has them: total, waste, own, files and the
    full path, with the folded marker on the folder's own row. Absent columns are None."""
    rows, chain = [], []
    marked = set(tree["marked"])
    for k, depth in enumerate(tree["depth"]):
        del chain[depth:]
        chain.append(tree["name"][k])
        path = tree["path"] if depth == 0 else tree["path"] + tree["sep"].join(chain[1:])
        if k in marked and depth > 0:  # the root's row is its path alone
            path += " ..."
        cell = lambda key: int(tree[key][k]) if key in tree else None
        rows.append((cell("total"), cell("waste"), cell("own"), cell("files"), path))
    return rows
