// The scanner linked with only the layers below it (settings, console, platform): a scan needs
// nothing from the reports or the driver, so a tool or benchmark can measure a tree without them.
#include <gtest/gtest.h>

#include "console/console.h"
#include "fake_fs.h"
#include "fakes.h"
#include "platform/platform_text.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {
namespace {

class ScanOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsoleIo(&console);
    platform::SetFileSystem(&fs);
    ConsoleInit();
  }
  void TearDown() override {
    ResetScanTotals();
    ResetRunSettings();
    ResetConsoleState();
    platform::SetFileSystem(nullptr);
    platform::SetConsoleIo(nullptr);
  }
  testing::FakeConsole console;
  testing::FakeFileSystem fs;
};

TEST_F(ScanOnlyTest, ScansAndFoldsWithoutReportsOrDriver) {
  const std::string top = platform::NativePathStyle == platform::TPathStyle::psWindows ? "C:" : "";
  fs.AddFile("/r/a/deep/f", 5000);
  fs.AddFile("/r/b/g", 1);
  RunSettings.MaxDepth = 1;
  ScanTotals.ClusterSize = 4096;
  ScanTotals.CurrentPath = top + "/r";
  ASSERT_TRUE(ScanFolder(ScanTotals.Root));
  const TDirEntry* a = ScanTotals.Root.FirstChild;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Name, "a ...");  // its subfolder folded into it
  EXPECT_EQ(a->Files, 1);
  EXPECT_EQ(a->Local + a->Subs, 4096 + 8192 + 4096);
  EXPECT_EQ(ScanTotals.TotalFiles, 2);
}

}  // namespace
}  // namespace volumar
