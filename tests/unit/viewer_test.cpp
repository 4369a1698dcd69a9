// The report viewer: the single pass, the interactive loop with its keys, and the page
// arithmetic, driven over a producer whose lines are their own ordinals.
#include "report/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/errortrap.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/launcher.h"
#include "report/text_report.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using platform::ScanDown;
using platform::ScanEnd;
using platform::ScanF1;
using platform::ScanHome;
using platform::ScanPgDn;
using platform::ScanPgUp;
using platform::ScanUp;

constexpr int32_t FakeHeaderLines = 2;
constexpr int32_t FakeFooterLines = 3;

void EmitLine(int32_t ordinal) {
  OutWriteLine("L" + std::to_string(ordinal));
}

// A producer of the report "L0", "L1", ... over the root and its children, following the
// line protocol as the report producers do.
int32_t FakeHeader() {
  auto& vs = ViewState;
  if (vs.ViewLine == ViewCountLines) return FakeHeaderLines;
  while (vs.ViewLine >= 0 && vs.ViewLine < FakeHeaderLines) {
    EmitLine(vs.ViewLine++);
    --vs.ViewBudget;
  }
  vs.ViewCounter = FakeHeaderLines;
  return 0;
}

void FakeBody(TDirEntry& root) {
  auto& vs = ViewState;
  TDirEntry* e = &root;
  while (e != nullptr) {
    if (vs.ViewCounter == vs.ViewLine) {
      EmitLine(vs.ViewLine++);
      --vs.ViewBudget;
    }
    ++vs.ViewCounter;
    if (vs.ViewBudget <= 0) return;
    e = e == &root ? root.FirstChild : e->Next;
  }
}

int32_t FakeFooter(int32_t total) {
  auto& vs = ViewState;
  if (vs.ViewLine == ViewCountLines) return FakeFooterLines;
  const int32_t first = total - FakeFooterLines;
  for (int32_t k = vs.ViewLine - first; k >= 0 && k < FakeFooterLines && vs.ViewBudget > 0; ++k) {
    EmitLine(first + k);
    --vs.ViewBudget;
  }
  return 0;
}

constexpr TReportProducer FakeProducer{FakeHeader, FakeBody, FakeFooter};

class ViewerTest : public testing::ProcessStateTest {
 protected:
  testing::RecordingLauncher launcher;
  int32_t total = 0;

  void SetUp() override {
    ProcessStateTest::SetUp();
    platform::SetLauncher(&launcher);
    console.Rows = 11;  // ScreenRows 10
    InitConsole();
  }
  void TearDown() override {
    platform::SetLauncher(nullptr);
    ProcessStateTest::TearDown();
  }

  // A report of header, the root with entries - 1 children, and footer.
  void MakeReport(int entries) {
    ScanTotals.Root.Name = "root";
    for (int i = 1; i < entries; ++i) NewEntry("e", ScanTotals.Root.FirstChild);
    total = FakeHeaderLines + entries + FakeFooterLines;
  }

  // What each screen showed, one text per key read and one for what came after the last:
  // "CLS" when the screen was cleared, the ranges of lines drawn, and the status percentage.
  std::vector<std::string> Screens() {
    OutFlush();
    std::vector<std::string> screens;
    size_t from = 0;
    for (size_t i = 0; i <= console.OutSizeAtKey.size(); ++i) {
      const size_t to =
          i < console.OutSizeAtKey.size() ? console.OutSizeAtKey[i] : console.Out.size();
      screens.push_back(
          Describe(console.Out.substr(from, to - from), i > 0, i < console.OutSizeAtKey.size()));
      from = to;
    }
    return screens;
  }

 private:
  static std::string Describe(std::string text, bool erased, bool status) {
    const std::string erase = std::string(78, '\b') + std::string(78, ' ') + std::string(78, '\b');
    std::string out;
    if (erased && text.compare(0, 5, "<CLS>") == 0) {
      out = "CLS! ";  // cleared at once: a changed screen has no old status line to erase
      text.erase(0, 5);
    } else if (erased) {
      if (text.compare(0, erase.size(), erase) != 0) return "status line not erased: " + text;
      text.erase(0, erase.size());
    }
    if (text.compare(0, 5, "<CLS>") == 0) {
      out = "CLS ";
      text.erase(0, 5);
    }
    std::string statusLine;
    if (status) {
      if (text.size() < 78) return "no status line: " + text;
      statusLine = text.substr(text.size() - 78);
      text.resize(text.size() - 78);
    }
    // Line ordinals, written as ranges: "0-7", or "17" for one line.
    int first = -1, last = -1;
    auto range = [&] {
      out += std::to_string(first);
      if (last != first) out += "-" + std::to_string(last);
      out += " ";
    };
    const std::string end(platform::LineEnd);
    for (size_t pos = 0; pos < text.size();) {
      const size_t stop = text.find(end, pos);
      if (text[pos] != 'L' || stop == std::string::npos) return out + "unexpected: " + text;
      const int n = std::stoi(text.substr(pos + 1, stop - pos - 1));
      if (first >= 0 && n != last + 1) {
        range();
        first = -1;
      }
      if (first < 0) first = n;
      last = n;
      pos = stop + end.size();
    }
    if (first >= 0) range();
    if (status) {
      if (statusLine.substr(3) != StatusTemplate.substr(3)) return out + "bad status " + statusLine;
      out += statusLine.substr(0, 4);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

TEST_F(ViewerTest, PagingOffWritesEveryLineOnce) {
  MakeReport(25);
  ConsoleState.PagingEnabled = false;
  ViewReport(FakeProducer);
  EXPECT_EQ(Screens(), std::vector<std::string>{"0-29"});
  EXPECT_EQ(console.Clears, 0);
  EXPECT_EQ(console.KeysRead, 0);
}

TEST_F(ViewerTest, PageKeysMoveThroughTheReport) {
  MakeReport(25);  // 30 lines on a screen of 10 rows
  console.PushChars(" j");
  console.PushScan(ScanUp);
  console.PushChars("K");
  console.PushScan(ScanPgUp);
  console.PushScan(ScanHome);  // at line 10: not past a screen, so nothing
  console.PushScan(ScanPgDn);
  console.PushScan(ScanDown);
  console.PushScan(ScanEnd);
  console.PushChars("J");  // every line shown: nothing more
  console.PushScan(ScanHome);
  console.PushChars(" ");
  console.PushScan(ScanEnd);
  console.PushChars(" ");
  ViewReport(FakeProducer);
  const std::vector<std::string> expected = {
      "0-7  26%",        // first screen: ScreenRows - 2 lines
      "8-16  56%",       // Space: ScreenRows - 1 more
      "17  60%",         // j: one more
      "CLS 7-16  56%",   // Up: the screen one line higher
      "CLS 6-15  53%",   // K
      "CLS 0-9  33%",    // PgUp: from 16 - 2 x 10 + 1, clamped to 0
      " 33%",            // Home
      "10-18  63%",      // PgDn
      "19  66%",         // Down
      "CLS 20-29 100%",  // End: the last screen
      "100%",            // J
      "CLS 0-9  33%",    // Home: ScreenRows lines from the top
      "10-18  63%",      // Space
      "CLS 20-29 100%",  // End
      "",                // Space with every line shown: back to the caller
  };
  EXPECT_EQ(Screens(), expected);
  EXPECT_TRUE(console.Keys.empty());
}

TEST_F(ViewerTest, ShortReportIsShownWholeAndUpKeysDoNothing) {
  MakeReport(3);  // 8 lines: within the first screen
  console.PushScan(ScanHome);
  console.PushScan(ScanUp);
  console.PushScan(ScanPgUp);
  console.PushChars("x");
  console.PushScan(ScanEnd);
  console.PushScan(ScanPgDn);
  ViewReport(FakeProducer);
  const std::vector<std::string> expected = {
      "0-7 100%", "100%", "100%", "100%", "100%", "CLS 0-7 100%", "",
  };
  EXPECT_EQ(Screens(), expected);
}

TEST_F(ViewerTest, SettingKeysRedrawTheScreenAndStaySwitched) {
  MakeReport(25);
  console.PushChars(" fdstwA\x0c");
  console.PushScan(ScanF1);
  console.PushChars("a");
  console.PushScan(ScanEnd);
  console.PushChars(" ");
  ViewReport(FakeProducer);
  const std::vector<std::string> expected = {
      "0-7  26%",      "8-16  56%",      "CLS 7-16  56%",
      "CLS 7-16  56%", "CLS 7-16  56%",  "CLS 7-16  56%",
      "CLS 7-16  56%", "CLS 7-16  56%",  "CLS 7-16  56%",  // Ctrl+L
      " 56%",                                              // F1
      "CLS 7-16  56%", "CLS 20-29 100%", "",
  };
  EXPECT_EQ(Screens(), expected);
  EXPECT_EQ(launcher.Opened.size(), 1u);
  const auto& rs = RunSettings;
  EXPECT_FALSE(rs.ShowFiles);
  EXPECT_FALSE(rs.WasteAsPercent);
  EXPECT_FALSE(rs.ShowSubs);
  EXPECT_FALSE(rs.ShowTotals);
  EXPECT_FALSE(rs.ShowWaste);
  // A twice: back to the characters in use.
  EXPECT_EQ(rs.TreeChars, GraphicTreeChars);
}

// Each setting key against what it changes on the screen, over the text report: the header
// and a row of the screen the key redraws.
class ViewerKeyTest : public testing::ReportTreeTest {
 protected:
  void SetUp() override {
    ReportTreeTest::SetUp();
    console.Terminal = true;  // 25 rows: the whole report fits the first screen
    InitConsole();
    BuildExampleTree("C:\\DATA", "c:\\DATA", " [DATA] NTFS");
  }

  // The lines the key drew, up to the next status line.
  std::vector<std::string> Redrawn(char key) {
    RunSettings.TreeChars = PlainTreeChars;
    console.PushChars(std::string(1, key));
    ViewReport(TextProducer);  // then the input fails: the rest, and back
    OutFlush();
    if (console.OutSizeAtKey.size() < 2) return {"no second status line"};
    std::string screen = console.Out.substr(
        console.OutSizeAtKey[0], console.OutSizeAtKey[1] - console.OutSizeAtKey[0]);
    const size_t start = screen.find("<CLS>");
    if (start == std::string::npos) return {"not cleared: " + screen};
    std::vector<std::string> lines;
    const std::string end(platform::LineEnd);
    for (size_t pos = start + 5, stop; (stop = screen.find(end, pos)) != std::string::npos;
         pos = stop + end.size())
      lines.push_back(screen.substr(pos, stop - pos));
    return lines;
  }

  static constexpr TReportProducer TextProducer{TextHeader, TextBody, TextFooter};
};

TEST_F(ViewerKeyTest, EachSettingKeySwitchesTheColumnItNames) {
  const std::string graphicDocs = std::string(GraphicTreeChars.Ch[1]) +
                                  std::string(GraphicTreeChars.Ch[2]) +
                                  std::string(GraphicTreeChars.Ch[2]) + "Docs   [1.0 MB]";
  const struct {
    char key;
    std::string header, docsRow;
  } cases[] = {
      {'\x0c',  // Ctrl+L: the same screen again
       "Total + subs    Wstd   Files  Folder name   [Without subfolders]",
       "        1.0 MB    0%       5  |--Docs   [1.0 MB]"},
      {'f', "Total + subs    Wstd  Folder name   [Without subfolders]",
       "        1.0 MB    0%  |--Docs   [1.0 MB]"},
      {'d', "Total + subs      Wasted space   Files  Folder name   [Without subfolders]",
       "        1.0 MB            2 KB       5  |--Docs   [1.0 MB]"},
      {'s', "Total + subs    Wstd   Files  Folder name  ",
       "        1.0 MB    0%       5  |--Docs  "},
      {'t', "Wstd   Files  Folder name   [Without subfolders]",
       "  0%       5  |--Docs   [1.0 MB]"},
      {'w', "Total + subs     Files  Folder name   [Without subfolders]",
       "        1.0 MB       5  |--Docs   [1.0 MB]"},
      {'a', "Total + subs    Wstd   Files  Folder name   [Without subfolders]",
       "        1.0 MB    0%       5  " + graphicDocs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    ResetRunSettings();
    ResetViewState();
    console.Out.clear();
    console.OutSizeAtKey.clear();
    const auto lines = Redrawn(c.key);
    ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], c.header);
    EXPECT_EQ(lines[3], c.docsRow);
  }
}

TEST_F(ViewerTest, TreeCharacterKeySwitchesBetweenTheTwoSets) {
  MakeReport(3);
  RunSettings.TreeChars = PlainTreeChars;
  console.PushChars("a ");
  ViewReport(FakeProducer);
  EXPECT_EQ(RunSettings.TreeChars, GraphicTreeChars);
}

TEST_F(ViewerTest, QuitKeysEndTheProgramWithStatusZero) {
  for (uint8_t key : {uint8_t{3}, uint8_t{27}, uint8_t{'q'}, uint8_t{'Q'}}) {
    ResetScanTotals();
    ResetViewState();
    console.Out.clear();
    console.OutSizeAtKey.clear();
    MakeReport(25);
    console.Keys.clear();
    console.Keys.push_back({key, 0});
    try {
      ViewReport(FakeProducer);
      ADD_FAILURE() << "key " << int{key} << " did not end the program";
    } catch (const TProgramExit& e) {
      EXPECT_EQ(e.Status, 0);
    }
    // The rest of the report is not written.
    EXPECT_EQ(Screens(), (std::vector<std::string>{"0-7  26%", ""})) << int{key};
  }
}

TEST_F(ViewerTest, FailedKeyReadWritesTheRestWithoutStatusAndReturns) {
  MakeReport(25);
  console.PushChars(" ");
  // Then the input is gone: every read fails.
  ViewReport(FakeProducer);
  EXPECT_EQ(Screens(), (std::vector<std::string>{"0-7  26%", "8-16  56%", "17-29"}));
  EXPECT_EQ(console.KeysRead, 2);
}

TEST_F(ViewerTest, FailedReadWithEveryLineShownWritesNothingMore) {
  MakeReport(3);
  ViewReport(FakeProducer);
  EXPECT_EQ(Screens(), (std::vector<std::string>{"0-7 100%", ""}));
}

TEST_F(ViewerTest, ScreenChangeMeasuresAgainAndRedrawsAtTheNewSize) {
  MakeReport(25);
  console.PushChars(" ");
  console.PushScan(platform::ScanScreenChanged);
  console.PushChars(" ");
  console.Rows = 7;  // measured again only on the change: ScreenRows 6
  ViewReport(FakeProducer);
  const std::vector<std::string> expected = {
      "0-7  26%",        "8-16  56%",
      "CLS! 7-12  43%",  // the same first line at the top of the smaller screen
      "13-17  60%",      // Space: ScreenRows - 1 more
      "18-29",           // no more keys: the rest at once
  };
  EXPECT_EQ(Screens(), expected);
  EXPECT_EQ(ConsoleState.ScreenRows, 6);
}

// A message written whole takes rows of the screen: the first line shown is that many lines
// further on, and a resize keeps it at the top.
TEST_F(ViewerTest, MessageRowsCountTowardsTheFirstLineShown) {
  MakeReport(25);
  SetHelpAction([] { WriteMessageLine(std::string(250, 'm')); });  // 4 rows of 80 columns
  console.PushChars(" ");
  console.PushScan(ScanF1);
  console.PushScan(platform::ScanScreenChanged);
  console.Rows = 7;
  ViewReport(FakeProducer);
  SetHelpAction(nullptr);
  const std::vector<std::string> screens = Screens();
  ASSERT_EQ(screens.size(), 5u);
  EXPECT_EQ(screens[1], "8-16  56%");
  EXPECT_NE(screens[2].find(std::string(250, 'm')), std::string::npos) << screens[2];
  // Lines 7 to 10 went up off the screen of 10 rows under the message's 4.
  EXPECT_EQ(screens[3], "CLS! 11-16  56%");
}

TEST_F(ViewerTest, ReportAndStatusLinesAreCutToTheScreenWidth) {
  console.Cols = 12;
  InitConsole();
  ScanTotals.Root.Name = "root";
  const TReportProducer wide{[] { return ViewState.ViewLine == ViewCountLines ? 0 : 0; },
                             [](TDirEntry&) {
                               auto& vs = ViewState;
                               if (vs.ViewLine == ViewCountRows) {
                                 vs.ViewCounter = 1;
                                 return;
                               }
                               if (vs.ViewLine == 0 && vs.ViewBudget > 0) {
                                 OutWriteLine("\u6f22\u5b57 abcdefghijklmnop");
                                 ++vs.ViewLine;
                                 --vs.ViewBudget;
                               }
                             },
                             [](int32_t) { return 0; }};
  console.PushChars(" ");
  ViewReport(wide);
  OutFlush();
  // 11 columns, the last one free: the two wide characters take two columns each.
  EXPECT_EQ(console.Out.substr(0, console.Out.find(platform::LineEnd)), "\u6f22\u5b57 abcdef");
  EXPECT_NE(console.Out.find("100% Up,Dow\b"), std::string::npos) << console.Out;
  // Lines after the viewer are not cut.
  OutWriteLine("abcdefghijklmnop");
  OutFlush();
  EXPECT_NE(console.Out.find("abcdefghijklmnop"), std::string::npos);
}

TEST_F(ViewerTest, TinyScreenStillMovesForward) {
  console.Rows = 2;  // ScreenRows 1: a page of ScreenRows - 1 would hold no line
  InitConsole();
  MakeReport(6);  // 11 lines, the last 3 in the footer
  console.PushChars("         ");
  ViewReport(FakeProducer);
  const std::vector<std::string> expected = {
      "0-2  27%", "3  36%", "4  45%", "5  54%",  "6  63%",
      "7  72%",   "8  81%", "9  90%", "10 100%", "",
  };
  EXPECT_EQ(Screens(), expected);
}

}  // namespace
}  // namespace volumar
