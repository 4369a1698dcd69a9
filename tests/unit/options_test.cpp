// Option words, the option-string tokenizer, size and depth parsing, and the source order.
#include "app/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "app/errortrap.h"
#include "console/console.h"
#include "console/text.h"
#include "fakes.h"
#include "platform/platform_text.h"
#include "settings/settings.h"
#include "test_env.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;

// Line ending the platform console writes, used to build every expected message.
const std::string NL(platform::LineEnd);

// Every setting an option can change, with the pager's switch: a test that expects one field to
// change also shows that no other did.
struct TOptionOutcome {
  // Compares every setting at once through the defaulted ==. A word that changes one field
  // therefore also proves it changed no other. PrintTo lets the test framework show both sides
  // when a comparison fails.
  TRunSettings Settings;
  bool Paging = true;
  bool operator==(const TOptionOutcome&) const = default;
  friend void PrintTo(const TOptionOutcome& o, std::ostream* os) {
    PrintTo(o.Settings, os);
    *os << " paging=" << o.Paging;
  }
};

class OptionsTest : public ProcessStateTest {
 protected:
  // Captures the current settings together with the pager switch.
  TOptionOutcome Actual() { return {RunSettings, ConsoleState.PagingEnabled}; }
  // Starts from a default outcome, in which paging is true, and applies the case's change. A case
  // therefore lists only the fields its word should alter.
  TOptionOutcome Expected(void (*change)(TRunSettings&, bool&)) {
    TOptionOutcome o;
    change(o.Settings, o.Paging);
    return o;
  }
  // Flushes first, so a message line still pending in the console state is included in what is
  // compared.
  std::string Output() {
    OutFlush();
    return console.Out;
  }
};

using TChange = void (*)(TRunSettings&, bool&);

struct TOptionCase {
  const char* Word;
  TChange Change;
};

// One word and the change it must make. The case of option words is ignored, but values and folder
// names keep theirs. Some words also match with trailing text, such as -nostatsX and -noheaders.
// Others match only whole, so near misses like -tabs, -sor=name or a bare -sort become folder
// names. An empty -size= changes nothing.
const TOptionCase OptionCases[] = {
    {"-c-", [](TRunSettings& s, bool&) { s.TreeChars = PlainTreeChars; }},
    {"-sort=none", [](TRunSettings& s, bool&) { s.SortMethod = smNone; }},
    {"-sort=local", [](TRunSettings& s, bool&) { s.SortMethod = smLocal; }},
    {"-SORT=total", [](TRunSettings& s, bool&) { s.SortMethod = smTotal; }},
    {"-sort=waste", [](TRunSettings& s, bool&) { s.SortMethod = smWaste; }},
    {"-sort=Files", [](TRunSettings& s, bool&) { s.SortMethod = smFiles; }},
    // Every option that takes a value takes it after a colon too, the form the VOLUMAR
    // variable needs.
    {"-sort:total", [](TRunSettings& s, bool&) { s.SortMethod = smTotal; }},
    {"-threads:3", [](TRunSettings& s, bool&) { s.Threads = 3; }},
    {"-Export:Night.json", [](TRunSettings& s, bool&) { s.ExportFile = "Night.json"; }},
    {"-sort", [](TRunSettings& s, bool&) { s.RootFolders = {"-sort"}; }},
    {"-sort;name", [](TRunSettings& s, bool&) { s.RootFolders = {"-sort;name"}; }},
    {"-p", [](TRunSettings&, bool& paging) { paging = false; }},
    {"-size=2M", [](TRunSettings& s, bool&) { s.MinFolderSize = 2097152; }},
    {"-SIZE:2m", [](TRunSettings& s, bool&) { s.MinFolderSize = 2097152; }},
    {"-size=2097152", [](TRunSettings& s, bool&) { s.MinFolderSize = 2097152; }},
    {"-size=", [](TRunSettings&, bool&) {}},
    {"-cl=64K", [](TRunSettings& s, bool&) { s.ClusterOverride = 65536; }},
    {"-CL:512", [](TRunSettings& s, bool&) { s.ClusterOverride = 512; }},
    {"-tab", [](TRunSettings& s, bool&) { s.ReportFormat = rfTab; }},
    {"-Comma", [](TRunSettings& s, bool&) { s.ReportFormat = rfComma; }},
    {"-html", [](TRunSettings& s, bool&) { s.ReportFormat = rfHtml; }},
    {"-Page", [](TRunSettings& s, bool&) { s.ReportFormat = rfPage; }},
    {"-longest", [](TRunSettings& s, bool&) { s.LongestMode = true; }},
    {"-nowaste", [](TRunSettings& s, bool&) { s.ShowWaste = false; }},
    {"-nofiles", [](TRunSettings& s, bool&) { s.ShowFiles = false; }},
    {"-nosubs", [](TRunSettings& s, bool&) { s.ShowSubs = false; }},
    {"-nototals", [](TRunSettings& s, bool&) { s.ShowTotals = false; }},
    {"-nooffline", [](TRunSettings& s, bool&) { s.IncludeOffline = false; }},
    {"-nostats", [](TRunSettings& s, bool&) { s.ShowStats = false; }},
    {"-nostatsX", [](TRunSettings& s, bool&) { s.ShowStats = false; }},
    {"-noheader", [](TRunSettings& s, bool&) { s.ShowHeader = false; }},
    {"-noheaders", [](TRunSettings& s, bool&) { s.ShowHeader = false; }},
    {"-asval", [](TRunSettings& s, bool&) { s.WasteAsPercent = false; }},
    {"-dir", [](TRunSettings& s, bool&) { s.DirMode = true, s.ShowWaste = false; }},
    {"-UTF8", [](TRunSettings& s, bool&) { s.Utf8Output = true; }},
    {"-3", [](TRunSettings& s, bool&) { s.MaxDepth = 3; }},
    // The file name keeps its case; "-" names standard input.
    {"-Import=Dumps/Night.JSON", [](TRunSettings& s, bool&) { s.ImportFiles = {"Dumps/Night.JSON"}; }},
    {"-IMPORT:-", [](TRunSettings& s, bool&) { s.ImportFiles = {"-"}; }},
    {"-Compare=Last-Week.json", [](TRunSettings& s, bool&) { s.CompareFile = "Last-Week.json"; }},
    {"-compare:-", [](TRunSettings& s, bool&) { s.CompareFile = "-"; }},
    {"-changed=2M", [](TRunSettings& s, bool&) { s.MinChange = 2 * 1048576; }},
    {"-CHANGED:100", [](TRunSettings& s, bool&) { s.MinChange = 100; }},
    {"-sort=Change", [](TRunSettings& s, bool&) { s.SortMethod = smChange; }},
    // A pattern keeps its case.
    {"-exclude=*.O", [](TRunSettings& s, bool&) { s.Excludes = {"*.O"}; }},
    {"-EXCLUDE:Cache/", [](TRunSettings& s, bool&) { s.Excludes = {"Cache/"}; }},
    {"-exclude-caches", [](TRunSettings& s, bool&) { s.ExcludeCaches = true; }},
    {"-files=5", [](TRunSettings& s, bool&) { s.LargestFiles = 5; }},
    {"-FILES:100000", [](TRunSettings& s, bool&) { s.LargestFiles = 100000; }},
    // Whole-word options do not match longer words, which become the folder in their own case.
    {"-tabs", [](TRunSettings& s, bool&) { s.RootFolders = {"-tabs"}; }},
    {"-x", [](TRunSettings& s, bool&) { s.RootFolders = {"-x"}; }},
    {"-C+x", [](TRunSettings& s, bool&) { s.RootFolders = {"-C+x"}; }},
    {"-nowastE2", [](TRunSettings& s, bool&) { s.RootFolders = {"-nowastE2"}; }},
    {"-sor=name", [](TRunSettings& s, bool&) { s.RootFolders = {"-sor=name"}; }},
    {"My Photos", [](TRunSettings& s, bool&) { s.RootFolders = {"My Photos"}; }},
    {"/srv/Straße", [](TRunSettings& s, bool&) { s.RootFolders = {"/srv/Straße"}; }},
};

// Settings and paging are reset before every word, so no leftover of one case can hide or cause a
// mismatch in the next. Output is checked once, at the end.
TEST_F(OptionsTest, EachWordChangesItsSettingAndNothingElse) {
  for (const auto& c : OptionCases) {
    ResetRunSettings();
    ConsoleState.PagingEnabled = true;
    ApplyOption(c.Word);
    EXPECT_EQ(Actual(), Expected(c.Change)) << c.Word;
  }
  EXPECT_EQ(Output(), "") << "none of these words writes a message";
}

// Where a listing cannot tell a mounted volume from a link (Windows), -mounts says so and the
// scan stays on its volume.
TEST_F(OptionsTest, MountsIsTakenWhereVolumesCanBeEntered) {
  // EnterMounts ends up as the platform allows. A line saying the option is not available appears
  // only where the platform cannot enter mounted volumes.
  ResetRunSettings();
  ApplyOption("-Mounts");
  EXPECT_EQ(Actual(), Expected([](TRunSettings& s, bool&) {
              s.EnterMounts = platform::EntersMounts;
            }));
  EXPECT_EQ(Output().find("not available") != std::string::npos, !platform::EntersMounts);
}

// Each pair's later word restores the default. Since "-sort=files -sort=name -3 -0" must leave the
// outcome unchanged, the default order is name and the default depth is 255, which is what -0
// gives.
TEST_F(OptionsTest, LaterWordsOverrideTheSwitchablePairs) {
  const struct {
    const char* Text;
    TChange Change;
  } cases[] = {
      {"-c- -c+", [](TRunSettings&, bool&) {}},
      {"-asval -asper", [](TRunSettings&, bool&) {}},
      {"-html -comma", [](TRunSettings& s, bool&) { s.ReportFormat = rfComma; }},
      {"-sort=files -sort=name -3 -0", [](TRunSettings&, bool&) {}},
      {"one two",
       [](TRunSettings& s, bool&) {
         // Folder names within one option string gather in the order they appear.
         s.RootFolders = {"one", "two"};
       }},
      // Nothing turns a switched-off column back on.
      {"-nowaste -asper", [](TRunSettings& s, bool&) { s.ShowWaste = false; }},
  };
  for (const auto& c : cases) {
    ResetRunSettings();
    ApplyOptionString(c.Text);
    EXPECT_EQ(Actual(), Expected(c.Change)) << c.Text;
  }
}

// An unknown or empty sort word leaves the order as set before. Each one writes two lines: the
// word upper-cased, then the list of valid methods.
TEST_F(OptionsTest, UnknownSortWordWritesTwoLinesAndKeepsTheOrder) {
  RunSettings.SortMethod = smTotal;
  ApplyOption("-sort=size");
  EXPECT_EQ(RunSettings.SortMethod, smTotal);
  ApplyOption("-sort=");
  const std::string valid = "(Valid methods are: name,local,total,waste,files,none)" + NL;
  EXPECT_EQ(Output(), "Invalid sorting method specified - SIZE" + NL + valid +
                          "Invalid sorting method specified - " + NL + valid);
}

// 1 to 1024 readers; any other value keeps the number set before, with two lines.
TEST_F(OptionsTest, ThreadCountsOutsideOneTo1024AreRefused) {
  // Values at both ends of the range and in the middle, in both the '=' and ':' forms, are
  // accepted silently.
  const std::pair<const char*, int32_t> accepted[] = {
      {"-threads=1", 1}, {"-THREADS=8", 8}, {"-threads:1024", 1024}};
  for (const auto& [word, threads] : accepted) {
    ApplyOption(word);
    EXPECT_EQ(RunSettings.Threads, threads) << word;
  }
  EXPECT_EQ(Output(), "");
  // Each refused value keeps 1024, the last accepted number, and prints the value as given but
  // upper-cased. This covers zero, too large, negative, trailing junk, empty and a value past 32
  // bits. substr(9) cuts the nine characters of "-threads=". The pending line is cleared so
  // nothing from an earlier case leaks in.
  for (const char* word : {"-threads=0", "-threads=1025", "-threads=-2", "-threads=8x",
                           "-threads=", "-threads=99999999999"}) {
    SCOPED_TRACE(word);
    ConsoleState.PendingLine.clear();
    console.Out.clear();
    ApplyOption(word);
    EXPECT_EQ(RunSettings.Threads, 1024);
    EXPECT_EQ(Output(), "Invalid number of threads specified - " +
                            UpperText(std::string_view(word).substr(9)) +
                            " - using 1024 instead (valid numbers are 1 to 1024)" + NL);
  }
  // With Threads at 0, meaning no number has been set, the message says the default is used
  // instead of naming a number.
  RunSettings.Threads = 0;
  console.Out.clear();
  ApplyOption("-threads=x");
  EXPECT_EQ(Output(), "Invalid number of threads specified - X - using the default instead "
                      "(valid numbers are 1 to 1024)" + NL);
}

// A long value is cut to 255 characters and upper-cased. The escape byte is printed as '?', so the
// terminal receives no control sequence through the message.
TEST_F(OptionsTest, SortWordInTheMessageIsCutAndHarmless) {
  ApplyOption("-sort=" + std::string(300, 'q') + "\x1b[2J");
  const std::string prefix = "Invalid sorting method specified - ";
  EXPECT_EQ(Output().substr(0, Output().find(NL)), prefix + std::string(255, 'Q'));
  ConsoleState.PendingLine.clear();
  console.Out.clear();
  ApplyOption("-sort=a\x1b[2Jb");
  EXPECT_EQ(Output().substr(0, Output().find(NL)), prefix + "A?[2JB");
}

// Every value that is not used as written gets one line saying what is used instead; the
// values used as written get none.
TEST_F(OptionsTest, ValuesNotUsedAsGivenSayWhatIsUsed) {
  // Worked values. 1.5K and 2.5K both round to 2 before multiplying, giving 2048. A negative size
  // is taken as its absolute value, with a message. 1T has no known multiplier and reads as 0.
  // Depth keeps the low 8 bits: 256 gives 0, which means 255 (every level); 257 gives 1; -3 gives
  // 253.
  const struct {
    const char* Word;
    int64_t Value;  // ClusterOverride, MinFolderSize or MaxDepth afterwards
    const char* Message;
  } cases[] = {
      {"-cl=4096", 4096, ""},
      {"-cl=64K", 65536, ""},
      {"-cl=65537", 65536, "Invalid cluster size > 64K - using 64K instead."},
      {"-cl=128K", 65536, "Invalid cluster size > 64K - using 64K instead."},
      {"-cl=1e30", 65536, "Invalid cluster size > 64K - using 64K instead."},
      {"-cl=0", 0, "Invalid cluster size 0 - using the drive's cluster size instead."},
      {"-cl=garbage", 0,
       "Invalid cluster size GARBAGE - using the drive's cluster size instead."},
      {"-cl=", 0, ""},
      {"-cl=-4K", 4096, "Invalid cluster size -4K - using 4096 instead."},
      {"-cl=1.5K", 2048, "Invalid cluster size 1.5K - using 2048 instead."},
      {"-size=2M", 2097152, ""},
      {"-size=1E3", 1000, ""},
      {"-size=0", 0, ""},
      {"-size=1T", 0, "Invalid size 1T - using 0 instead."},
      {"-size=abc", 0, "Invalid size ABC - using 0 instead."},
      {"-size=-1", 1, "Invalid size -1 - using 1 instead."},
      {"-size=2.5K", 2048, "Invalid size 2.5K - using 2048 instead."},
      {"-size=1E999", std::numeric_limits<int64_t>::max(),
       "Invalid size 1E999 - using 9223372036854775807 instead."},
      {"-size=", 0, ""},
      {"-size=a\x1b[2J", 0, "Invalid size A?[2J - using 0 instead."},
      {"-3", 3, ""},
      {"-255", 255, ""},
      {"-0", 255, ""},
      {"-256", 255, "Invalid depth 256 - showing every level instead."},
      {"-257", 1, "Invalid depth 257 - using 1 instead."},
      {"--3", 253, "Invalid depth -3 - using 253 instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Word);
    ResetRunSettings();
    console.Out.clear();
    ApplyOption(c.Word);
    const std::string_view word = c.Word;
    // Chooses which setting the word should have changed by its prefix. Every word that is neither
    // -cl nor -size is a depth.
    const int64_t value = word.starts_with("-cl")     ? RunSettings.ClusterOverride
                          : word.starts_with("-size") ? RunSettings.MinFolderSize
                                                      : RunSettings.MaxDepth;
    EXPECT_EQ(value, c.Value);
    // An empty expected message means nothing at all was written, not even a line ending.
    // ExitStatus staying 0 shows that none of these values fails the run.
    EXPECT_EQ(Output(), *c.Message ? c.Message + NL : "");
    EXPECT_EQ(ExitStatus, 0);
  }
}

// The console is not a terminal, so the pager never stops. -w throws exit status 0 after 16 lines,
// which leaves -nofiles applied and -tab unapplied.
TEST_F(OptionsTest, WelcomeEndsAtOnceSoLaterWordsAreNotApplied) {
  console.Terminal = false;
  InitConsole();
  try {
    ApplyOptionString("-nofiles -w -tab");
    FAIL() << "-w did not end the program";
  } catch (const TProgramExit& e) {
    EXPECT_EQ(e.Status, 0);
  }
  EXPECT_FALSE(RunSettings.ShowFiles);
  EXPECT_EQ(RunSettings.ReportFormat, rfText);
  std::string out = Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
  EXPECT_TRUE(out.ends_with(NL + "Type volumar -? for help" + NL)) << out;
}

// Ten rows make each text overflow a page, so the pager prompts. The fake key source is empty and
// is read once, which the pager takes as End, and the rest prints without another stop. The help
// has 42 fixed lines plus the added ones.
TEST_F(OptionsTest, HelpAndWelcomeGoThroughThePager) {
  const struct {
    void (*Show)();
    long Lines;
  } cases[] = {{ShowHelp, 42 + static_cast<long>(AddedHelpLines().size())}, {ShowWelcome, 16}};
  for (const auto& c : cases) {
    ResetConsoleState();
    console.Rows = 10;
    InitConsole();
    console.Out.clear();
    console.KeysRead = 0;
    c.Show();
    std::string out = Output();
    EXPECT_NE(out.find(PagerPrompt), std::string::npos);
    EXPECT_EQ(console.KeysRead, 1);  // End from the empty key source: the rest is continuous
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.Lines);
  }
}

// The tokenizer, seen through the settings its words produce.
TEST_F(OptionsTest, OptionStringSplitsAtBlanksBackspacesAndByte255Only) {
  // Words are split at blanks, backspaces and byte 0xFF, but not at tabs. Quotes are removed
  // wherever they stand. A word that is empty after quote removal names no folder.
  const struct {
    const char* Text;
    TChange Change;
  } cases[] = {
      {"", [](TRunSettings&, bool&) {}},
      {"   \b\xff  ", [](TRunSettings&, bool&) {}},
      {"-tab\b-nowaste\xff-nofiles",
       [](TRunSettings& s, bool&) {
         s.ReportFormat = rfTab, s.ShowWaste = false, s.ShowFiles = false;
       }},
      // The tab joins the two words into one folder name.
      {"-html\t-tab", [](TRunSettings& s, bool&) { s.RootFolders = {"-html\t-tab"}; }},
      {"\"C:\\My Folder\" -html",
       [](TRunSettings& s, bool&) { s.RootFolders = {"C:\\My Folder"}, s.ReportFormat = rfHtml; }},
      // Separators inside quotes stay in the word; the quotes themselves go wherever they are.
      {"\"a\bb\xff"
       "c\"",
       [](TRunSettings& s, bool&) {
         s.RootFolders = {
             "a\bb\xff"
             "c"};
       }},
      {"ab\"\"cd", [](TRunSettings& s, bool&) { s.RootFolders = {"abcd"}; }},
      {"-sort=\"total\"", [](TRunSettings& s, bool&) { s.SortMethod = smTotal; }},
      // A pattern with blanks is quoted like a folder name.
      {"-exclude=\"My Files\" \"-exclude=a b/\"",
       [](TRunSettings& s, bool&) { s.Excludes = {"My Files", "a b/"}; }},
      {"\"\" -tab \"\"", [](TRunSettings& s, bool&) { s.ReportFormat = rfTab; }},
      // An unclosed quote takes the rest of the text into the word.
      {"-nofiles \"my dir -tab",
       [](TRunSettings& s, bool&) { s.ShowFiles = false, s.RootFolders = {"my dir -tab"}; }},
  };
  // Each case starts from reset settings. No case may write anything, which is checked once after
  // the loop.
  for (const auto& c : cases) {
    ResetRunSettings();
    ApplyOptionString(c.Text);
    EXPECT_EQ(Actual(), Expected(c.Change)) << c.Text;
  }
  EXPECT_EQ(Output(), "");
}

// Over 100 KiB of repeated words followed by a 70000-character quoted word. The folder name and
// the final -tab show the whole string was read, with nothing cut at a fixed length.
TEST_F(OptionsTest, OptionStringOfAnyLengthIsWalkedToTheEnd) {
  std::string text;
  while (text.size() < 100 * 1024) text += "-nowaste ";
  text += "\"" + std::string(70000, 'd') + "\" -tab";
  ApplyOptionString(text);
  EXPECT_FALSE(RunSettings.ShowWaste);
  EXPECT_EQ(RunSettings.RootFolders, std::vector<std::string>{std::string(70000, 'd')});
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
}

// Because 37 is odd, each round holds every byte value exactly once, in a shifted order. The text
// is applied both as an option string and as a single word, and the test passes if neither call
// crashes.
TEST_F(OptionsTest, BinaryTextNeverCrashes) {
  std::string text;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) text += static_cast<char>((b * 37 + round) & 0xFF);
  ApplyOptionString(text);
  ApplyOption(text);
  SUCCEED();
}

TEST(ParseSizeTest, SizesRoundHalfToEvenBeforeTheMultiplier) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  const struct {
    const char* Text;
    int64_t Bytes;
  } cases[] = {
      {"2M", 2097152},
      {"2097152", 2097152},
      {"8G", 8589934592},
      {"1.5K", 2048},
      {"2.5K", 2048},
      {"3.5K", 4096},
      {"0.5", 0},
      {"1.5", 2},
      {"2.5", 2},
      {"-3K", 3072},
      {"+5", 5},
      {".5K", 0},
      {"1.", 1},
      {"1E3", 1000},
      {"1.5E1K", 15360},
      {"1E-999", 0},
      {"0E999999999999", 0},
      // Beyond the signed 64-bit range.
      {"1E999", Max},
      {"9223372036854775807", Max},
      {"8589934592G", Max},
      {"1E300G", Max},
      // Not numbers: 0, and no multiplier.
      {"", 0},
      {"K", 0},
      {"KK", 0},
      {"-", 0},
      {"INF", 0},
      {"INFK", 0},
      {"NAN", 0},
      {"0X10", 0},
      {"1E", 0},
      {" 5", 0},
      {"5 ", 0},
      {"5X", 0},
      {"5KB", 0},
      {"1,5K", 0},
      {"--5", 0},
  };
  // Each case reports its own text when it fails, so one bad row does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(ParseSize(c.Text), c.Bytes) << c.Text;
}

// Tries each name until setlocale accepts one, and skips the test when none does.
TEST_F(OptionsTest, SizeReadsTheSameUnderALocaleWithADecimalComma) {
  // The program sets LC_NUMERIC to "C" at start, but parsing must not depend on that. The
  // names are POSIX ones (scripts/test makes de_DE.UTF-8), then the Windows runtime's.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8",
                         "German_Germany.1252", "deu", "de-DE"};
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_NUMERIC, n))) break;
  if (!set) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Copied into a string because the buffer localeconv returns can be overwritten by the next
  // setlocale call.
  const std::string point = std::localeconv()->decimal_point;
  int64_t v = ParseSize("1.5K");
  // The C locale is restored before the assertions, so a failing ASSERT cannot leave later tests
  // running under a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(point, ",") << set;
  EXPECT_EQ(v, 2048);
}

// A depth word is '-' followed by an optional sign and digits that fit a 32-bit int; the value's
// low 8 bits are kept, and 0 becomes 255. So -2147483647 keeps 0xFF, giving 255. "-2147483648" is
// no depth, because 2147483648 does not fit as a positive int. "--2147483648" fits, and its low
// byte 0 becomes 255. A word that is no depth leaves MaxDepth at 7.
TEST_F(OptionsTest, DepthIsTheLow8BitsWith0As255) {
  const struct {
    const char* Word;
    bool IsDepth;
    int Depth;  // MaxDepth afterwards; 7 (the value before) when the word is no depth
  } cases[] = {
      {"-3", true, 3},
      {"-0", true, 255},
      {"-256", true, 255},
      {"-257", true, 1},
      {"-+3", true, 3},
      {"--3", true, 253},
      {"-2147483647", true, 255},
      {"--2147483648", true, 255},
      {"-2147483648", false, 7},
      {"-99999999999", false, 7},
      {"-", false, 7},
      {"3", false, 7},
      {"-X", false, 7},
      {"-3X", false, 7},
      {"- 3", false, 7},
      {"-+", false, 7},
      {"-+-3", false, 7},
      {"-1.5", false, 7},
      {"-$10", false, 7},
  };
  for (const auto& c : cases) {
    RunSettings.MaxDepth = 7;
    EXPECT_EQ(ParseDepth(c.Word), c.IsDepth) << c.Word;
    EXPECT_EQ(RunSettings.MaxDepth, c.Depth) << c.Word;
  }
  // Resets because the loop set MaxDepth directly.
  ResetRunSettings();
}

// Skipped when VOLUMAR is already set, since LoadOptions reads that variable too. Default
// parameters apply first, then the arguments. Each argument is one word, so "My -html" stays one
// folder name. The arguments' folders replace "Old Folder", while -nofiles from the defaults still
// holds.
TEST_F(OptionsTest, SourcesApplyInOrderAndEachArgumentIsOneWord) {
  if (std::getenv("VOLUMAR")) GTEST_SKIP() << "VOLUMAR is set in this environment";
  RunSettings.DefaultParamsText = "-html -nofiles \"Old Folder\"";
  LoadOptions({"-tab", "New Folder", "My -html"});
  EXPECT_EQ(RunSettings.ReportFormat, rfTab);
  EXPECT_FALSE(RunSettings.ShowFiles);
  EXPECT_EQ(RunSettings.RootFolders, (std::vector<std::string>{"New Folder", "My -html"}));
}

// Folders gather within a source, in order; a later source that names any replaces the
// earlier ones' folders, and one that names none keeps them.
TEST_F(OptionsTest, FoldersOfALaterSourceReplaceThoseOfAnEarlierOne) {
  // Skipped when VOLUMAR is already set, since the cases below set and unset that variable
  // themselves.
  if (std::getenv("VOLUMAR")) GTEST_SKIP() << "VOLUMAR is set in this environment";
  using TFolders = std::vector<std::string>;
  const struct {
    const char* Defaults;
    const char* Environment;  // nullptr: not set
    std::vector<std::string> Arguments;
    TFolders Folders;
  } cases[] = {
      {"", nullptr, {}, {}},
      {"d1 -tab d2", nullptr, {}, {"d1", "d2"}},
      {"d1", "e1 e2", {}, {"e1", "e2"}},
      {"d1", "-nofiles", {"-2"}, {"d1"}},
      {"d1", "e1", {"a1", "-tab", "a2"}, {"a1", "a2"}},
      {"", "e1", {"-tab"}, {"e1"}},
      // The same folder twice is measured twice, as asked.
      {"", nullptr, {"a", "a"}, {"a", "a"}},
  };
  // In the fourth case neither the environment nor the arguments name a folder, so the defaults'
  // d1 is kept.
  for (const auto& c : cases) {
    ResetRunSettings();
    testing::SetTestEnvironment("VOLUMAR", c.Environment);
    RunSettings.DefaultParamsText = c.Defaults;
    LoadOptions(c.Arguments);
    EXPECT_EQ(RunSettings.RootFolders, c.Folders) << c.Defaults << " | " << c.Arguments.size();
  }
  // Unsets the variable so that later tests see no leftover value.
  testing::SetTestEnvironment("VOLUMAR", nullptr);
}

// Excludes gather from every source, unlike folders: a pattern of the default parameters still
// holds when the command line adds its own.
TEST_F(OptionsTest, ExcludesOfEverySourceAddUp) {
  if (std::getenv("VOLUMAR")) GTEST_SKIP() << "VOLUMAR is set in this environment";
  // Excludes are appended in source order: defaults, then environment, then arguments.
  // LargestFiles takes the last value set, 3 from the environment, because the arguments set none.
  testing::SetTestEnvironment("VOLUMAR", "-exclude=e1 -files=3");
  RunSettings.DefaultParamsText = "-exclude=d1 -files=9 d";
  LoadOptions({"-exclude=a1", "a"});
  testing::SetTestEnvironment("VOLUMAR", nullptr);
  EXPECT_EQ(RunSettings.Excludes, (std::vector<std::string>{"d1", "e1", "a1"}));
  EXPECT_EQ(RunSettings.LargestFiles, 3);
}

// Bad input ends the run with one message on the error stream and status 2, before anything
// is measured.
TEST_F(OptionsTest, PatternsFilesAndFileCountsThatCannotBeUsedEndTheRun) {
  const std::string missing = testing::TempPath("no such file");
  const std::string badFile = testing::TempPath("bad patterns");
  testing::WriteTextFile(badFile, "# build output\n*.o\n\nsrc/[gen\n");
  const struct {
    std::string Word;
    std::string Message;
  } cases[] = {
      {"-exclude=[abc", "Invalid exclude pattern \"[abc\": a [ is not closed by a ]"},
      {"-exclude=x\\", "Invalid exclude pattern \"x\\\": it ends in a \\ that escapes nothing"},
      {"-exclude=", "-exclude= needs a pattern of the names to leave out."},
      {"-exclude=/", "Invalid exclude pattern \"/\": it names no entry"},
      {"-exclude-from=", "-exclude-from= needs the name of a file of patterns."},
      {"-exclude-from=" + missing,
       "Exclude file could not be read: " + missing + " (No such file or directory)"},
      {"-exclude-from=" + badFile, "Invalid exclude pattern \"src/[gen\": a [ is not closed by a ] (" +
                                       badFile + ", line 4)"},
      {"-files=", "-files= needs the number of files to list (1 to 100,000)."},
      {"-files=0", "Invalid number of files specified - 0 (valid numbers are 1 to 100,000)"},
      {"-files=100001",
       "Invalid number of files specified - 100001 (valid numbers are 1 to 100,000)"},
      {"-files=5x", "Invalid number of files specified - 5X (valid numbers are 1 to 100,000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Word);
    ResetRunSettings();
    console.Err.clear();
    try {
      ApplyOption(c.Word);
      ADD_FAILURE() << "the run went on";
    } catch (const TProgramExit& e) {
      EXPECT_EQ(e.Status, esIncomplete);
    }
    EXPECT_EQ(console.Err, c.Message + NL);
    EXPECT_EQ(RunSettings.LargestFiles, 0);
  }
  std::remove(badFile.c_str());
}

// Lines starting with '#' and lines holding only blanks are skipped. The carriage return of a CRLF
// ending is dropped. Leading blanks stay part of a pattern, and a last line without a newline is
// still read. The file's patterns follow the earlier -exclude.
TEST_F(OptionsTest, AnExcludeFileGivesOnePatternALine) {
  const std::string file = testing::TempPath("patterns");
  testing::WriteTextFile(file, "# caches\r\n*.tmp\r\n  \n\n node_modules/\n#x\nsrc/*.o");
  ApplyOption("-exclude=first");
  ApplyOption("-exclude-from=" + file);
  EXPECT_EQ(RunSettings.Excludes,
            (std::vector<std::string>{"first", "*.tmp", " node_modules/", "src/*.o"}));
  std::remove(file.c_str());
}

// The console is not a terminal, so the pager never waits for a key.
TEST_F(OptionsTest, HelpAndVersionWordsPrintAndEndWithStatusZero) {
  console.Terminal = false;
  InitConsole();
  const struct {
    const char* Word;
    bool Help;
  } cases[] = {
      {"--help", true}, {"-h", true}, {"-H", true}, {"--HELP", true}, {"--version", false}};
  // Each word throws exit status 0. The -nofiles before it is applied, while the -tab and the
  // folder after it are not. The help words print the usage text, and --version prints a single
  // line.
  for (const auto& c : cases) {
    console.Out.clear();
    try {
      ApplyOptionString(std::string("-nofiles ") + c.Word + " -tab folder");
      ADD_FAILURE() << c.Word << " did not end the program";
    } catch (const TProgramExit& e) {
      EXPECT_EQ(e.Status, 0) << c.Word;
    }
    // Ended at once: the words after it are not applied.
    EXPECT_EQ(RunSettings.ReportFormat, rfText) << c.Word;
    EXPECT_TRUE(RunSettings.RootFolders.empty()) << c.Word;
    const std::string out = Output();
    if (c.Help) {
      EXPECT_NE(out.find(NL + "Usage: volumar [options] [folder] [options]" + NL),
                std::string::npos)
          << c.Word;
      EXPECT_NE(out.find(NL + "  --version Display the product name and version" + NL),
                std::string::npos)
          << out;
    } else {
      EXPECT_EQ(out, "Volumar 5.0" + NL);
    }
  }
  // Longer or other words stay folder names.
  ResetRunSettings();
  // Near misses of the help and version words are taken as folder names.
  ApplyOptionString("-help- --helpme -version");
  EXPECT_EQ(RunSettings.RootFolders, (std::vector<std::string>{"-help-", "--helpme", "-version"}));
}

// -w in the default parameters ends the run before the arguments are read, so the -tab among them
// is never applied.
TEST_F(OptionsTest, WelcomeInTheDefaultParametersEndsBeforeTheArguments) {
  if (std::getenv("VOLUMAR")) GTEST_SKIP() << "VOLUMAR is set in this environment";
  RunSettings.DefaultParamsText = "-w";
  EXPECT_THROW(LoadOptions({"-tab"}), TProgramExit);
  EXPECT_EQ(RunSettings.ReportFormat, rfText);
}

}  // namespace
}  // namespace volumar
