// The launch options and the failure path of a launch, with a recording launcher.
#include "app/launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/errortrap.h"
#include "app/options.h"
#include "settings/settings.h"
#include "build_settings.h"
#include "console/console.h"
#include "fakes.h"
#include "platform/launcher.h"
#include "platform/platform_text.h"

namespace volumar {
namespace {

using testing::FakeConsole;
using testing::ProcessStateTest;

// Line ending the platform console writes. Every expected message is built with it, so the same
// strings hold on each platform.
const std::string NL(platform::LineEnd);

// Recording launcher that stands in for the platform one. Each call is logged, and the public
// flags decide what the call reports, so a test can drive each success and failure path without
// starting any program.
class FakeLauncher : public platform::ILauncher {
 public:
  explicit FakeLauncher(const FakeConsole& console) : console_(console) {}
  bool OpenSucceeds = true;
  bool ClipboardSucceeds = true;
  std::vector<std::string> Opened;
  std::vector<int> ShowCommands;
  std::vector<std::string> Copied;
  std::string OutWhenOpened;  // what stood on the console when the target was handed over

  // Logs the target and show command. It also takes a copy of the console output at the moment of
  // the hand-over, so a test can check that the message line was written before anything was
  // launched, not only afterwards.
  bool ShellOpen(const std::string& target, const std::string&, const std::string&, int showCommand,
                 std::string*) override {
    Opened.push_back(target);
    ShowCommands.push_back(showCommand);
    OutWhenOpened = console_.Out;
    return OpenSucceeds;
  }
  // The error text is filled only when the copy fails. The clipboard failure test expects that
  // text verbatim in the thrown message.
  bool CopyToClipboard(const std::string& text, std::string& errorText) override {
    Copied.push_back(text);
    if (!ClipboardSucceeds) errorText = "No clipboard program found";
    return ClipboardSucceeds;
  }
  bool ManPageShown = false;  // whether the terminal could show it
  std::vector<std::string> ManPages;
  // The result is whatever ManPageShown holds. When it is false, the caller falls back to opening
  // the manual file through ShellOpen.
  bool ShowManPage(const std::string& path) override {
    ManPages.push_back(path);
    return ManPageShown;
  }

 private:
  // A reference to the fixture's console, so the console must outlive the launcher. In LaunchTest
  // the console belongs to the base class, which is constructed before the launcher member and
  // destroyed after it.
  const FakeConsole& console_;
};

// Installs the fake as the process-wide launcher for each test. TearDown clears it before the base
// class tears down, so no later test can reach a launcher that no longer exists.
class LaunchTest : public ProcessStateTest {
 protected:
  FakeLauncher launcher{console};
  void SetUp() override {
    ProcessStateTest::SetUp();
    platform::SetLauncher(&launcher);
  }
  void TearDown() override {
    platform::SetLauncher(nullptr);
    ProcessStateTest::TearDown();
  }
};

// "-config" opens a file of the user's configuration on POSIX: the end-to-end tests cover it
// with a configuration folder of their own.
TEST_F(LaunchTest, EachLaunchOptionWritesItsLineThenOpensItsTarget) {
  // Each case's word and the line it must print. Target is what must be opened, and Ends says
  // whether the word ends the run.
  const std::string help = HelpManualPath();
  const struct {
    const char* Word;
    const char* Message;
    std::string Target;
    bool Ends;
  } cases[] = {
      {"-support", "Starting Web browser to show Harbinvale support page.", SupportPageAddress,
       true},
      {"-Manual", "Starting program to display Volumar help manual", help, false},
      {"-help", "Starting program to display Volumar help manual", help, false},
      {"-order", "Starting program to display Order Form", ProgramFolder() + "order.txt", true},
      {"-purchase", "Starting Web browser to purchase Volumar", PurchasePageAddress, true},
      {"-volumar", "Starting Web browser for Volumar homepage", ProductPageAddress, true},
      {"-VANTRIL", "Starting Web browser to show Harbinvale home page.", VendorHomeAddress, true},
  };
  // Each case starts from an empty console and an empty launch log, so the checks below see only
  // this word's output and launch.
  for (const auto& c : cases) {
    console.Out.clear();
    launcher.Opened.clear();
    bool ended = false;
    try {
      // A word that ends the run throws TProgramExit with status 0. The manual words return
      // normally, which is why their Ends is false.
      ApplyOption(c.Word);
    } catch (const TProgramExit& e) {
      ended = true;
      EXPECT_EQ(e.Status, 0) << c.Word;
    }
    EXPECT_EQ(ended, c.Ends) << c.Word;
    EXPECT_EQ(launcher.Opened, std::vector<std::string>{c.Target}) << c.Word;
    // The message must already be on the console when ShellOpen is called, and nothing more may
    // follow it afterwards.
    EXPECT_EQ(launcher.OutWhenOpened, std::string(c.Message) + NL) << c.Word;
    EXPECT_EQ(console.Out, std::string(c.Message) + NL) << c.Word;
  }
  // All seven cases opened exactly once, each passing show command 5, and none of them touched the
  // clipboard.
  EXPECT_EQ(launcher.ShowCommands, std::vector<int>(7, 5));
  EXPECT_TRUE(launcher.Copied.empty());
}

TEST_F(LaunchTest, LaunchEndsOptionProcessingButTheManualLetsItGoOn) {
  // -manual returns, so the -tab after it is applied. -support throws, so the -html after it is
  // never reached and the format stays tab.
  ApplyOptionString("-manual -tab");
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
  EXPECT_THROW(ApplyOptionString("-support -html"), TProgramExit);
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
}

// When the open fails, the whole target is copied to the clipboard and appended after the error
// line. That target runs past 300 characters and holds blanks, quotes and shell characters, and it
// comes through byte for byte.
TEST_F(LaunchTest, FailedOpenCopiesTheWholeTargetAndRaisesTheShellError) {
  launcher.OpenSucceeds = false;
  // Longer than the Windows shell call holds: here nothing is cut.
  const std::string target = "/opt/" + std::string(300, 'x') + "/a b;$(rm -rf ~)\"q\".txt";
  try {
    OpenOrExplain(target);
    FAIL() << "a failed launch returned";
  } catch (const TProgramError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Shell command failed. It has been copied to the clipboard.\r\n" + target);
  }
  EXPECT_EQ(launcher.Opened, std::vector<std::string>{target});
  EXPECT_EQ(launcher.Copied, std::vector<std::string>{target});
}

// When the clipboard copy fails too, the error kind becomes EClipboardError, and the message joins
// the target with the clipboard's own error text.
TEST_F(LaunchTest, ClipboardFailureNamesTheTargetAndTheClipboardsError) {
  launcher.OpenSucceeds = false;
  launcher.ClipboardSucceeds = false;
  try {
    OpenOrExplain("https://example.invalid/");
    FAIL() << "a failed launch returned";
  } catch (const TProgramError& e) {
    EXPECT_EQ(e.Kind(), "EClipboardError");
    EXPECT_EQ(std::string(e.what()),
              "Could not open https://example.invalid/\r\nNo clipboard program found");
  }
}

// A failed manual open throws, so the -tab after it is never applied. The starting line was still
// written first, and OutFlush pushes any pending line to the console before the check.
TEST_F(LaunchTest, FailedManualDoesNotGoOn) {
  launcher.OpenSucceeds = false;
  EXPECT_THROW(ApplyOptionString("-help -tab"), TProgramError);
  EXPECT_EQ(RunSettings.ReportFormat, rfText);
  OutFlush();
  EXPECT_EQ(console.Out, "Starting program to display Volumar help manual" + NL);
}

// A man page shown on the terminal counts as success. No file is opened, and the option processing
// goes on to -tab.
TEST_F(LaunchTest, ManPageOnATerminalTakesThePlaceOfTheManual) {
  launcher.ManPageShown = true;
  ApplyOptionString("-manual -tab");
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
  EXPECT_EQ(launcher.ManPages, std::vector<std::string>{ManPagePath(ProgramFolder())});
  EXPECT_TRUE(launcher.Opened.empty());
  EXPECT_EQ(console.Out, "Starting program to display Volumar help manual" + NL);
}

// Folders are written with '/' and turned into the native separator, so one table serves every
// platform. A program folder inside a share folder maps to the gzipped page in share/man/man1. Any
// other folder gives the plain page inside that folder, and an empty folder gives a bare file
// name.
TEST_F(LaunchTest, ManPageBesideTheProgramOrInTheInstalledManFolder) {
  const char S = platform::NativeSeparator;
  const auto path = [S](std::string p) {
    for (auto& c : p)
      if (c == '/') c = S;
    return p;
  };
  const struct {
    std::string Folder;
    std::string Page;
  } cases[] = {
      {path("/usr/share/volumar/"), path("/usr/share/man/man1/volumar.1.gz")},
      {path("/opt/v/share/volumar/"), path("/opt/v/share/man/man1/volumar.1.gz")},
      {path("/home/a/volumar/build/"), path("/home/a/volumar/build/volumar.1")},
      // Only a share folder of its own counts as installed.
      {path("/home/a/myshare/volumar/"), path("/home/a/myshare/volumar/volumar.1")},
      {path("/share/volumar/"), path("/share/man/man1/volumar.1.gz")},
      {"", "volumar.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ManPagePath(c.Folder), c.Page) << c.Folder;
}

// Windows prefers a compiled help file, but a build ships only the HTML manual.
TEST_F(LaunchTest, HelpManualIsTheHtmlOneUnlessAnotherShips) {
  // Where the native help name is the HTML one, the test ends after the first check. Otherwise it
  // creates a one-byte file under the native name and asks again. It removes that file before
  // asserting, so a failed check leaves nothing behind.
  const std::string html = ProgramFolder() + "volumar.html";
  const std::string native = ProgramFolder() + std::string(platform::HelpManualName);
  EXPECT_EQ(HelpManualPath(), html);
  if (native == html) return;
  std::ofstream(native).put('x');
  const std::string chosen = HelpManualPath();
  std::remove(native.c_str());
  EXPECT_EQ(chosen, native);
}

// F1 is pressed in the middle of reading a report: whatever fails, the reader gets the
// report back and learns where the manual lies.
TEST_F(LaunchTest, HelpKeyAlwaysReturnsAndNamesTheManualWhenNothingShowsIt) {
  // Four cases: man page shown, file opened, open failed but clipboard worked, and both failed.
  // Only the last two print a line, and that line names the manual path. OpenHelp never throws in
  // any of them, and ExitStatus stays 0 throughout.
  const std::string help = HelpManualPath();
  const struct {
    bool Man, Open, Clipboard;
    std::string Out;
    size_t Opened;
  } cases[] = {
      {true, true, true, "", 0},
      {false, true, true, "", 1},
      {false, false, true, "Could not open " + help + " (copied to the clipboard)" + NL, 1},
      {false, false, false, "Could not open " + help + NL, 1},
  };
  for (const auto& c : cases) {
    console.Out.clear();
    launcher.Opened.clear();
    launcher.ManPageShown = c.Man;
    launcher.OpenSucceeds = c.Open;
    launcher.ClipboardSucceeds = c.Clipboard;
    EXPECT_NO_THROW(OpenHelp());
    OutFlush();
    EXPECT_EQ(console.Out, c.Out);
    EXPECT_EQ(launcher.Opened.size(), c.Opened);
  }
  EXPECT_EQ(ExitStatus, 0);
}

}  // namespace
}  // namespace volumar
