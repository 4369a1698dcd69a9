"""The HTML report of a real tree opened in headless Chromium with the shipped style sheet: the
table renders, the style applies, and the tree characters line up. The screenshot is kept
under the build folder (test-artefacts/) for a person to look at."""

import html
import json
import os
import re
import shutil
import struct
import subprocess
import unittest
import zlib

from vmtest import BIN, VolumarTestCase, make_tree

CHROMIUM = "/usr/bin/chromium"

TREE = {
    "a.bin": 5000,
    "Docs & Notes": {"d1": 3000, "Old": {"o1": 8192, "Older": {"x": 70000}}, "New": {"n": 1}},
    "Pics": {"p1": 100, "Été": {"e": 123456}},
    "Zeta": {"z": 2000000},
}

# Reads the rendered page and writes what it found into it, for --dump-dom to carry out.
PROBE = r"""
<script>
window.addEventListener("load", function () {
  function style(sel) { var e = document.querySelector(sel); return e ? getComputedStyle(e) : null; }
  // Width of each character of a tree cell as laid out: all equal in a monospace font.
  function charWidths(cell) {
    var node = cell.firstChild, widths = [];
    for (var i = 0; node && i < node.length; i++) {
      var r = document.createRange();
      r.setStart(node, i); r.setEnd(node, i + 1);
      widths.push(r.getBoundingClientRect().width);
    }
    return widths;
  }
  var cells = Array.from(document.querySelectorAll("td.l"));
  var probe = {
    charset: document.characterSet,
    treeWhiteSpace: style("td.l").whiteSpace,
    treeFont: style("td.l").fontFamily,
    treeAlign: style("td.l").textAlign,
    figureAlign: style("table.report tr + tr td").textAlign,
    totalsWeight: style("td.totals").fontWeight,
    headingColor: style("table.report th").backgroundColor,
    rows: document.querySelectorAll("table.report tr").length,
    names: cells.map(function (c) { return c.textContent; }),
    widths: cells.map(charWidths),
    summaryCells: document.querySelectorAll("table.summary td").length
  };
  var out = document.createElement("pre");
  out.id = "probe";
  out.textContent = JSON.stringify(probe);
  document.body.appendChild(out);
});
</script>
"""


def png_rows(path):
    """The filtered scanlines of a PNG file: enough to tell a blank picture (every row the same)
    from one with content, without an image library."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width, height, bpp = 8, b"", 0, 0, 4
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", chunk[:10])
            bpp = {2: 3, 6: 4, 0: 1, 4: 2}.get(color, 4) * depth // 8
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + width * bpp
    return width, height, [raw[i * stride:(i + 1) * stride] for i in range(height)]


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "Chromium is not installed at " + CHROMIUM)
class HtmlRenderTest(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.artefacts = os.path.join(os.path.dirname(os.path.realpath(BIN)), "test-artefacts")
        os.makedirs(self.artefacts, exist_ok=True)
        root = os.path.join(self.tmp, "Projects")
        make_tree(root, TREE)
        # Graphic tree characters, as a report made on a terminal would have them.
        status, out, err = self.run_vm(["-html", "-c+", "-cl=4096", root])
        self.assertEqual(status, 0, err)
        self.report = os.path.join(self.artefacts, "html_report.html")
        with open(self.report, "wb") as f:
            f.write(out)

    def chromium(self, *args):
        profile = os.path.join(self.tmp, "chromium-profile-%d" % len(os.listdir(self.tmp)))
        os.makedirs(profile)
        cmd = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
               "--window-size=1000,800"] + list(args)
        p = subprocess.run(cmd, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=180)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-2000:])
        return p.stdout.decode("utf-8", "replace")

    def test_page_renders_its_table_with_the_style_sheet(self):
        probe_page = os.path.join(self.tmp, "probe.html")
        with open(self.report, "rb") as src, open(probe_page, "wb") as dst:
            dst.write(src.read() + PROBE.encode())
        dom = self.chromium("--virtual-time-budget=10000", "--dump-dom", "file://" + probe_page)
        found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.S)
        self.assertIsNotNone(found, "the page did not run its probe: " + dom[-2000:])
        probe = json.loads(html.unescape(found.group(1)))

        self.assertEqual(probe["charset"], "UTF-8")
        # Style-sheet rules, not browser defaults: these hold only when vm_style.css loaded.
        self.assertEqual(probe["treeWhiteSpace"], "pre")
        self.assertIn("mono", probe["treeFont"].lower())
        self.assertEqual(probe["treeAlign"], "left")
        self.assertEqual(probe["figureAlign"], "right")
        self.assertEqual(probe["totalsWeight"], "700")
        self.assertNotIn(probe["headingColor"], ("rgba(0, 0, 0, 0)", "transparent"))
        # A caption row, eight folders and the totals row; the drive summary.
        self.assertEqual(probe["rows"], 10)
        self.assertEqual(probe["summaryCells"], 8)
        names = probe["names"]
        self.assertRegex(names[0], r"^  /.*/Projects   \[12 KB\]$")
        self.assertEqual(names[1:], [
            "  ├──Docs & Notes   [8 KB]", "  │  ├──New", "  │  └──Old   [12 KB]",
            "  │     └──Older", "  ├──Pics   [8 KB]", "  │  └──Été", "  └──Zeta"])
        # The branch characters line up only when every character is as wide as a blank.
        for name, widths in zip(names[1:], probe["widths"][1:]):
            prefix = widths[:name.index("──") + 2]
            self.assertLess(max(prefix) - min(prefix), 0.5, (name, prefix))

    def test_screenshot_shows_the_page(self):
        shot = os.path.join(self.artefacts, "html_report.png")
        if os.path.exists(shot):
            os.remove(shot)
        # The page reads the style sheet from the program's folder, as a user's copy would.
        self.chromium("--screenshot=" + shot, "file://" + self.report)
        width, height, rows = png_rows(shot)
        self.assertEqual((width, height), (1000, 800))
        self.assertGreater(len(set(rows)), 40, "the screenshot is blank or nearly so")


if __name__ == "__main__":
    unittest.main()
