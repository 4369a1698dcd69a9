"""The Debian package (VOLUMAR_DEB, made by scripts/package) installed by dpkg into a fresh root:
its files where the system expects them, the program running from there with its shipped
files, its man page, its completions, lintian's verdict; and the Windows zip (VOLUMAR_WIN_ZIP)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from vmtest import clean_env, make_tree  # noqa: E402

DEB = os.environ.get("VOLUMAR_DEB", "")
WIN_ZIP = os.environ.get("VOLUMAR_WIN_ZIP", "")
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA_FILES = sorted(os.listdir(os.path.join(SOURCE_DIR, "data")))


def run(args, env=None, cwd=None):
    p = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=600)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


@unittest.skipUnless(DEB, "VOLUMAR_DEB is not set (scripts/test.d/60-package sets it)")
class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vm-package-")
        cls.root = os.path.join(cls.tmp, "root")
        # A root of its own with an empty package database: nothing of the machine's is in it,
        # so the libraries the package depends on are missing there (--force-depends).
        admin = os.path.join(cls.root, "var", "lib", "dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        for f in ("status", "available"):
            open(os.path.join(admin, f), "w").close()
        status, out, err = run(["dpkg", "--root=" + cls.root, "--force-depends", "-i", DEB])
        if status != 0:
            raise AssertionError("dpkg could not install the package: " + out + err)
        cls.program = os.path.join(cls.root, "usr", "bin", "volumar")
        cls.env = clean_env(os.path.join(cls.tmp, "home"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def dpkg(self, *args):
        status, out, err = run(["dpkg", "--root=" + self.root] + list(args))
        self.assertEqual(status, 0, err)
        return out

    def test_files_lie_where_the_system_expects_them(self):
        self.assertIn("Status: install ok installed", self.dpkg("-s", "volumar"))
        files = sorted(p for p in self.dpkg("-L", "volumar").split("\n")
                       if p and os.path.isfile(self.root + p))
        self.assertEqual(files, sorted(
            ["/usr/bin/volumar", "/usr/share/man/man1/volumar.1.gz",
             "/usr/share/bash-completion/completions/volumar",
             "/usr/share/zsh/vendor-completions/_volumar",
             "/usr/share/doc/volumar/README.md", "/usr/share/doc/volumar/copyright",
             "/usr/share/doc/volumar/changelog.gz"] +
            ["/usr/share/volumar/" + f for f in DATA_FILES]))
        # The package's version is the program's, and dpkg-shlibdeps named the libraries.
        _, version, _ = run([self.program, "--version"], env=self.env)
        fields = run(["dpkg-deb", "-f", DEB, "Version", "Depends"])[1]
        self.assertIn("Version: " + version.split()[-1] + "\n", fields)
        self.assertRegex(fields, r"Depends: .*libc6 \(>= [0-9.]+\).*libstdc\+\+6")

    def test_program_reports_and_finds_its_shipped_files(self):
        tree = os.path.join(self.tmp, "tree")
        make_tree(tree, {"a": {"x": 5000}, "b": {}})
        status, out, err = run([self.program, "-comma", "-noheader", "-cl=4096", tree],
                               env=self.env)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.split("\n"), [
            '20480,3968,4096,0,"%s/"' % tree,
            '12288,7192,12288,1,"%s/a"' % tree,
            '4096,4032,4096,0,"%s/b"' % tree,
            ""])
        # The HTML report links the style sheet the package put in /usr/share/volumar/.
        _, out, _ = run([self.program, "-html", tree], env=self.env)
        sheet = os.path.join(self.root, "usr", "share", "volumar", "vm_style.css")
        self.assertIn('href="%s"' % sheet, out)

    def test_man_finds_and_shows_the_page(self):
        env = dict(self.env, MANPATH=os.path.join(self.root, "usr", "share", "man"),
                   MANPAGER="cat", MANWIDTH="80")
        status, out, err = run(["man", "-w", "volumar"], env=env)
        self.assertEqual((status, out), (0, self.root + "/usr/share/man/man1/volumar.1.gz\n"))
        status, out, err = run(["man", "--warnings=w", "volumar"], env=env)
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"volumar\s+-\s+show where the space of a folder tree goes")

    def test_bash_and_zsh_find_the_completions(self):
        # bash-completion loads a command's completion when it is first asked for, from the
        # completions folder under each of XDG_DATA_DIRS.
        script = r"""
            source /usr/share/bash-completion/bash_completion
            _completion_loader volumar
            complete -p volumar
            COMP_LINE='volumar -so' COMP_POINT=11 COMP_WORDS=(volumar -so) COMP_CWORD=1
            _volumar volumar -so volumar
            printf '%s\n' "${COMPREPLY[@]}"
        """
        env = dict(self.env, XDG_DATA_DIRS=os.path.join(self.root, "usr", "share"))
        status, out, err = run(["bash", "-c", script], env=env)
        self.assertEqual((status, out, err), (0, "complete -F _volumar volumar\n-sort=\n", ""))
        # compinit reads the #compdef line of each file in fpath.
        script = """
            fpath=(%s/usr/share/zsh/vendor-completions $fpath)
            autoload -Uz compinit && compinit -u -D && print -r -- $_comps[volumar]
        """ % self.root
        self.assertEqual(run(["zsh", "-f", "-c", script], env=self.env), (0, "_volumar\n", ""))

    def test_lintian_finds_no_error(self):
        status, out, err = run(["lintian", "--fail-on", "error", "--display-info", DEB])
        # Its remarks stay in the test's log.
        print(out, err, file=sys.stderr)
        self.assertEqual(status, 0, out)
        self.assertNotRegex(out, r"(?m)^E: ")


@unittest.skipUnless(WIN_ZIP, "VOLUMAR_WIN_ZIP is not set (scripts/test.d/60-package sets it)")
class WindowsZip(unittest.TestCase):
    def test_zip_holds_the_program_and_its_files_in_one_folder(self):
        name = os.path.basename(WIN_ZIP)
        self.assertRegex(name, r"^volumar-[0-9.]+-win64\.zip$")
        folder = name[:-len(".zip")] + "/"
        with zipfile.ZipFile(WIN_ZIP) as z:
            self.assertIsNone(z.testzip())
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(files, sorted(folder + f for f in ["volumar.exe", "README.md"] +
                                           DATA_FILES))
            self.assertEqual(z.read(folder + "volumar.exe")[:2], b"MZ")


if __name__ == "__main__":
    unittest.main()
