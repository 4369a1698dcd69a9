// The tab and comma reports on in-memory trees: captions, rows, the path walk and the
// line-by-ordinal contract.
#include "report/delimited_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/platform_text.h"
#include "report/viewer.h"
#include "scan/scanner.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;
using testing::ReportTreeTest;

const std::string NL(platform::LineEnd);

// A path written with '/' in the platform's own separators.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = platform::NativeSeparator;
  return path;
}

// Pairs a name for failure messages with the header, body and footer callbacks the viewer drives.
struct TFormat {
  const char* name;
  TReportProducer producer;
};
const TFormat Comma{"comma", {CommaHeader, CommaBody, CommaFooter}};
const TFormat Tab{"tab", {TabHeader, TabBody, TabFooter}};

class DelimitedReportTest : public ReportTreeTest {
 protected:
  void SetUp() override {
    ReportTreeTest::SetUp();
    // A fresh root named and rooted at '/data/', so rows print paths under it.
    ScanTotals.Root = TDirEntry{};
    ScanTotals.Root.Name = "/data/";
    ScanTotals.RootPath = "/data/";
  }
  void TearDown() override {
    // Clears the root path SetUp gave, so it does not reach later tests.
    ScanTotals.RootPath.clear();
    ReportTreeTest::TearDown();
  }

  // The whole report, as the viewer writes it with paging off.
  std::string Whole(const TReportProducer& p) {
    // Paging off, so ViewReport writes every line without stopping at a prompt.
    ConsoleState.PagingEnabled = false;
    ViewReport(p);
    return TakeOut();
  }
};

TEST_F(DelimitedReportTest, CaptionsFollowWasteAndFilesFlags) {
  const struct {
    bool waste, files;
    const char* comma;
    const char* tab;
  } cases[] = {
      {true, true,
       "\"Total with subfolders\",\"Wasted space\",\"Without subfolders\",\"Files\",\"Folder "
       "name\"",
       "\"Total with subfolders\"\t\"Wasted space\"\t\"Without subfolders\"\t\"Files\"\t\"Folder "
       "name\""},
      {false, true, "\"Total with subfolders\",\"Without subfolders\",\"Files\",\"Folder name\"",
       "\"Total with subfolders\"\t\"Without subfolders\"\t\"Files\"\t\"Folder name\""},
      {true, false,
       "\"Total with subfolders\",\"Wasted space\",\"Without subfolders\",\"Folder name\"",
       "\"Total with subfolders\"\t\"Wasted space\"\t\"Without subfolders\"\t\"Folder name\""},
  };
  for (const auto& c : cases) {
    RunSettings.ShowWaste = c.waste;
    RunSettings.ShowFiles = c.files;
    for (const auto* f : {&Comma, &Tab}) {
      const std::string caption = f == &Comma ? c.comma : c.tab;
      // A tab row right-aligns each size in 14 columns (13 spaces before a lone 0), while a comma
      // row writes the bare figure; the files count is padded in neither.
      const std::string row = f == &Comma ? "0" : std::string(13, ' ') + "0";
      // The root's own row, for a root with nothing in it.
      std::string rootRow = row;
      const std::string sep = f == &Comma ? "," : "\t";
      if (c.waste) rootRow += sep + row;
      rootRow += sep + row;
      if (c.files) rootRow += sep + "0";
      rootRow += sep + "\"/data/\"";
      // Caption, a blank line, then the root's row: the header takes two lines.
      EXPECT_EQ(Whole(f->producer), caption + NL + NL + rootRow + NL) << f->name;
    }
  }
}

TEST_F(DelimitedReportTest, NoHeaderStillCountsTwoOrdinals) {
  RunSettings.ShowHeader = false;
  Add(ScanTotals.Root, "a");
  for (const auto* f : {&Comma, &Tab}) {
    // With ViewLine at ViewCountLines the callbacks only count: the header still claims two
    // ordinals without a caption, and the footer claims none.
    ViewState.ViewLine = ViewCountLines;
    EXPECT_EQ(f->producer.Header(), 2);
    EXPECT_EQ(f->producer.Footer(0), 0);
    ViewState.ViewLine = 0;
    ViewState.ViewBudget = 10;
    // Writing from ordinal 0, the header takes its two ordinals from ViewLine and from the budget
    // of 10 and counts them, yet writes nothing.
    f->producer.Header();
    EXPECT_EQ(ViewState.ViewLine, 2);
    EXPECT_EQ(ViewState.ViewBudget, 8);
    EXPECT_EQ(ViewState.ViewCounter, 2);
    EXPECT_EQ(TakeOut(), "");
    std::string out = Whole(f->producer);
    // The output thus begins right at the root's row.
    EXPECT_EQ(out.substr(0, out.find(NL)),
              f == &Comma ? "0,0,0,0,\"/data/\""
                          : std::string(13, ' ') + "0\t" + std::string(13, ' ') + "0\t" +
                                std::string(13, ' ') + "0\t0\t\"/data/\"")
        << f->name;
  }
}

TEST_F(DelimitedReportTest, RowsHoldPlainFiguresAndTheFullPath) {
  TDirEntry& sub = Add(ScanTotals.Root, "sub");
  sub.Local = 4096;
  // Subs is chosen so the total is 4096 + 1230471 = 1234567.
  sub.Subs = 1234567 - 4096;
  sub.Waste = 8192;
  sub.Files = 3;
  ScanTotals.RootPath = "/data/";
  CommaRow(sub);
  EXPECT_EQ(TakeOut(), "1234567,8192,4096,3,\"/data/sub\"" + NL);
  TabRow(sub);
  // 1234567 has seven digits, so seven spaces pad it to 14.
  EXPECT_EQ(TakeOut(), "       1234567\t          8192\t          4096\t3\t\"/data/sub\"" + NL);

  // Figures wider than the column are written whole and push the later columns right.
  TDirEntry& big = Add(ScanTotals.Root, "big");
  big.Local = 123456789012345678;
  // The total is 123456789012345678 + 1, eighteen digits, more than the 14-column field holds.
  big.Subs = 1;
  big.Waste = 99999999999999;
  big.Files = 2147483647;
  TabRow(big);
  EXPECT_EQ(
      TakeOut(),
      "123456789012345679\t99999999999999\t123456789012345678\t2147483647\t\"/data/big\"" + NL);
  CommaRow(big);
  EXPECT_EQ(TakeOut(),
            "123456789012345679,99999999999999,123456789012345678,2147483647,"
            "\"/data/big\"" +
                NL);
}

// The largest files follow the folders' rows as rows of their own, first field File.
TEST_F(DelimitedReportTest, LargestFilesAreRowsOfTheirOwnAfterTheFolders) {
  Add(ScanTotals.Root, "sub");
  RunSettings.LargestFiles = 5;
  // A quote inside a file name is doubled, as in folder names; a size of 0 still makes a row.
  ScanTotals.LargestFiles = {{1234567, "/data/sub/a \"b\".iso"}, {0, "/data/empty"}};
  EXPECT_EQ(Whole(Comma.producer),
            "\"Total with subfolders\",\"Wasted space\",\"Without subfolders\",\"Files\","
            "\"Folder name\"" + NL + NL + "0,0,0,0,\"/data/\"" + NL + "0,0,0,0,\"/data/sub\"" +
                NL + "File,1234567,\"/data/sub/a \"\"b\"\".iso\"" + NL + "File,0,\"/data/empty\"" +
                NL);
  RunSettings.ShowHeader = false;
  const std::string tab = Whole(Tab.producer);
  // The tab form pads the file size to 14 columns as it does folder sizes.
  EXPECT_TRUE(tab.ends_with("\"/data/sub\"" + NL + "File\t       1234567\t\"/data/sub/a \"\"b\"\".iso\"" +
                            NL + "File\t             0\t\"/data/empty\"" + NL))
      << tab;
}

TEST_F(DelimitedReportTest, WalkBuildsEachPathAndRestoresTheRootPath) {
  auto& root = ScanTotals.Root;
  TDirEntry& a = Add(root, "a");
  // A name ending in ' ...' is written as it stands.
  TDirEntry& b = Add(a, "b ...");
  Add(b, "c");
  Add(a, "d");
  Add(root, "e");
  RunSettings.ShowWaste = RunSettings.ShowFiles = false;
  RunSettings.ShowHeader = false;
  // Rows go parent before children; the first level is appended straight onto '/data/', which
  // already ends in a separator, and deeper levels join with the native separator.
  EXPECT_EQ(Whole(Comma.producer),
            "0,0,\"/data/\"" + NL + "0,0,\"/data/a\"" + NL + "0,0,\"/data/a" + Native("/b ...") +
                "\"" + NL + "0,0,\"/data/a" + Native("/b .../c") + "\"" + NL + "0,0,\"/data/a" +
                Native("/d") + "\"" + NL + "0,0,\"/data/e\"" + NL);
  EXPECT_EQ(ScanTotals.RootPath, "/data/");

  // A stretch that ends deep in the tree leaves the root path as it found it.
  for (int32_t first = 2; first <= 8; ++first) {
    for (int32_t budget = 1; budget <= 3; ++budget) {
      ViewState.ViewLine = first;
      ViewState.ViewBudget = budget;
      // The header runs first so it takes its two ordinals before the body's rows are counted
      // against the stretch.
      CommaHeader();
      CommaBody(root);
      const std::string out = TakeOut();
      const int32_t rows = std::max(0, std::min(budget, 8 - first));
      // Counting '\n' holds for either line end the platform uses.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), rows) << first << " " << budget;
      // Even when the stretch stops inside a's subtree, the walk's additions to RootPath are
      // undone.
      EXPECT_EQ(ScanTotals.RootPath, "/data/");
    }
  }
}

TEST_F(DelimitedReportTest, QuotesAreDoubledAndLineEndsKeptInsideTheField) {
  TDirEntry& odd = Add(ScanTotals.Root, "x,\"y\"\nz\t\x1b");
  // A quote in the root path is doubled the same way.
  ScanTotals.RootPath = "/da\"ta/";
  CommaRow(odd);
  // Off a terminal, the newline, tab and escape in the name stay inside the quoted field
  // unchanged.
  EXPECT_EQ(TakeOut(), "0,0,0,0,\"/da\"\"ta/x,\"\"y\"\"\nz\t\x1b\"" + NL);
  CommaRow(ScanTotals.Root);
  EXPECT_EQ(TakeOut(), "0,0,0,0,\"/da\"\"ta/\"" + NL);
}

TEST_F(DelimitedReportTest, OnATerminalControlCharactersInNamesAreShownAsQuestionMarks) {
  console.Terminal = true;
  InitConsole();
  // On a terminal the escape and the newline become '?', while the quote is still doubled.
  TDirEntry& odd = Add(ScanTotals.Root, "a\x1b[2Jb\nc\"");
  TabRow(odd);
  EXPECT_EQ(console.Out, std::string(13, ' ') + "0\t" + std::string(13, ' ') + "0\t" +
                             std::string(13, ' ') + "0\t0\t\"/data/a?[2Jb?c\"\"\"" + NL);
}

}  // namespace
}  // namespace volumar
