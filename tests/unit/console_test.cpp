// The console layer and the paged line writer, driven through the fake console.
#include "console/console.h"

#include <gtest/gtest.h>

#include "app/errortrap.h"
#include "app/launch.h"
#include "fakes.h"
#include "platform/launcher.h"
#include "platform/platform_text.h"

namespace volumar {
namespace {

using platform::ScanEnd;
using platform::ScanF1;
using testing::ProcessStateTest;
using testing::RecordingLauncher;

// Backs over 74 columns, blanks them and backs over them again; every expected output puts this
// right after a pager prompt.
const std::string Erase = std::string(74, '\b') + std::string(74, ' ') + std::string(74, '\b');

class ConsoleInitTest : public ProcessStateTest {};

// A 50-row terminal gives ScreenRows 49, the index of the last row, while ScreenCols is the full
// width.
TEST_F(ConsoleInitTest, TerminalSizeGivesLastRowIndexAndWidth) {
  console.Rows = 50;
  console.Cols = 120;
  InitConsole();
  EXPECT_FALSE(ConsoleState.OutputRedirected);
  EXPECT_EQ(ConsoleState.ScreenRows, 49);
  EXPECT_EQ(ConsoleState.ScreenCols, 120);
}

// Once output is not a terminal, the fake's 50 rows are ignored and the classic 25 by 80 measure
// is used.
TEST_F(ConsoleInitTest, RedirectedOutputMeasuresAsClassicConsole) {
  console.Terminal = false;
  console.Rows = 50;
  InitConsole();
  EXPECT_TRUE(ConsoleState.OutputRedirected);
  EXPECT_EQ(ConsoleState.ScreenRows, 24);
  EXPECT_EQ(ConsoleState.ScreenCols, 80);
}

// MissingHandle's number picks which handle's line is written; ConsoleInit then ends the program
// through TProgramExit with status 0 instead of returning.
TEST_F(ConsoleInitTest, MissingHandleWritesItsLineAndEndsWithZero) {
  const struct {
    int missing;
    const char* line;
  } cases[] = {{1, "Cannot get console output handle."},
               {2, "Cannot get console error handle."},
               {3, "Cannot get console input handle."}};
  for (const auto& c : cases) {
    // Cleared per case so only that case's line is compared.
    console.Out.clear();
    console.Missing = c.missing;
    try {
      ConsoleInit();
      FAIL() << "no exit for handle " << c.missing;
    } catch (const TProgramExit& e) {
      EXPECT_EQ(e.Status, 0);
    }
    EXPECT_EQ(console.Out, c.line + std::string(platform::LineEnd));
  }
}

// The error handle's two writers and the notices, with each stream a terminal or not.
TEST_F(ConsoleInitTest, ProgressOnlyOnATerminalMessagesAlwaysNoticesOutOfARedirectedReport) {
  const std::string NL(platform::LineEnd);
  // Progress reaches Err only when Err is a terminal, and messages always do; a notice goes to Out
  // on a terminal and otherwise follows the warning on Err.
  const struct {
    bool OutTerminal, ErrTerminal;
    std::string Out, Err;
  } cases[] = {
      {true, true, "notice" + NL, "|\b" + std::string("warning") + NL},
      {true, false, "notice" + NL, "warning" + NL},
      {false, true, "", "|\bwarning" + NL + "notice" + NL},
      {false, false, "", "warning" + NL + "notice" + NL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.OutTerminal << c.ErrTerminal);
    console.Terminal = c.OutTerminal;
    console.ErrTerminal = c.ErrTerminal;
    // InitConsole reads the fake's terminal flags, so it must come after they are set.
    InitConsole();
    console.Out.clear();
    console.Err.clear();
    ErrWriteProgress("|\b");
    ErrWriteMessage("warning");
    WriteNotice("notice");
    // Hands over what redirected output buffered before the comparison.
    OutFlush();
    EXPECT_EQ(console.Out, c.Out);
    EXPECT_EQ(console.Err, c.Err);
  }
}

// A failed write ends the writing for good: it throws once, records the system's reason,
// and nothing after it reaches the output or tries to.
TEST_F(ConsoleInitTest, AFailedWriteIsRecordedOnceAndNothingMoreIsWritten) {
  using platform::TWriteOutcome;
  for (bool terminal : {false, true}) {
    for (TWriteOutcome how : {TWriteOutcome::woFailed, TWriteOutcome::woReaderGone}) {
      SCOPED_TRACE(::testing::Message() << terminal << static_cast<int>(how));
      // A lost output stays lost, so each combination starts from a reset console state.
      ResetConsoleState();
      console.Terminal = terminal;
      console.OutOutcome = how;
      console.FailedWrites = 0;
      InitConsole();
      if (!terminal) {
        // The buffered path fails where it hands over its 64 KB, not before.
        OutWriteLine(std::string(1000, 'x'));
        EXPECT_EQ(console.FailedWrites, 0);
        EXPECT_THROW(OutWrite(std::string(64 * 1024, 'y')), TOutputLost);
      } else {
        EXPECT_THROW(OutWrite("row"), TOutputLost);
      }
      // OutputLoss keeps the outcome that ended the writing; the reason text is checked only for
      // woFailed.
      EXPECT_EQ(ConsoleState.OutputLoss, how);
      if (how == TWriteOutcome::woFailed) {
        EXPECT_EQ(ConsoleState.OutputLossReason, "No space left on device");
      }
      // Every later path, the paged WriteLine included, returns quietly.
      EXPECT_NO_THROW(OutWriteLine("more"));
      EXPECT_NO_THROW(WriteLine("more"));
      EXPECT_NO_THROW(OutFlush());
      // Exactly one write reached the fake, and nothing was added to Out.
      EXPECT_EQ(console.FailedWrites, 1);
      EXPECT_EQ(console.Out, "");
    }
  }
  // Puts the fake back to succeeding writes for whatever runs after.
  console.OutOutcome = TWriteOutcome::woWritten;
}

TEST_F(ConsoleInitTest, RedirectedOutputIsBufferedUntilAKeyIsRead) {
  console.Terminal = false;
  InitConsole();
  OutWrite("report ");
  OutWriteLine("line");
  EXPECT_EQ(console.Out, "");  // nothing yet: one write for many pieces
  ReadKey();
  // The fake records Out's size at each key read: the buffered text is handed over before the
  // read, in one piece of 'report line' plus the line end.
  ASSERT_EQ(console.OutSizeAtKey.size(), 1u);
  EXPECT_EQ(console.OutSizeAtKey[0], std::string("report line").size() + platform::LineEnd.size());
}

TEST_F(ConsoleInitTest, CharactersTheCodePageLacksAreNotedOnceOnTheErrorHandle) {
  console.Terminal = false;
  console.ErrTerminal = false;
  InitConsole();
  OutWriteLine("first");
  OutFlush();
  EXPECT_EQ(console.Err, "");
  // From here the fake reports replaced characters after each write, yet the note must appear only
  // once across three flushes.
  console.CharsReplaced = true;  // the code page lacked a character of what follows
  for (const char* line : {"\u0395\u03bb", "\u65e5", "more"}) {
    OutWriteLine(line);
    OutFlush();
  }
  const std::string note =
      "Characters that the code page of the report lacks are written as ?; -utf8 writes the "
      "report in UTF-8.";
  EXPECT_EQ(console.Err, note + std::string(platform::LineEnd));
}

// With the default terminal fake, OutWrite reaches Out at once, with no flush.
TEST_F(ConsoleInitTest, TerminalOutputIsWrittenAtOnce) {
  OutWrite("now");
  EXPECT_EQ(console.Out, "now");
}

// The pager: 25 rows (ScreenRows 24), 80 columns.
class PagerTest : public ProcessStateTest {
 protected:
  // Writes 'line N' for every N from from to to, inclusive, through the paged writer.
  void Lines(int from, int to) {
    for (int i = from; i <= to; ++i) WriteLine("line " + std::to_string(i));
  }
  static std::string Expected(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
      s += "line " + std::to_string(i) + std::string(platform::LineEnd);
    return s;
  }
};

// The first page is 24 lines, each later one 23, as 25-47 and 48-60 show; Space and Enter each let
// a full page through.
TEST_F(PagerTest, PromptBeforeLine25ThenEveryTwentyThreeLines) {
  console.PushChars(" ");
  console.PushChars("\r");
  Lines(1, 60);
  ASSERT_EQ(console.KeysRead, 2);
  std::string prompt(PagerPrompt);
  EXPECT_EQ(console.Out, Expected(1, 24) + prompt + Erase + Expected(25, 47) + prompt + Erase +
                             Expected(48, 60));
  EXPECT_TRUE(ConsoleState.PagingEnabled);
}

// With no key queued, the first read yields End, which turns paging off, so the rest go out
// without another read.
TEST_F(PagerTest, ClosedInputReadsAsEndAndOutputGoesOn) {
  Lines(1, 100);
  EXPECT_EQ(console.KeysRead, 1);
  EXPECT_FALSE(ConsoleState.PagingEnabled);
}

TEST_F(PagerTest, EndTurnsPagingOffForGood) {
  console.PushScan(ScanEnd);
  Lines(1, 200);
  EXPECT_EQ(console.KeysRead, 1);
  EXPECT_FALSE(ConsoleState.PagingEnabled);
}

TEST_F(PagerTest, JAndKAdvanceOneLineEach) {
  console.PushChars("jK");
  console.PushChars(" ");
  Lines(1, 27);
  ASSERT_EQ(console.KeysRead, 3);
  std::string prompt(PagerPrompt);
  EXPECT_EQ(console.Out, Expected(1, 24) + prompt + Erase + Expected(25, 25) + prompt + Erase +
                             Expected(26, 26) + prompt + Erase + Expected(27, 27));
}

// 24 lines fill the first page, so the next WriteLine prompts, reads Esc and exits before its line
// is written or kept pending.
TEST_F(PagerTest, EscEndsTheProgramWithoutWritingTheWaitingLine) {
  console.PushChars("\x1b");
  Lines(1, 24);
  try {
    WriteLine("never shown");
    FAIL() << "Esc did not end the program";
  } catch (const TProgramExit& e) {
    EXPECT_EQ(e.Status, 0);
  }
  OutFlush();
  EXPECT_EQ(console.Out.find("never shown"), std::string::npos);
  EXPECT_TRUE(ConsoleState.PendingLine.empty());
}

TEST_F(PagerTest, F1OpensTheHelpAndThePromptReturnsBeforeTheNextLine) {
  RecordingLauncher launcher;
  platform::SetLauncher(&launcher);
  console.PushScan(ScanF1);
  console.PushChars(" ");
  Lines(1, 26);
  // Cleared right after the writes so nothing later opens anything through this local launcher.
  platform::SetLauncher(nullptr);
  ASSERT_EQ(launcher.Opened.size(), 1u);
  EXPECT_EQ(launcher.Opened[0], HelpManualPath());
  EXPECT_EQ(console.KeysRead, 2);
  std::string prompt(PagerPrompt);
  EXPECT_EQ(console.Out, Expected(1, 24) + prompt + Erase + Expected(25, 25) + prompt + Erase +
                             Expected(26, 26));
}

TEST_F(PagerTest, LineAsWideAsTheScreenTakesTwoRows) {
  const struct {
    std::string line;
    int64_t count;
  } cases[] = {{std::string(79, 'x'), -1},
               {std::string(80, 'x'), 0},
               // Every row a long line wraps onto.
               {std::string(159, 'x'), 0},
               {std::string(300, 'x'), 2},
               // Columns, not bytes: 79 box-drawing characters are 237 bytes but one row.
               {[] {
                  std::string s;
                  for (int i = 0; i < 79; ++i) s += "\u2500";
                  return s;
                }(),
                -1},
               {"", -1}};
  for (const auto& c : cases) {
    // Starting each case at -2 makes the result the row count minus 2: 79 columns take one row, 80
    // take two as a full-width line wraps, 159 two, and 300 four.
    ConsoleState.PageLineCount = -2;
    WriteLine(c.line);
    EXPECT_EQ(ConsoleState.PageLineCount, c.count) << c.line.size();
  }
}

// A 300-row screen gives ScreenRows 299, so the first key is read after 299 lines and the prompt:
// the page length has no cap.
TEST_F(PagerTest, TallScreensStillPauseOnceAScreenful) {
  console.Rows = 300;
  InitConsole();
  console.PushChars(" ");
  Lines(1, 300);
  EXPECT_EQ(console.OutSizeAtKey.at(0), (Expected(1, 299) + std::string(PagerPrompt)).size());
}

}  // namespace
}  // namespace volumar
