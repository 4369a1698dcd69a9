// The text tree report: its lines, its columns, and the line protocol it follows.
#include "report/text_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "console/console.h"
#include "console/text.h"
#include "fakes.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"

namespace volumar {
namespace {

// Bundles the header, body and footer writers so that ViewReport can run them as one report; the
// protocol tests further down call the three writers one by one instead.
constexpr TReportProducer TextProducer{TextHeader, TextBody, TextFooter};

// Cuts the output at each platform::LineEnd and drops the marker itself. A trailing piece with no
// line end is kept, with "<no line end>" appended, so that a comparison fails visibly rather than
// losing it. With line end E, "aEb" gives {"a", "b<no line end>"}; empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  const std::string_view end = platform::LineEnd;
  size_t start = 0;
  // The next search starts past the whole marker, so a line end of several characters never leaves
  // a stray character at the start of the next line.
  for (size_t pos; (pos = text.find(end, start)) != std::string::npos; start = pos + end.size())
    lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

// Fixture for the text report. Each test builds a tree, sets RunSettings, and compares what the
// fake console received.
class TextReportTest : public testing::ReportTreeTest {
 protected:
  void SetUp() override {
    ReportTreeTest::SetUp();
    // With paging off, the report never clears the screen or waits for a key, which the reference
    // test checks as zero clears and zero key reads.
    ConsoleState.PagingEnabled = false;
    // Plain characters keep the expected rows in ASCII; the graphic tests switch this back
    // themselves.
    RunSettings.TreeChars = PlainTreeChars;
  }

  // The tree of the reference report: C:\DATA with Docs (holding Old) and Pics.

  std::vector<std::string> TakeLines() { return SplitLines(TakeOut()); }

  // The whole report as one pass writes it.
  std::vector<std::string> SinglePass() {
    // A full run through the viewer, used as the reference that the stretch tests cut windows
    // from.
    ViewReport(TextProducer);
    return TakeLines();
  }
};

// The full default report with statistics: header, four folder rows, totals between rules, then
// the drive statistics.
TEST_F(TextReportTest, ReferenceReportByteForByte) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  const std::vector<std::string> expected = {
      "Total + subs    Wstd   Files  Folder name   [Without subfolders]",
      "--------------  ----  ------  ----------------------------------------",
      "        1.5 MB   10%       2  C:\\DATA   [10 KB]",
      "        1.0 MB    0%       5  |--Docs   [1.0 MB]",
      "         20 KB   20%       3  |  +--Old  ",
      "        492 KB    0%       1  +--Pics  ",
      "--------------  ----  ------  ----------------------------------------",
      "        1.5 MB    0%      11  Cluster size: 4 KB  Wastage: 7 KB",
      "--------------  ----  ------  ----------------------------------------",
      "",
      "Statistics for Drive C: [DATA] NTFS",
      "   Cluster size:           4 KB",
      "     Free space:        20.0 GB ( 25% of capacity is free)",
      "     Used space:        60.0 GB",
      "       Capacity:        80.0 GB",
  };
  std::string whole;
  // Every line, the last one included, ends with the platform line end, because the report ends
  // each line it writes.
  for (const auto& line : expected) whole += line + std::string(platform::LineEnd);
  ViewReport(TextProducer);
  // Output may still sit in a buffer, so it is flushed before console.Out is compared.
  OutFlush();
  EXPECT_EQ(console.Out, whole);
  EXPECT_EQ(console.Clears, 0);
  EXPECT_EQ(console.KeysRead, 0);
}

// After the statistics: how many entries the excludes left out, then the largest files.
TEST_F(TextReportTest, ExcludedCountAndLargestFilesFollowTheStatistics) {
  BuildExampleTree("/data", "/data/", " (ext4)");
  // An exclude pattern must be set for the excluded count to be written at all; the last case
  // checks that a count without a pattern shows nothing.
  RunSettings.Excludes = {"*.o"};
  RunSettings.LargestFiles = 3;
  ScanTotals.ExcludedEntries = 1234;
  // The second name holds an escape character, which the list shows as '?' just like the tree
  // rows.
  ScanTotals.LargestFiles = {{503808, "/data/Pics/big.raw"}, {4096, "/data/a\x1b[2Jb"}};
  const std::vector<std::string> tail = {
      "       Capacity:        80.0 GB",
      "       Excluded:          1,234 files and folders left out",
      "",
      "Occupied        Largest files",
      "--------------  ----------------------------------------",
      "        492 KB  /data/Pics/big.raw",
      "          4 KB  /data/a?[2Jb",
  };
  std::vector<std::string> lines = SinglePass();
  // Guards the iterator arithmetic below, which would go before begin() if the output were shorter
  // than the tail.
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);

  // Without statistics the list follows the totals; with -dir it gives the listed sizes.
  RunSettings.ShowStats = false;
  // In -dir mode the size column of the list is headed "Size" instead of "Occupied". With
  // statistics off, the list follows the closing rule and a blank line.
  RunSettings.DirMode = true;
  ScanTotals.ExcludedEntries = 1;
  // Keeps only the first, largest entry, so the list holds one row.
  ScanTotals.LargestFiles.resize(1);
  lines = SinglePass();
  const std::vector<std::string> bare = {
      "--------------  ----  ------  ----------------------------------------",
      "",
      "Size            Largest files",
      "--------------  ----------------------------------------",
      "        492 KB  /data/Pics/big.raw",
  };
  EXPECT_EQ(std::vector<std::string>(lines.end() - bare.size(), lines.end()), bare);

  // No exclude asked for: no line for them, whatever the count says.
  RunSettings.ShowStats = true;
  RunSettings.Excludes.clear();
  // With no list and no excludes, the capacity line is the last one written.
  RunSettings.LargestFiles = 0;
  lines = SinglePass();
  EXPECT_EQ(lines.back(), "       Capacity:        80.0 GB");
}

TEST_F(TextReportTest, GraphicCharactersDrawBranchesVerticalsAndRules) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  RunSettings.TreeChars = GraphicTreeChars;
  RunSettings.ShowStats = false;
  // Going by the plain rows, index 2 is the horizontal stroke, 1 a branch with siblings below it,
  // 0 the last branch, and 4 the vertical that runs past a subtree.
  const auto& g = GraphicTreeChars.Ch;
  auto strokes = [&](int n) { return RepeatChar(n, g[2]); };
  // The rule covers the column widths 14, 4, 6 and 40, with two spaces between each, all drawn
  // with the graphic stroke.
  const std::string rule = strokes(14) + "  " + strokes(4) + "  " + strokes(6) + "  " + strokes(40);
  const auto lines = SinglePass();
  // Without statistics there are 9 lines: 2 header lines, 4 rows, then a rule, the totals row and
  // a rule.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], rule);
  EXPECT_EQ(lines[3],
            "        1.0 MB    0%       5  " + std::string(g[1]) + strokes(2) + "Docs   [1.0 MB]");
  // Old is the last child of Docs, and Docs still has Pics below it, so Old's row carries a
  // vertical stroke before its last-branch stroke.
  EXPECT_EQ(lines[4], "         20 KB   20%       3  " + std::string(g[4]) + "  " +
                          std::string(g[0]) + strokes(2) + "Old  ");
  EXPECT_EQ(lines[8], rule);
}

TEST_F(TextReportTest, ColumnsFollowTheFlags) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  RunSettings.ShowStats = false;
  const std::string tail(40, '-');
  const struct {
    bool totals, waste, percent, files, subs;
    const char* header;
    std::string rule;
    const char* docsRow;
    const char* totalsRow;
  } cases[] = {
      {true, true, false, true, true,
       "Total + subs      Wasted space   Files  Folder name   [Without subfolders]",
       // 80 characters wide, so cut to the 79 of an 80-column screen.
       "--------------  --------------  ------  " + tail.substr(1),
       "        1.0 MB            2 KB       5  |--Docs   [1.0 MB]",
       "        1.5 MB            7 KB      11  Cluster size: 4 KB  Wastage:   0%"},
      {false, false, true, false, false, "Folder name  ", tail, "|--Docs  ",
       "Cluster size: 4 KB  Wastage: 7 KB"},
      {false, false, true, false, true, "Folder name   [Without subfolders]", tail,
       "|--Docs   [1.0 MB]", "Cluster size: 4 KB  Wastage: 7 KB"},
      {false, true, true, true, false, "Wstd   Files  Folder name  ", "----  ------  " + tail,
       "  0%       5  |--Docs  ", "  0%      11  Cluster size: 4 KB  Wastage: 7 KB"},
      {true, false, true, false, false, "Total + subs    Folder name  ", "--------------  " + tail,
       "        1.0 MB  |--Docs  ", "        1.5 MB  Cluster size: 4 KB  Wastage: 7 KB"},
  };
  // The flags carry over from one case to the next, but each case sets all five of them.
  for (const auto& c : cases) {
    RunSettings.ShowTotals = c.totals;
    RunSettings.ShowWaste = c.waste;
    RunSettings.WasteAsPercent = c.percent;
    RunSettings.ShowFiles = c.files;
    RunSettings.ShowSubs = c.subs;
    const auto lines = SinglePass();
    // Widths add up as 14 + 2 + 14 + 2 + 6 + 2 + 40 = 80 for the first case, which is why its rule
    // loses one dash. Its wasted space is shown in bytes, and the totals row then gives the
    // wastage as a percent instead.
    ASSERT_EQ(lines.size(), 9u) << c.header;
    EXPECT_EQ(lines[0], c.header);
    EXPECT_EQ(lines[1], c.rule);
    EXPECT_EQ(lines[3], c.docsRow);
    EXPECT_EQ(lines[6], c.rule);
    EXPECT_EQ(lines[7], c.totalsRow);
  }
}

// The rule is cut one short of the screen width. 14 + 2 + 4 + 2 + 6 + 2 = 30 columns come before
// the last part, so 40 columns leave 9 strokes. Width is counted in characters, so the multi-byte
// graphic stroke counts as one.
TEST_F(TextReportTest, RuleIsCutToTheScreenWidthInCharacters) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  RunSettings.ShowStats = false;
  ConsoleState.ScreenCols = 40;
  for (const TTreeChars& chars : {PlainTreeChars, GraphicTreeChars}) {
    RunSettings.TreeChars = chars;
    const auto lines = SinglePass();
    ASSERT_EQ(lines.size(), 9u);
    const std::string stroke(chars.Ch[2]);
    EXPECT_EQ(lines[1], RepeatChar(14, stroke) + "  " + RepeatChar(4, stroke) + "  " +
                            RepeatChar(6, stroke) + "  " + RepeatChar(9, stroke));
    EXPECT_EQ(lines[6], lines[1]);
    // Rows are written whole however wide.
    EXPECT_EQ(lines[2], "        1.5 MB   10%       2  C:\\DATA   [10 KB]");
  }
}

// Escape, newline, DEL and carriage return in folder names and in the volume text each come out as
// a single '?'.
TEST_F(TextReportTest, NamesAndVolumeTextCannotCarryControlCharacters) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  ScanTotals.Root.Name = "C:\\DA\x1b[2JTA";
  ScanTotals.Root.FirstChild->Name = "Do\ncs\x7f";
  DriveStats.VolumeText = " [x\ry]";
  const auto lines = SinglePass();
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[2], "        1.5 MB   10%       2  C:\\DA?[2JTA   [10 KB]");
  EXPECT_EQ(lines[3], "        1.0 MB    0%       5  |--Do?cs?   [1.0 MB]");
  EXPECT_EQ(lines[10], "Statistics for Drive C: [x?y]");
}

// A tree whose only folder is empty shows 0% waste with zero bytes used, and shows no bracket
// where there is no size without subfolders.
TEST_F(TextReportTest, EmptyFolderShowsZeroPercentAndNoBracket) {
  ScanTotals.Root.Name = "/srv/empty";
  ScanTotals.CurrentPath = "/srv/empty";
  Add(ScanTotals.Root, "nothing");
  DriveStats.VolumeText = " (ext4)";
  DriveStats.VolumeRoot = "/srv/";
  const auto lines = SinglePass();
  // 2 header lines, 2 rows, then 9 footer lines: a rule, the totals row, a rule, a blank line, the
  // statistics heading and 4 statistics lines.
  ASSERT_EQ(lines.size(), 2u + 2u + 9u);
  EXPECT_EQ(lines[2], "       0 bytes    0%       0  /srv/empty  ");
  EXPECT_EQ(lines[3], "       0 bytes    0%       0  +--nothing  ");
  EXPECT_EQ(lines[5], "       0 bytes    0%       0  Cluster size: 1 bytes  Wastage: 0 bytes");
  // The trailing separator of the volume root "/srv/" is dropped in the heading.
  EXPECT_EQ(lines[8], "Statistics for /srv: (ext4)");
  EXPECT_EQ(lines[10], "     Free space:        0 bytes (0% of capacity is free)");
}

// The header skips the lines before ViewLine even when no budget is left. Whatever the start, it
// leaves the prefix empty, ViewCounter at 2 and ViewLine at no less than 2.
TEST_F(TextReportTest, HeaderStartedPastItsFirstLine) {
  BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  const struct {
    int32_t start;
    size_t lines;
  } cases[] = {{1, 1}, {2, 0}, {5, 0}};
  for (const auto& c : cases) {
    ViewState.TreePrefix = "stale";
    ViewState.ViewLine = c.start;
    ViewState.ViewBudget = 0;
    ViewState.ViewCounter = -7;
    EXPECT_EQ(TextHeader(), 0);
    const auto lines = TakeLines();
    ASSERT_EQ(lines.size(), c.lines) << c.start;
    if (c.lines == 1) {
      EXPECT_EQ(lines[0].substr(0, 14), std::string(14, '-'));
    }
    EXPECT_EQ(ViewState.TreePrefix, "");
    EXPECT_EQ(ViewState.ViewCounter, 2);
    EXPECT_EQ(ViewState.ViewLine, std::max(c.start, 2));
  }
  // With ViewLine set to ViewCountLines, the writers only report how many lines they would write:
  // 2 for the header, and 3 for the footer without statistics (rule, totals, rule).
  ViewState.ViewLine = ViewCountLines;
  EXPECT_EQ(TextHeader(), 2);
  RunSettings.ShowStats = false;
  EXPECT_EQ(TextFooter(0), 3);
  EXPECT_TRUE(TakeLines().empty());
}

// A tree deep in places and wide in others, so that stretches end inside subtrees.
class TextProtocolTest : public TextReportTest {
 protected:
  // Each of the 3 top folders holds a chain of 4 nested folders, and each of those also holds one
  // leaf, so every top subtree has 9 entries. The second top folder gets one more child. Names run
  // d1, d2, ... in the order they are added. FillSubs runs once, after the tree is complete.
  void BuildProtocolTree() {
    auto& st = ScanTotals;
    st.Root.Name = "/r";
    st.CurrentPath = "/r";
    int n = 0;
    auto next = [&]() { return "d" + std::to_string(++n); };
    for (int i = 0; i < 3; ++i) {
      TDirEntry& top = Add(st.Root, next(), i, 4096 * i, 512);
      TDirEntry* deep = &top;
      for (int d = 0; d < 4; ++d) {
        TDirEntry& mid = Add(*deep, next(), 1, 4096, 100);
        Add(mid, next(), 2, 8192);
        deep = &mid;
      }
      if (i == 1) Add(top, next());
    }
    FillSubs(st.Root);
  }
};

TEST_F(TextProtocolTest, EveryStretchMatchesTheSinglePass) {
  BuildProtocolTree();
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    // Variant 0 is the default footer, variant 1 drops the statistics, and variant 2 adds the
    // largest-files list and cached excludes.
    RunSettings.ShowStats = variant != 1;
    // The list of the largest files is part of the footer.
    RunSettings.LargestFiles = variant == 2 ? 4 : 0;
    RunSettings.ExcludeCaches = variant == 2;
    ScanTotals.LargestFiles = {{3, "/r/a"}, {2, "/r/b"}, {1, "/r/c"}};
    const auto all = SinglePass();
    const int32_t total = static_cast<int32_t>(all.size());
    ASSERT_GT(total, 30);
    // first runs up to total, so a window that starts after the end is tried. budget runs to total
    // + 1, so it can outlast the report.
    for (int32_t first = 0; first <= total; ++first) {
      for (int32_t budget = 1; budget <= total + 1; ++budget) {
        ViewState.ViewLine = first;
        ViewState.ViewBudget = budget;
        TextHeader();
        TextBody(ScanTotals.Root);
        EXPECT_EQ(ViewState.TreePrefix, "") << first << "+" << budget;
        TextFooter(total);
        const auto lines = TakeLines();
        // The header always writes both of its lines; rows follow only while budget is left.
        int32_t expected = std::min(budget, total - first);
        // A window that starts inside the header still gets the rest of the header in full. For
        // example, first 0 with budget 1 gives 2 lines, not 1.
        if (first < 2 && budget <= 2 - first) expected = 2 - first;
        ASSERT_EQ(static_cast<int32_t>(lines.size()), expected) << first << "+" << budget;
        for (int32_t i = 0; i < expected; ++i)
          ASSERT_EQ(lines[i], all[first + i]) << first << "+" << budget;
        // The viewer finds the next line to show from the budget spent.
        EXPECT_EQ(budget - ViewState.ViewBudget, expected) << first << "+" << budget;
      }
    }
  }
}

// Starting the walk inside a subtree with an existing prefix, at any budget, must hand the prefix
// back unchanged.
TEST_F(TextProtocolTest, WalkRestoresAPrefixItWasGiven) {
  BuildProtocolTree();
  for (int32_t budget : {1, 3, 7, 12, 1000}) {
    ViewState.TreePrefix = "|  ";
    ViewState.ViewCounter = 2;
    ViewState.ViewLine = 2;
    ViewState.ViewBudget = budget;
    TextBody(ScanTotals.Root);
    EXPECT_EQ(ViewState.TreePrefix, "|  ") << budget;
  }
  // Discards the rows written above so that the counting walk below starts from empty output.
  TakeLines();
  // The counting walk of the viewer visits every entry and writes nothing.
  ViewState.ViewLine = INT32_MAX;
  ViewState.ViewCounter = 0;
  ViewState.ViewBudget = 10;
  TextBody(ScanTotals.Root);
  EXPECT_EQ(ViewState.ViewCounter, 1 + 3 * 9 + 1);
  EXPECT_TRUE(TakeLines().empty());
}

}  // namespace
}  // namespace volumar
