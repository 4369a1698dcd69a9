// The Windows command-line rule: how the process command line is cut into elements.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace volumar::platform {
namespace {

using Elements = std::vector<std::string>;

TEST(SplitCommandLineTest, CutsByTheProgramsOwnRule) {
  const struct {
    const char* name;
    std::string line;
    Elements expected;
  } cases[] = {
      {"blanks", "vm.exe  a b", {"vm.exe", "a", "b"}},
      {"every code 1-32 separates",
       "vm.exe\ta\x01"
       "b\r\nc",
       {"vm.exe", "a", "b", "c"}},
      {"nothing", "", {}},
      {"only separators", " \t ", {}},
      {"quoted blank", "vm.exe \"a b\" c", {"vm.exe", "a b", "c"}},
      {"quotes inside an element", "vm.exe x\"a b\"y", {"vm.exe", "xa by"}},
      {"empty pairs where elements start", "vm.exe \"\" \"\"\"\"  a", {"vm.exe", "a"}},
      {"empty pair inside an element joins", "vm.exe a\"\"b", {"vm.exe", "ab"}},
      {"backslash before the closing quote stays",
       "vm.exe \"C:\\my dir\\\" -tab",
       {"vm.exe", "C:\\my dir\\", "-tab"}},
      {"backslash before an opening quote stays", "vm.exe a\\\"b c\"", {"vm.exe", "a\\b c"}},
      {"unclosed quote runs to the end", "vm.exe \"a b  ", {"vm.exe", "a b  "}},
      {"lone quote at the end makes nothing", "vm.exe a \"", {"vm.exe", "a"}},
      {"ANSI letters are ordinary", "vm.exe \xE9t\xE9 \xFF", {"vm.exe", "\xE9t\xE9", "\xFF"}},
      {"NUL ends the line", std::string("vm.exe a\0b c", 12), {"vm.exe", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line, 4096), c.expected) << c.name;
}

TEST(SplitCommandLineTest, LongElementIsCutAndTheRestStartsTheNext) {
  const std::string x4096(4096, 'x');
  EXPECT_EQ(SplitCommandLine("vm " + x4096 + "yz", 4096), (Elements{"vm", x4096, "yz"}));
  EXPECT_EQ(SplitCommandLine("vm " + x4096, 4096), (Elements{"vm", x4096}));
  // The quotes do not count, and the rest after a cut starts out of the quoted stretch.
  EXPECT_EQ(SplitCommandLine("vm \"" + x4096 + " y\" z", 4096), (Elements{"vm", x4096, "y z"}));
  EXPECT_EQ(SplitCommandLine("vm \"" + x4096 + "\"y", 4096), (Elements{"vm", x4096, "y"}));
  // The error report's longer limit keeps such an element whole.
  EXPECT_EQ(SplitCommandLine("vm " + x4096 + "yz", 8192), (Elements{"vm", x4096 + "yz"}));
  // Characters are counted, not bytes, and none is cut in two.
  EXPECT_EQ(SplitCommandLine("vm \u00e9\u00e9\u65e5x", 3),
            (Elements{"vm", "\u00e9\u00e9\u65e5", "x"}));
}

}  // namespace
}  // namespace volumar::platform
