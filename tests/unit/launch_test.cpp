// The launch options and the failure path of a launch, with a recording launcher.
#include "app/launch.h"

#include <gtest/gtest.h>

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

const std::string NL(platform::LineEnd);

class FakeLauncher : public platform::ILauncher {
 public:
  explicit FakeLauncher(const FakeConsole& console) : console_(console) {}
  bool OpenSucceeds = true;
  bool ClipboardSucceeds = true;
  std::vector<std::string> Opened;
  std::vector<int> ShowCommands;
  std::vector<std::string> Copied;
  std::string OutWhenOpened;  // what stood on the console when the target was handed over

  bool ShellOpen(const std::string& target, const std::string&, const std::string&, int showCommand,
                 std::string*) override {
    Opened.push_back(target);
    ShowCommands.push_back(showCommand);
    OutWhenOpened = console_.Out;
    return OpenSucceeds;
  }
  bool CopyToClipboard(const std::string& text, std::string& errorText) override {
    Copied.push_back(text);
    if (!ClipboardSucceeds) errorText = "No clipboard program found";
    return ClipboardSucceeds;
  }

 private:
  const FakeConsole& console_;
};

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
  const std::string help = ProgramFolder() + std::string(platform::HelpManualName);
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
  for (const auto& c : cases) {
    console.Out.clear();
    launcher.Opened.clear();
    bool ended = false;
    try {
      ApplyOption(c.Word);
    } catch (const TProgramExit& e) {
      ended = true;
      EXPECT_EQ(e.Status, 0) << c.Word;
    }
    EXPECT_EQ(ended, c.Ends) << c.Word;
    EXPECT_EQ(launcher.Opened, std::vector<std::string>{c.Target}) << c.Word;
    EXPECT_EQ(launcher.OutWhenOpened, std::string(c.Message) + NL) << c.Word;
    EXPECT_EQ(console.Out, std::string(c.Message) + NL) << c.Word;
  }
  EXPECT_EQ(launcher.ShowCommands, std::vector<int>(7, 5));
  EXPECT_TRUE(launcher.Copied.empty());
}

TEST_F(LaunchTest, LaunchEndsOptionProcessingButTheManualLetsItGoOn) {
  ApplyOptionString("-manual -tab");
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
  EXPECT_THROW(ApplyOptionString("-support -html"), TProgramExit);
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
}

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

TEST_F(LaunchTest, ClipboardFailureRaisesTheClipboardsOwnError) {
  launcher.OpenSucceeds = false;
  launcher.ClipboardSucceeds = false;
  try {
    OpenOrExplain("https://example.invalid/");
    FAIL() << "a failed launch returned";
  } catch (const TProgramError& e) {
    EXPECT_EQ(std::string(e.what()), "No clipboard program found");
  }
}

TEST_F(LaunchTest, FailedManualDoesNotGoOn) {
  launcher.OpenSucceeds = false;
  EXPECT_THROW(ApplyOptionString("-help -tab"), TProgramError);
  EXPECT_EQ(RunSettings.ReportFormat, rfText);
  OutFlush();
  EXPECT_EQ(console.Out, "Starting program to display Volumar help manual" + NL);
}

}  // namespace
}  // namespace volumar
