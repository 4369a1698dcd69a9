// The HTML report on in-memory trees: the whole document, the flags that change it, escaping,
// and the line-by-ordinal contract the viewer relies on.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/launch.h"
#include "build_settings.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/platform_text.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;
using testing::ReportTreeTest;

// Lines are split on platform::LineEnd, which may be longer than one character, and the search
// moves past its full size. A trailing line end adds no empty last line, and an empty text gives
// no lines at all.
std::vector<std::string> SplitLines(const std::string& text) {
  const std::string_view nl = platform::LineEnd;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(nl, start)) != std::string::npos; start = end + nl.size())
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The date changes from run to run.
std::string MaskDate(const std::string& text) {
  // The character class [^\r\n] keeps the match within one line, so it cannot swallow text up to a
  // later "</p>".
  return std::regex_replace(text, std::regex("created at [^\r\n]*</p>"), "created at DATE</p>");
}

class HtmlReportTest : public ReportTreeTest {
 protected:
  void SetUp() override {
    ReportTreeTest::SetUp();
    RunSettings.TreeChars = PlainTreeChars;
    // Plain tree characters keep the expected rows ASCII. The "a<b" argument shows that the
    // parameters line is escaped, and the date is fixed.
    HtmlFacts = {{"/opt/vm/volumar", "-html", "a<b"}, ProgramFolder(), "DATE"};
  }

  // The tree of the worked example: /data/ with Docs (holding Old) and Pics.

  int32_t CountLines() {
    auto& vs = ViewState;
    // With ViewCountLines set, header and footer return their line counts and write nothing. The
    // body is then run with a start of INT32_MAX, so none of its lines is written while
    // ViewCounter, reset to 0, counts them. For the example tree this gives 11 + 4 + 9 = 24
    // ordinals. The header's ordinal 3 spans two text lines, so the document has 25 text lines.
    vs.ViewLine = ViewCountLines;
    int32_t total = HtmlHeader() + HtmlFooter(0);
    vs.ViewLine = INT32_MAX;
    vs.ViewCounter = 0;
    vs.ViewBudget = 10;
    HtmlBody(ScanTotals.Root);
    return total + vs.ViewCounter;
  }

  // One pass of budget lines from ordinal first, as the viewer asks for them.
  std::string Pass(int32_t first, int32_t budget, int32_t total) {
    auto& vs = ViewState;
    // Only the lines whose ordinals fall in [first, first + budget) are written, and the output
    // collected in between is taken as one text. The date is masked so runs compare equal.
    vs.ViewLine = first;
    vs.ViewBudget = budget;
    HtmlHeader();
    HtmlBody(ScanTotals.Root);
    HtmlFooter(total);
    return MaskDate(TakeOut());
  }

  std::vector<std::string> WholeDocument() {
    int32_t total = CountLines();
    // The count comes first, so that one pass from ordinal 0 with that budget writes every line.
    return SplitLines(Pass(0, total, total));
  }
};

const std::string Page = std::string(ProductPageAddress);

TEST_F(HtmlReportTest, DefaultDocumentLineByLine) {
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  const std::vector<std::string> expected = {
      "<h1>Volumar v5.0 Report</h1>",
      "",
      "<p><a href=\"" + Page + "\">Volumar</a>",
      "report, created at DATE</p>",
      "<p>Parameters: <tt>/opt/vm/volumar -html a&lt;b </tt></p>",
      "<table class=\"report\">",
      "<tr><th>Total with subfolders</th>",
      "    <th>% Wasted</th>",
      "    <th>File count</th>",
      "    <th>Folder name [Without subfolders]</th>",
      "</tr>",
      "",
      "<tr><td>1.5 MB</td><td> 10%</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
      "<tr><td>1.0 MB</td><td>  0%</td><td>5</td><td class=\"l\">  |--Docs   [1.0 MB]</td></tr>",
      "<tr><td>20 KB</td><td> 20%</td><td>3</td><td class=\"l\">  |  +--Old</td></tr>",
      "<tr><td>492 KB</td><td>  0%</td><td>1</td><td class=\"l\">  +--Pics</td></tr>",
      "<tr>",
      "<td class=\"totals\">1.5 MB</td><td class=\"totals\">  0%</td><td class=\"totals\">11</td>"
      "<td class=\"totals\">Cluster size: 4 KB Wastage: 7 KB</td></tr>",
      "</table>",
      "",
      "<h2>Statistics for /:<i> (ext4)</i></h2>",
      "<table class=\"summary\"><tr><td>Cluster size:</td><td>4 KB</td></tr>",
      "<tr><td>Free space:</td><td>20.0 GB (  25% of capacity is free)</td></tr>",
      "<tr><td>Used space: </td><td>60.0 GB</td></tr>",
      "<tr><td>Capacity: </td><td>80.0 GB</td></tr></table>",
  };
  EXPECT_EQ(WholeDocument(), expected);
  // The pass leaves TreePrefix at "  ", which the header sets.
  EXPECT_EQ(ViewState.TreePrefix, "  ");
}

TEST_F(HtmlReportTest, FlagsChangeCaptionsRowsAndTotals) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> captions;  // the lines from "<tr>..." to "</tr>"
    std::string rootRow;
    std::string totalsRow;
    size_t footerLines;
  };
  const std::string cs = "<td class=\"totals\">";
  // Each case turns off one setting. Without statistics the footer is only "<tr>", the totals row
  // and "</table>", so 3 lines instead of 9. With WasteAsPercent off, the column shows bytes, for
  // example "1 KB" for the root and "7 KB" in the totals, while the closing cell shows the
  // percentage "  0%" instead.
  const Case cases[] = {
      {"nototals",
       [] { RunSettings.ShowTotals = false; },
       {"<tr>", "    <th>% Wasted</th>", "    <th>File count</th>",
        "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td> 10%</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
       cs + "  0%</td>" + cs + "11</td>" + cs + "Cluster size: 4 KB Wastage: 7 KB</td></tr>",
       9},
      {"nowaste",
       [] { RunSettings.ShowWaste = false; },
       {"<tr><th>Total with subfolders</th>", "    <th>File count</th>",
        "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
       cs + "1.5 MB</td>" + cs + "11</td>" + cs + "Cluster size: 4 KB Wastage: 7 KB</td></tr>",
       9},
      {"nowaste asval",
       [] {
         RunSettings.ShowWaste = false;
         RunSettings.WasteAsPercent = false;
       },
       {"<tr><th>Total with subfolders</th>", "    <th>File count</th>",
        "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
       cs + "1.5 MB</td>" + cs + "11</td>" + cs + "Cluster size: 4 KB Wastage:   0%</td></tr>",
       9},
      {"asval",
       [] { RunSettings.WasteAsPercent = false; },
       {"<tr><th>Total with subfolders</th>", "    <th>Wasted space</th>",
        "    <th>File count</th>", "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td>1 KB</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td>"
       "</tr>",
       cs + "1.5 MB</td>" + cs + "7 KB</td>" + cs + "11</td>" + cs +
           "Cluster size: 4 KB Wastage:   0%</td></tr>",
       9},
      {"nofiles",
       [] { RunSettings.ShowFiles = false; },
       {"<tr><th>Total with subfolders</th>", "    <th>% Wasted</th>",
        "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td> 10%</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
       cs + "1.5 MB</td>" + cs + "  0%</td>" + cs + "Cluster size: 4 KB Wastage: 7 KB</td></tr>",
       9},
      {"nosubs",
       [] { RunSettings.ShowSubs = false; },
       {"<tr><th>Total with subfolders</th>", "    <th>% Wasted</th>", "    <th>File count</th>",
        "    <th>Folder name</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td> 10%</td><td>2</td><td class=\"l\">  /data/</td></tr>",
       cs + "1.5 MB</td>" + cs + "  0%</td>" + cs + "11</td>" + cs +
           "Cluster size: 4 KB Wastage: 7 KB</td></tr>",
       9},
      {"nostats",
       [] { RunSettings.ShowStats = false; },
       {"<tr><th>Total with subfolders</th>", "    <th>% Wasted</th>", "    <th>File count</th>",
        "    <th>Folder name [Without subfolders]</th>", "</tr>"},
       "<tr><td>1.5 MB</td><td> 10%</td><td>2</td><td class=\"l\">  /data/   [10 KB]</td></tr>",
       cs + "1.5 MB</td>" + cs + "  0%</td>" + cs + "11</td>" + cs +
           "Cluster size: 4 KB Wastage: 7 KB</td></tr>",
       3},
  };
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset keeps flags from building up across cases, so TreeChars is set again after it.
    ResetRunSettings();
    RunSettings.TreeChars = PlainTreeChars;
    c.set();
    auto lines = WholeDocument();
    // Header: five fixed lines, the captions, and the empty line that ends it.
    ASSERT_GE(lines.size(), 6 + c.captions.size() + 1 + 4 + c.footerLines);
    std::vector<std::string> captions(lines.begin() + 6, lines.begin() + 6 + c.captions.size());
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(lines[6 + c.captions.size()], "");
    EXPECT_EQ(lines[7 + c.captions.size()], c.rootRow);
    std::vector<std::string> footer(lines.end() - c.footerLines, lines.end());
    EXPECT_EQ(footer[0], "<tr>");
    EXPECT_EQ(footer[1], c.totalsRow);
    EXPECT_EQ(footer[2], "</table>");
  }
}

TEST_F(HtmlReportTest, EscapeReplacesMarkupAndControlCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"R&D", "R&amp;D"},
      {"a<b&c", "a&lt;b&amp;c"},
      {"\"q\" > 'a'", "&quot;q&quot; &gt; 'a'"},
      {"line\nend\ttab\x1b[2J\x7f", "line?end?tab?[2J?"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"&amp;", "&amp;amp;"},
      {"rtl\u200fmark\u2028sep", "rtl?mark?sep"},
  };
  // &, <, > and " become entities and the single quote stays. Control characters, DEL, U+200F and
  // U+2028 each become "?". Valid UTF-8 such as é passes through unchanged. An existing entity is
  // escaped again, not recognised.
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

TEST_F(HtmlReportTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  if (!platform::NamesAreAnyBytes) GTEST_SKIP() << "names are UTF-8 here";
  // Where names may hold any bytes, each byte that is not part of valid UTF-8 becomes &#xFFFD;. A
  // cut 2-byte sequence gives two, the overlong C0 AF two, and the surrogate three; a valid
  // character before 0xff is kept. The "a\x9b" literal is split because a hex escape would
  // otherwise also take the '2'.
  const struct {
    std::string in, out;
  } cases[] = {
      // Latin-1 names, a lone C1 byte, a cut sequence, an overlong form, a surrogate.
      {"caf\xe9<", "caf&#xFFFD;&lt;"},
      {"a\x9b"
       "2J",
       "a&#xFFFD;2J"},
      {"\xe2\x82", "&#xFFFD;&#xFFFD;"},
      {"\xc0\xaf", "&#xFFFD;&#xFFFD;"},
      {"\xed\xa0\x80x", "&#xFFFD;&#xFFFD;&#xFFFD;x"},
      {"\xe6\xbc\xa2\xff", "\xe6\xbc\xa2&#xFFFD;"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

TEST_F(HtmlReportTest, OutsideTextsAreEscapedLiteralPiecesAreNot) {
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  ScanTotals.Root.Name = "/r&d/";
  ScanTotals.Root.FirstChild->Name = "a<b&c";
  ScanTotals.Root.FirstChild->FirstChild->Name = "x\"y\ny";
  DriveStats.VolumeText = "<b>lbl</b> (ext4)";
  HtmlFacts.CommandLine = {"/opt/v&m/volumar", "-html", "say \"hi\"\n"};
  auto lines = WholeDocument();
  EXPECT_EQ(lines[4],
            "<p>Parameters: <tt>/opt/v&amp;m/volumar -html say &quot;hi&quot;? </tt></p>");
  EXPECT_EQ(lines[12],
            "<tr><td>1.5 MB</td><td> 10%</td><td>2</td><td class=\"l\">  /r&amp;d/   [10 KB]</td>"
            "</tr>");
  EXPECT_EQ(lines[13],
            "<tr><td>1.0 MB</td><td>  0%</td><td>5</td><td class=\"l\">  |--a&lt;b&amp;c"
            "   [1.0 MB]</td></tr>");
  EXPECT_EQ(
      lines[14],
      "<tr><td>20 KB</td><td> 20%</td><td>3</td><td class=\"l\">  |  +--x&quot;y?y</td></tr>");
  EXPECT_EQ(lines[20], "<h2>Statistics for /:<i>&lt;b&gt;lbl&lt;/b&gt; (ext4)</i></h2>");
}

// Windows names the drive by the path's first character, POSIX the mount point holding it.
TEST_F(HtmlReportTest, StatisticsHeadingNamesTheVolume) {
  // A Windows path gives "Drive " and its first character upper-cased, so a UNC path gives "Drive
  // \:". A POSIX path gives the volume root without its trailing slash, "/" alone staying "/", and
  // that root is escaped too.
  const struct {
    std::string path, root, volume, heading;
  } cases[] = {
      {"c:\\data\\", "C:\\", "DATA (NTFS)", "<h2>Statistics for Drive C:<i>DATA (NTFS)</i></h2>"},
      {"\\\\srv\\share\\", "\\\\srv\\share\\", " (NTFS)",
       "<h2>Statistics for Drive \\:<i> (NTFS)</i></h2>"},
      {"/home/", "/", "", "<h2>Statistics for /:<i></i></h2>"},
      {"/dev/shm/x/", "/dev/shm/", " (tmpfs)", "<h2>Statistics for /dev/shm:<i> (tmpfs)</i></h2>"},
      {"/mnt/<b>/", "/mnt/<b>/", "", "<h2>Statistics for /mnt/&lt;b&gt;:<i></i></h2>"},
  };
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScanTotals.CurrentPath = c.path;
    DriveStats.VolumeRoot = c.root;
    DriveStats.VolumeText = c.volume;
    auto lines = WholeDocument();
    EXPECT_EQ(lines[20], c.heading);
  }
}

TEST_F(HtmlReportTest, GraphicBranchesFollowTheTreeAtEveryDepth) {
  auto& root = ScanTotals.Root;
  root.Name = "/t/";
  TDirEntry& a = Add(root, "A", 0, 0, 0);
  TDirEntry& a1 = Add(a, "A1", 0, 0, 0);
  Add(a1, "A1x", 0, 0, 0);
  Add(a, "A2", 0, 0, 0);
  TDirEntry& b = Add(root, "B", 0, 0, 0);
  Add(b, "B1", 0, 0, 0);
  RunSettings.TreeChars = GraphicTreeChars;
  RunSettings.ShowTotals = RunSettings.ShowWaste = RunSettings.ShowFiles = false;
  RunSettings.ShowStats = false;
  auto lines = WholeDocument();
  const std::string cell = "<tr><td class=\"l\">";
  const std::vector<std::string> names(lines.begin() + 10, lines.begin() + 17);
  // Graphic characters are the platform's: compose from the set, not from literal bytes.
  const auto& g = GraphicTreeChars.Ch;
  // A tee goes before a child that has later siblings and a corner before the last child. A bar
  // continues an ancestor with later siblings, and three spaces stand under a last ancestor, as
  // for B1 under B.
  const std::string tee = std::string(g[1]) + std::string(g[2]) + std::string(g[2]);
  const std::string corner = std::string(g[0]) + std::string(g[2]) + std::string(g[2]);
  const std::string bar = std::string(g[4]) + "  ";
  const std::vector<std::string> expected = {
      cell + "  /t/</td></tr>",
      cell + "  " + tee + "A</td></tr>",
      cell + "  " + bar + tee + "A1</td></tr>",
      cell + "  " + bar + bar + corner + "A1x</td></tr>",
      cell + "  " + bar + corner + "A2</td></tr>",
      cell + "  " + corner + "B</td></tr>",
      cell + "  " + "   " + corner + "B1</td></tr>",
  };
  EXPECT_EQ(names, expected);
}

TEST_F(HtmlReportTest, MeasureQueryGivesLineCountsAndWritesNothing) {
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  ViewState.TreePrefix = "kept";
  for (bool stats : {true, false}) {
    RunSettings.ShowStats = stats;
    ViewState.ViewLine = ViewCountLines;
    // The header always counts 11. The footer counts 9 with statistics and 3 without. Nothing is
    // written, and TreePrefix is left as it was.
    EXPECT_EQ(HtmlHeader(), 11);
    EXPECT_EQ(HtmlFooter(0), stats ? 9 : 3);
  }
  EXPECT_EQ(TakeOut(), "");
  EXPECT_EQ(ViewState.TreePrefix, "kept");
}

// The count of excluded entries closes the statistics' table in place of the capacity; the
// largest files follow in a table of their own.
TEST_F(HtmlReportTest, ExcludedCountAndLargestFilesFollowTheStatistics) {
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  RunSettings.ExcludeCaches = true;
  // The list may hold 2 files but holds 1, so one row is written; the 503808 bytes show as 503808
  // / 1024 = 492 KB. A count of 1 gives the singular wording, and the file path is escaped.
  RunSettings.LargestFiles = 2;
  ScanTotals.ExcludedEntries = 1;
  ScanTotals.LargestFiles = {{503808, "/data/<b>&.raw"}};
  const std::vector<std::string> tail = {
      "<tr><td>Capacity: </td><td>80.0 GB</td></tr>",
      "<tr><td>Excluded:</td><td>1 file or folder left out</td></tr></table>",
      "<h2>Largest files</h2>",
      "<table class=\"report files\"><tr><th>Occupied</th><th>File name</th></tr>",
      "<tr><td>492 KB</td><td class=\"l\">/data/&lt;b&gt;&amp;.raw</td></tr>",
      "</table>",
  };
  std::vector<std::string> lines = WholeDocument();
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
  // Without statistics the list follows the report's table.
  RunSettings.ShowStats = false;
  ScanTotals.LargestFiles.clear();
  // Even with an empty list, the heading and an empty table are written.
  lines = WholeDocument();
  const std::vector<std::string> bare = {
      "</table>",
      "<h2>Largest files</h2>",
      "<table class=\"report files\"><tr><th>Occupied</th><th>File name</th></tr>",
      "</table>",
  };
  EXPECT_EQ(std::vector<std::string>(lines.end() - bare.size(), lines.end()), bare);
}

TEST_F(HtmlReportTest, AnyStretchOfOrdinalsIsTheSameAsInTheWholeReport) {
  // A deeper tree than the example, so that a stretch can end inside a subtree.
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  TDirEntry& old = *ScanTotals.Root.FirstChild->FirstChild;
  TDirEntry& deep = Add(old, "Deep", 1, 4096, 0);
  Add(deep, "Deeper", 1, 4096, 0);
  Add(*ScanTotals.Root.FirstChild, "Z", 1, 4096, 0);
  FillSubs(ScanTotals.Root);
  for (bool stats : {true, false}) {
    SCOPED_TRACE(stats ? "with statistics" : "without statistics");
    RunSettings.ShowStats = stats;
    const int32_t total = CountLines();
    // The body has 7 rows: the root, Docs, Old, Deep, Deeper, Z and Pics.
    ASSERT_EQ(total, 11 + 7 + (stats ? 9 : 3));
    std::vector<std::string> ordinal;
    // Each ordinal is written alone with budget 1; joined, they must give exactly the whole
    // document.
    for (int32_t n = 0; n < total; ++n) ordinal.push_back(Pass(n, 1, total));
    EXPECT_EQ(SplitLines(ordinal[3]).size(), 2u);  // the date line and the parameters line
    std::string whole;
    for (const auto& o : ordinal) whole += o;
    EXPECT_EQ(Pass(0, total, total), whole);
    for (int32_t first = 0; first <= total; ++first) {
      for (int32_t budget = 1; budget <= 4; ++budget) {
        std::string want;
        // The min keeps each window inside the document, so a start equal to total expects empty
        // output. Every window of 1 to 4 ordinals, from every start, must match the joined
        // ordinals, whether it begins in the header, inside a subtree or in the footer.
        for (int32_t n = first; n < std::min(total, first + budget); ++n) want += ordinal[n];
        EXPECT_EQ(Pass(first, budget, total), want) << "from " << first << " budget " << budget;
        EXPECT_EQ(ViewState.TreePrefix, "  ");
      }
    }
  }
}

TEST_F(HtmlReportTest, HeaderSetsCounterAndPrefixEvenWhenItWritesNothing) {
  BuildExampleTree("/data/", "/data/Docs/Old/", " (ext4)");
  ViewState.ViewLine = 14;
  ViewState.ViewBudget = 3;
  ViewState.TreePrefix = "stale";
  // A request from ordinal 14 falls after all 11 header ordinals, so nothing is written and 0
  // comes back. The counter still moves to 11 and the prefix is reset, so the body numbers its
  // rows from 11. ViewLine and ViewBudget stay as they were, since nothing was used.
  EXPECT_EQ(HtmlHeader(), 0);
  EXPECT_EQ(ViewState.ViewCounter, 11);
  EXPECT_EQ(ViewState.ViewLine, 14);
  EXPECT_EQ(ViewState.ViewBudget, 3);
  EXPECT_EQ(ViewState.TreePrefix, "  ");
  EXPECT_EQ(TakeOut(), "");
}

TEST_F(HtmlReportTest, OpeningLinesDeclareCharsetAndStyleSheet) {
  HtmlWriteOpeningLines();
  auto lines = SplitLines(TakeOut());
  ASSERT_EQ(lines.size(), 2u);
  // Without UTF-8 output the charset is "x-code-page". The style sheet is looked up next to the
  // program.
  EXPECT_EQ(lines[0],
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=x-code-page\">");
  EXPECT_EQ(lines[1], "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + ProgramFolder() +
                          "vm_style.css\">");
  // The page declares the form its text is written in.
  console.SetUtf8Output(true);
  HtmlWriteOpeningLines();
  EXPECT_NE(TakeOut().find("charset=utf-8\""), std::string::npos);
}

}  // namespace
}  // namespace volumar
