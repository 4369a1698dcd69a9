// The error report, the exit path with its hooks, and the top-level handler's lines.
#include "app/errortrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "build_settings.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/platform_text.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;

const std::string NL(platform::LineEnd);

// A fixture over ProcessStateTest whose helpers read the fake console's Out and Err strings, the
// place where every report in these tests ends up.
class ErrorTrapTest : public ProcessStateTest {
 protected:
  // The error trap's reports: standard error on POSIX, the report's standard output on Windows.
  std::string Output() {
    // Redirected output is held in a buffer, so it is flushed before reading; without this a
    // report still in the buffer would read as empty.
    OutFlush();
    return platform::TrapReportsToErrorStream ? console.Err : console.Out;
  }
  void ClearOutput() {
    console.Out.clear();
    console.Err.clear();
  }
  // A run-time error raised as Run raises it, caught where the entry catches it.
  void RaiseRunError(int32_t number) {
    // StopWithRunError leaves by throwing TProgramExit with the number as its status. It is caught
    // here, so each test can run the exit path itself with RunExitPath.
    try {
      StopWithRunError(number);
    } catch (const TProgramExit& e) {
      EXPECT_EQ(e.Status, number);
    }
  }
};

// A name over 30 characters and a version over 10 are cut to those lengths: 40 'n's keep 30, and
// "123456789012" keeps "1234567890". Shorter values are stored as given.
TEST_F(ErrorTrapTest, ErrorInfoIsCutTo30And10Characters) {
  SetErrorInfo(std::string(40, 'n'), "123456789012");
  EXPECT_EQ(ErrorTrapState.ProgramName, std::string(30, 'n'));
  EXPECT_EQ(ErrorTrapState.ProgramVersion, "1234567890");
  // A second call replaces the earlier values rather than keeping the cut ones.
  SetErrorInfo("Volumar", "5.0");
  EXPECT_EQ(ErrorTrapState.ProgramName, "Volumar");
  EXPECT_EQ(ErrorTrapState.ProgramVersion, "5.0");
}

// Each case resets the trap, installs it again and raises the error. The expected text is a
// header, an extra line for some numbers, a blank line, the mail request, the program line, the
// command line and the error number.
TEST_F(ErrorTrapTest, ReportNamesProgramCommandLineAndNumber) {
  const struct {
    int32_t Number;
    const char* Extra;  // the line after the first one
  } cases[] = {{231, ""}, {202, "Stack overflow error"}};
  for (const auto& c : cases) {
    // The reset comes first, so the second case starts without the first case's installed trap or
    // pending error.
    ResetErrorTrap();
    ClearOutput();
    InstallErrorTrap();
    SetErrorInfo("Volumar", "5.0");
    // The arguments are joined by single spaces, and the escape byte in the last one prints as
    // '?', so the line reads "... -tab bad?[2J".
    ErrorCommandLine = {"/opt/volumar/bin/volumar", "My Folder", "-tab", "bad\x1b[2J"};
    RaiseRunError(c.Number);
    // The run error's number becomes the exit status.
    EXPECT_EQ(RunExitPath(), c.Number);
    std::string expected = "*** An error occurred ***" + NL;
    if (*c.Extra) expected += c.Extra + NL;
    expected += NL + "Please email the following information and a description of what you" + NL +
                "were doing to " + SupportMailAddress + NL + NL + "Program: Volumar  Version: 5.0" +
                NL + "Command line: /opt/volumar/bin/volumar My Folder -tab bad?[2J" + NL +
                "Error number " + std::to_string(c.Number) + NL;
    std::string out = Output();
    // The test stops here on a mismatch, so the tail taken below always starts right after the
    // report.
    ASSERT_EQ(out.substr(0, expected.size()), expected) << c.Number;
    if (platform::TrapReportsToErrorStream) {
      EXPECT_EQ(console.Out, "") << "the report is clean";
    }
    // Then the one final line of the pending error, naming its number and its place.
    std::string last = out.substr(expected.size());
    EXPECT_TRUE(last.starts_with("Runtime error " + std::to_string(c.Number) + " at ")) << last;
    EXPECT_NE(last.find("errortrap_test.cpp:"), std::string::npos) << last;
    EXPECT_TRUE(last.ends_with(NL)) << last;
    // The first line end found is the last one, so the tail holds exactly one line.
    EXPECT_EQ(last.find(NL), last.size() - NL.size()) << "one line only";
    EXPECT_TRUE(RunErrorAddress.empty());
  }
}

// ExitProgram(0) leaves the same way but sets no run error, so the exit path returns 0 and writes
// no report.
TEST_F(ErrorTrapTest, NoReportWithoutARunError) {
  InstallErrorTrap();
  SetErrorInfo("Volumar", "5.0");
  try {
    ExitProgram(0);
  } catch (const TProgramExit& e) {
    EXPECT_EQ(e.Status, 0);
  }
  EXPECT_EQ(RunExitPath(), 0);
  EXPECT_EQ(Output(), "");
}

// These are globals because an exit hook is a plain function with no arguments, and the hooks
// below need somewhere to log and restore.
std::vector<std::string> HookLog;
const testing::FakeConsole* HookConsole = nullptr;
TExitHook ReplacedByLastHook = nullptr;

// Tells whether the trap's report is already on its stream, and so whether a hook ran before or
// after the report.
std::string ReportState() {
  const std::string& trap =
      platform::TrapReportsToErrorStream ? HookConsole->Err : HookConsole->Out;
  return trap.find("*** An error occurred ***") != std::string::npos ? " after report" : "";
}
void FirstHook() {
  HookLog.push_back("first" + ReportState());
}
// Restoring the hook it replaced lets the exit path go on to the next hook in the chain.
void LastHook() {
  HookLog.push_back("last" + ReportState());
  ExitHook = ReplacedByLastHook;  // every hook puts back the one it replaced
}

// FirstHook is installed before the trap and LastHook after it. So the log must show LastHook
// first, with no report yet, and FirstHook after the report. The report must appear once, and no
// hook may be left set.
TEST_F(ErrorTrapTest, HooksRunLastInstalledFirstAndEachOnlyOnce) {
  HookLog.clear();
  HookConsole = &console;
  ExitHook = FirstHook;
  InstallErrorTrap();
  InstallErrorTrap();  // a second initialisation must not chain the trap to itself
  // The trap's hook is saved here, for LastHook to hand control back to.
  ReplacedByLastHook = ExitHook;
  ExitHook = LastHook;
  RaiseRunError(231);
  RunExitPath();
  EXPECT_EQ(HookLog, (std::vector<std::string>{"last", "first after report"}));
  std::string out = Output();
  EXPECT_EQ(out.find("*** An error occurred ***"), 0u);
  // A second report would mean the twice-installed trap had chained to itself.
  EXPECT_EQ(out.find("*** An error occurred ***", 1), std::string::npos);
  EXPECT_EQ(ExitHook, nullptr);
}

TEST_F(ErrorTrapTest, ExitPathFlushesRedirectedOutputAndRestoresTheTerminal) {
  // With Terminal false, InitConsole treats output as redirected, so the written line waits in a
  // buffer.
  console.Terminal = false;
  InitConsole();
  OutWriteLine("half a report");
  EXPECT_EQ(console.Out, "") << "redirected output is buffered";
  ExitStatus = 3;
  // The exit path returns ExitStatus, writes the buffered line and restores the terminal exactly
  // once.
  EXPECT_EQ(RunExitPath(), 3);
  EXPECT_EQ(console.Out, "half a report" + NL);
  EXPECT_EQ(console.Restores, 1);
}

// Messages split into lines at "\r\n". The last line gets a full stop unless it already ends in
// one, and an empty message prints just ".". Each call sets ExitStatus to 1.
TEST_F(ErrorTrapTest, UncaughtErrorLinesEndWithOneFullStop) {
  const struct {
    const char* Message;
    std::string Lines;
  } cases[] = {
      {"Shell command failed. It has been copied to the clipboard.\r\n/opt/v/config.exe",
       "Shell command failed. It has been copied to the clipboard." + NL + "/opt/v/config.exe." +
           NL},
      {"Shell command failed. It has been copied to the clipboard.\r\nhttps://h.example/a.",
       "Shell command failed. It has been copied to the clipboard." + NL + "https://h.example/a." +
           NL},
      {"No clipboard program found", "No clipboard program found." + NL},
      {"", "." + NL},
      // A target is data: a line end or an escape in it cannot steer the terminal.
      {"failed\r\n/tmp/a\nb\x1b[2J", "failed" + NL + "/tmp/a?b?[2J." + NL},
  };
  for (const auto& c : cases) {
    ClearOutput();
    // ExitStatus is reset to 0, so the check of 1 below shows that ReportUncaughtError set it.
    ExitStatus = 0;
    ReportUncaughtError("EShellError", "OpenOrExplain", c.Message);
    EXPECT_EQ(ExitStatus, 1);
    EXPECT_EQ(Output(), "Exception EShellError in OpenOrExplain:" + NL + c.Lines) << c.Message;
  }
}

// EXPECT_EXIT runs the block in a child process, so std::exit does not end the test run. The child
// must exit with 231, and its standard error must contain "Runtime error 231 at ".
TEST_F(ErrorTrapTest, RunErrorEndsTheProcessWithItsNumber) {
  console.Terminal = false;
  InitConsole();
  EXPECT_EXIT(
      {
        InstallErrorTrap();
        SetErrorInfo("Volumar", "5.0");
        ErrorCommandLine = {"/usr/bin/volumar"};
        int status = 0;
        try {
          StopWithRunError(231);
        } catch (const TProgramExit&) {
          // The fake console has captured everything, so after this call its text is copied to the
          // real standard error, where the death test looks for the line. The status is then
          // passed to std::exit.
          status = RunExitPath();
        }
        std::fputs((console.Out + console.Err).c_str(), stderr);
        std::exit(status);
      },
      ::testing::ExitedWithCode(231), "Runtime error 231 at ");
}

}  // namespace
}  // namespace volumar
