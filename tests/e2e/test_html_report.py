"""The HTML report of a folder tree the test makes, line by line, for the default flags and for
each flag that changes it; escaping of outside texts; the long-path listing as HTML."""

import ctypes
import errno
import json
import os
import re
import struct
import subprocess
import threading
import traceback
import unittest

from vmtest import BIN, VolumarTestCase, chain, make_tree, makedirs_deep

# With clusters of 4096 bytes every figure is fixed: each folder also holds 4096 bytes of
# directory entries (32 bytes for each of its few entries, "." and ".." included).
#   t      a.bin 5000 -> 8192 + 4096 own = 12288, waste 3192 + 3936 = 7128
#   Docs   d1 3000    -> 4096 + 4096 own = 8192,  waste 1096 + 3968 = 5064
#   Old    o1 8192    -> 8192 + 4096 own = 12288, waste 0 + 4000 = 4000
#   Pics   p1 100     -> 4096 + 4096 own = 8192,  waste 3996 + 4000 = 7996
TREE = {"a.bin": 5000, "Docs": {"d1": 3000, "Old": {"o1": 8192}}, "Pics": {"p1": 100}}

CAPTIONS = ["<tr><th>Total with subfolders</th>", "    <th>% Wasted</th>",
            "    <th>File count</th>", "    <th>Folder name [Without subfolders]</th>", "</tr>"]
STATS = ["", "<h2>Statistics for MOUNT:<i>VOLUME</i></h2>",
         "<table class=\"summary\"><tr><td>Cluster size:</td><td>SIZE</td></tr>",
         "<tr><td>Free space:</td><td>SIZE ( PCT of capacity is free)</td></tr>",
         "<tr><td>Used space: </td><td>SIZE</td></tr>",
         "<tr><td>Capacity: </td><td>SIZE</td></tr></table>"]


def totals(*cells):
    return "".join("<td class=\"totals\">%s</td>" % c for c in cells[:-1]) + \
        "<td class=\"totals\">%s</td></tr>" % cells[-1]


def mask(lines):
    """Hides what changes from run to run and machine to machine: the date, the product page
    address (a build setting), the volume's mount point, label and figures."""
    out = []
    for line in lines:
        line = re.sub(r"^report, created at .*</p>$", "report, created at DATE</p>", line)
        line = re.sub(r'^<p><a href="[^"]*">', '<p><a href="URL">', line)
        if line.startswith("<h2>Statistics for /"):
            line = re.sub(r"for /.*:<i>.*</i>", "for MOUNT:<i>VOLUME</i>", line)
        if line.startswith(("<table class=\"summary\">", "<tr><td>Free space:",
                            "<tr><td>Used space:", "<tr><td>Capacity:")):
            line = re.sub(r"[\d,.]+ (bytes|KB|MB|GB)", "SIZE", line)
            line = re.sub(r"\( +\d+%", "( PCT", line)
        out.append(line)
    return out


def run_on_unreadable_volume(mount_point, argv, env):
    """Runs argv while mount_point holds a volume whose figures cannot be read: a FUSE file
    system, served here, that answers every request but the one for its figures. The mount lives
    in a private mount namespace of a child process, so it vanishes with the child.
    Gives (status, stdout bytes, stderr bytes), or a text that names what this machine lacks to
    make the volume. Any other failure of the helper is raised: it is no reason to skip."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: never returns into the test runner
        os.close(r)
        try:
            result = _serve_unreadable_volume(mount_point, argv, env)
        except Exception:  # reported to the parent, which fails the test with it
            result = {"error": traceback.format_exc()}
        os.write(w, json.dumps(result).encode())
        os._exit(0)
    os.close(w)
    data = b""
    while True:
        chunk = os.read(r, 65536)
        if not chunk:
            break
        data += chunk
    os.close(r)
    _, wait_status = os.waitpid(pid, 0)
    if not data:
        raise AssertionError("the helper process died (status %d)" % wait_status)
    result = json.loads(data.decode())
    if "error" in result:
        raise AssertionError("the helper failed:\n" + result["error"])
    if "missing" in result:
        return result["missing"]
    return result["status"], bytes.fromhex(result["stdout"]), bytes.fromhex(result["stderr"])


def _serve_unreadable_volume(mount_point, argv, env):
    if not os.path.exists("/dev/fuse"):
        return {"missing": "no /dev/fuse"}
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x20000) != 0:  # CLONE_NEWNS
        return {"missing": "no private mount namespace: " + os.strerror(ctypes.get_errno())}
    if libc.mount(b"none", b"/", None, 0x40000 | 0x4000, None) != 0:  # MS_PRIVATE | MS_REC
        return {"missing": "mounts cannot be made private: " + os.strerror(ctypes.get_errno())}
    fd = os.open("/dev/fuse", os.O_RDWR)
    opts = "fd=%d,rootmode=40000,user_id=%d,group_id=%d" % (fd, os.getuid(), os.getgid())
    if libc.mount(b"vmtest", mount_point.encode(), b"fuse.vmtest", 0, opts.encode()) != 0:
        return {"missing": "FUSE mount refused: " + os.strerror(ctypes.get_errno())}

    def serve():
        while True:
            try:
                req = os.read(fd, 1 << 20)
            except OSError:
                return
            _, opcode, unique, _ = struct.unpack_from("<IIQQ", req)
            if opcode in (2, 36, 42):  # FORGET, INTERRUPT, BATCH_FORGET: no reply
                continue
            body, err = b"", -errno.EIO
            if opcode == 26:  # INIT: protocol 7.22
                body, err = struct.pack("<IIIIHHI", 7, 22, 0, 0, 0, 0, 65536), 0
            elif opcode == 3:  # GETATTR: an empty folder
                attr = struct.pack("<QQQQQQIIIIIIIIII", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0o40755, 2,
                                   os.getuid(), os.getgid(), 0, 4096, 0)
                body, err = struct.pack("<QII", 1, 0, 0) + attr, 0
            # everything else, STATFS included, fails with EIO
            try:
                os.write(fd, struct.pack("<IiQ", 16 + len(body), err, unique) + body)
            except OSError:
                return

    threading.Thread(target=serve, daemon=True).start()
    try:
        os.statvfs(mount_point)
        raise AssertionError("the test volume's figures could be read")
    except OSError:
        pass
    try:
        p = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        result = {"status": p.returncode, "stdout": p.stdout.hex(), "stderr": p.stderr.hex()}
    except subprocess.TimeoutExpired as e:
        # A program that hangs on the volume is a failure.
        result = {"status": "did not end", "stdout": (e.stdout or b"").hex(),
                  "stderr": (e.stderr or b"").hex()}
    libc.umount2(mount_point.encode(), 2)  # MNT_DETACH
    return result


class HtmlReportTest(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)
        self.exe = os.path.realpath(BIN)
        self.folder = os.path.dirname(self.exe) + "/"

    def html(self, *args, root=None):
        root = root or self.root
        status, out, err = self.run_vm(["-html", "-cl=4096"] + list(args) + [root])
        self.assertEqual(status, 0, err)
        text = out.decode("utf-8", "surrogateescape")
        self.assertTrue(text.endswith("\n"), "the document ends with a whole line")
        return mask(text[:-1].split("\n"))

    def document(self, args, captions, rows, totals_row, stats=True, root_text=None):
        root_text = root_text or self.root
        return ([
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"%svm_style.css\">" % self.folder,
            "<h1>Volumar v5.0 Report</h1>",
            "",
            "<p><a href=\"URL\">Volumar</a>",
            "report, created at DATE</p>",
            "<p>Parameters: <tt>%s -html -cl=4096 %s%s </tt></p>"
            % (self.exe, "".join(a + " " for a in args), root_text),
            "<table class=\"report\">",
        ] + captions + [""] + rows + ["<tr>", totals_row, "</table>"]
            + (STATS if stats else []) + ["</body></html>"])

    def test_default_document(self):
        r = self.root
        expected = self.document([], CAPTIONS, [
            "<tr><td>40 KB</td><td> 58%</td><td>1</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
            "<tr><td>20 KB</td><td> 62%</td><td>1</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
            "<tr><td>12 KB</td><td> 33%</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
            "<tr><td>8 KB</td><td> 98%</td><td>1</td><td class=\"l\">  +--Pics</td></tr>",
        ], totals("40 KB", " 59%", "4", "Cluster size: 4 KB Wastage: 24 KB"))
        self.assertEqual(self.html(), expected)

    def test_each_flag_that_changes_the_document(self):
        r = self.root
        cases = [
            ("-nototals",
             ["<tr>"] + CAPTIONS[1:],
             ["<tr><td> 58%</td><td>1</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
              "<tr><td> 62%</td><td>1</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
              "<tr><td> 33%</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td> 98%</td><td>1</td><td class=\"l\">  +--Pics</td></tr>"],
             totals(" 59%", "4", "Cluster size: 4 KB Wastage: 24 KB"), True),
            ("-nowaste",
             [CAPTIONS[0]] + CAPTIONS[2:],
             ["<tr><td>40 KB</td><td>1</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
              "<tr><td>20 KB</td><td>1</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
              "<tr><td>12 KB</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td>8 KB</td><td>1</td><td class=\"l\">  +--Pics</td></tr>"],
             totals("40 KB", "4", "Cluster size: 4 KB Wastage: 24 KB"), True),
            ("-asval",
             [CAPTIONS[0], "    <th>Wasted space</th>"] + CAPTIONS[2:],
             ["<tr><td>40 KB</td><td>7 KB</td><td>1</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
              "<tr><td>20 KB</td><td>5 KB</td><td>1</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
              "<tr><td>12 KB</td><td>4 KB</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td>8 KB</td><td>8 KB</td><td>1</td><td class=\"l\">  +--Pics</td></tr>"],
             totals("40 KB", "24 KB", "4", "Cluster size: 4 KB Wastage:  59%"), True),
            ("-nofiles",
             CAPTIONS[:2] + CAPTIONS[3:],
             ["<tr><td>40 KB</td><td> 58%</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
              "<tr><td>20 KB</td><td> 62%</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
              "<tr><td>12 KB</td><td> 33%</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td>8 KB</td><td> 98%</td><td class=\"l\">  +--Pics</td></tr>"],
             totals("40 KB", " 59%", "Cluster size: 4 KB Wastage: 24 KB"), True),
            ("-nosubs",
             CAPTIONS[:3] + ["    <th>Folder name</th>", "</tr>"],
             ["<tr><td>40 KB</td><td> 58%</td><td>1</td><td class=\"l\">  " + r + "</td></tr>",
              "<tr><td>20 KB</td><td> 62%</td><td>1</td><td class=\"l\">  |--Docs</td></tr>",
              "<tr><td>12 KB</td><td> 33%</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td>8 KB</td><td> 98%</td><td>1</td><td class=\"l\">  +--Pics</td></tr>"],
             totals("40 KB", " 59%", "4", "Cluster size: 4 KB Wastage: 24 KB"), True),
            ("-nostats",
             CAPTIONS,
             ["<tr><td>40 KB</td><td> 58%</td><td>1</td><td class=\"l\">  " + r + "   [12 KB]</td></tr>",
              "<tr><td>20 KB</td><td> 62%</td><td>1</td><td class=\"l\">  |--Docs   [8 KB]</td></tr>",
              "<tr><td>12 KB</td><td> 33%</td><td>1</td><td class=\"l\">  |  +--Old</td></tr>",
              "<tr><td>8 KB</td><td> 98%</td><td>1</td><td class=\"l\">  +--Pics</td></tr>"],
             totals("40 KB", " 59%", "4", "Cluster size: 4 KB Wastage: 24 KB"), False),
        ]
        for flag, captions, rows, totals_row, stats in cases:
            with self.subTest(flag=flag):
                self.assertEqual(self.html(flag),
                                 self.document([flag], captions, rows, totals_row, stats))

    def test_names_and_arguments_are_escaped(self):
        root = os.path.join(self.tmp, "r&d \"1\"")
        make_tree(root, {"a<b&c": {"f": 10}, "esc\x1b[2Jx": {}, "ok>": {}})
        lines = self.html("-nototals", "-nowaste", "-nofiles", "-nosubs", root=root)
        esc_root = root.replace("&", "&amp;").replace("\"", "&quot;")
        self.assertEqual(lines[6], "<p>Parameters: <tt>%s -html -cl=4096 -nototals -nowaste "
                                   "-nofiles -nosubs %s </tt></p>" % (self.exe, esc_root))
        self.assertEqual(lines[12:16], [
            "<tr><td class=\"l\">  %s</td></tr>" % esc_root,
            "<tr><td class=\"l\">  |--a&lt;b&amp;c</td></tr>",
            "<tr><td class=\"l\">  |--esc?[2Jx</td></tr>",
            "<tr><td class=\"l\">  +--ok&gt;</td></tr>",
        ])

    def test_longest_lists_paths_after_the_opening_lines_without_closing_line(self):
        # A folder of a 4096-byte path, which no call can name: listed, with its subfolder.
        deep = chain(os.path.join(self.tmp, "long"), 4096, "e")
        makedirs_deep(os.path.join(deep, "g"))
        status, out, err = self.run_vm(["-html", "-longest", os.path.join(self.tmp, "long")])
        self.assertEqual(status, 0, err)
        lines = out.decode().split("\n")
        self.assertEqual(lines, [
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"%svm_style.css\">" % self.folder,
            deep + "/",
            deep + "/g/",
            "",
        ])

    def test_drive_failure_document(self):
        mount_point = os.path.join(os.path.realpath(self.tmp), "dead")
        os.makedirs(mount_point)
        result = run_on_unreadable_volume(mount_point, [BIN, "-html", mount_point], self.env())
        if isinstance(result, str):
            self.skipTest(result)
        status, out, err = result
        self.assertEqual(status, 2)
        # The message stays out of the page: no page at all is written.
        self.assertEqual(out, b"")
        self.assertEqual(err, b"Invalid drive %s/  Ensure the drive door is closed\n"
                         % mount_point.encode())

    def test_program_folder_with_url_characters_still_links_the_style_sheet(self):
        # '#', '?' and '%' would cut the link short or be decoded; '&' and '"' are HTML.
        tmp = os.path.realpath(self.tmp)
        folder = os.path.join(tmp, "we#ird?%41 & \"x\"")
        os.makedirs(folder)
        exe = os.path.join(folder, "volumar")
        with open(BIN, "rb") as src, open(exe, "wb") as dst:
            dst.write(src.read())
        os.chmod(exe, 0o755)
        p = subprocess.run([exe, "-html", self.root], cwd=self.tmp, env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        link = p.stdout.decode().split("\n")[1]
        self.assertEqual(link, "<link rel=\"stylesheet\" type=\"text/css\" href=\"%s/we%%23ird%%3F"
                               "%%2541 &amp; &quot;x&quot;/vm_style.css\">" % tmp)


if __name__ == "__main__":
    unittest.main()
