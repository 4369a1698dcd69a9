// How the program ends: the status and the closing lines on the error handle after a report
// that is incomplete or could not be written.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "app/errortrap.h"
#include "settings/program_exit.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/platform_text.h"
#include "scan/scanner.h"

namespace volumar {
namespace {

using platform::TWriteOutcome;
using testing::ProcessStateTest;

const std::string NL(platform::LineEnd);

class ExitStatusTest : public ProcessStateTest {
 protected:
  // The report as the driver leaves it to the exit path: written, then the output lost on
  // the way out (or not), with the status the run gave.
  int EndRun(TWriteOutcome how, int status) {
    console.Terminal = false;
    InitConsole();
    console.OutOutcome = how;
    OutWriteLine("a report");
    ExitStatus = status;
    return RunExitPath();
  }
};

TEST_F(ExitStatusTest, ALostReportEndsWithTwoAndOnlyAFailureIsReported) {
  const struct {
    TWriteOutcome How;
    int Status;
    int Ends;
    std::string Err;
  } cases[] = {
      {TWriteOutcome::woWritten, esOk, esOk, ""},
      {TWriteOutcome::woFailed, esOk, esIncomplete,
       "Report could not be written: No space left on device" + NL},
      // A reader that closed the pipe early ends the program without a word.
      {TWriteOutcome::woReaderGone, esOk, esIncomplete, ""},
      // An error's own status is the more telling one.
      {TWriteOutcome::woFailed, esError, esError,
       "Report could not be written: No space left on device" + NL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.How));
    ResetConsoleState();
    console.Err.clear();
    console.Restores = 0;
    EXPECT_EQ(EndRun(c.How, c.Status), c.Ends);
    EXPECT_EQ(console.Err, c.Err);
    EXPECT_EQ(console.Restores, 1);
  }
}

TEST_F(ExitStatusTest, AnUncaughtErrorThatCannotBeWrittenStillEndsWithOne) {
  console.Terminal = true;
  InitConsole();
  console.OutOutcome = TWriteOutcome::woFailed;
  EXPECT_NO_THROW(ReportUncaughtError("EError", "volumar", "broken"));
  EXPECT_EQ(RunExitPath(), esError);
  // POSIX writes the error's report to standard error, which the lost output does not touch.
  EXPECT_EQ(console.Err, platform::TrapReportsToErrorStream
                             ? "Exception EError in volumar:" + NL + "broken." + NL
                             : "Report could not be written: No space left on device" + NL);
}

TEST_F(ExitStatusTest, UnreadFoldersGiveOneClosingLineAndStatusTwo) {
  EXPECT_EQ(UnreadFoldersText(1), "1 folder could not be read; the figures leave it out.");
  EXPECT_EQ(UnreadFoldersText(3), "3 folders could not be read; the figures leave them out.");
  const struct {
    int64_t Unread;
    int Status;
    int Ends;
    std::string Err;
  } cases[] = {
      {0, esOk, esOk, ""},
      {2, esOk, esIncomplete, "2 folders could not be read; the figures leave them out." + NL},
      // No report was made at all: its own status stands, without the line.
      {2, esIncomplete, esIncomplete, ""},
  };
  for (const auto& c : cases) {
    console.Err.clear();
    ScanTotals.UnreadFolders = c.Unread;
    ExitStatus = c.Status;
    NoteUnreadFolders();
    EXPECT_EQ(ExitStatus, c.Ends) << c.Unread;
    EXPECT_EQ(console.Err, c.Err);
  }
}

}  // namespace
}  // namespace volumar
