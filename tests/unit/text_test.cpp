// The shared text routines, in both path styles.
#include "console/text.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace volumar {
namespace {

using platform::TPathStyle;

// A trailing separator is ignored. A root is its own parent, and the parent of a folder in a UNC
// share is the share itself.
TEST(ParentPathTest, BothStyles) {
  const struct {
    TPathStyle style;
    const char* path;
    const char* parent;
  } cases[] = {
      {TPathStyle::psWindows, "C:\\a\\b", "C:\\a"},
      {TPathStyle::psWindows, "C:\\a\\b\\", "C:\\a"},
      {TPathStyle::psWindows, "C:\\dir", "C:\\"},
      {TPathStyle::psWindows, "C:\\", "C:\\"},
      {TPathStyle::psWindows, "\\\\server\\share\\dir", "\\\\server\\share"},
      {TPathStyle::psPosix, "/work/sub", "/work"},
      {TPathStyle::psPosix, "/work/sub/", "/work"},
      {TPathStyle::psPosix, "/work", "/"},
      {TPathStyle::psPosix, "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentPath(c.path, c.style), c.parent) << c.path;
}

// A path of more than 255 characters must keep its full parent, with no length cut.
TEST(ParentPathTest, PathsLongerThan255Characters) {
  std::string deep = "/" + std::string(300, 'a') + "/" + std::string(300, 'b');
  EXPECT_EQ(ParentPath(deep, TPathStyle::psPosix), "/" + std::string(300, 'a'));
}

// A separator is added only when the path does not already end in one, so a root stays as it is.
TEST(AddBackslashTest, BothStyles) {
  const struct {
    TPathStyle style;
    const char* path;
    const char* result;
  } cases[] = {
      {TPathStyle::psWindows, "C:\\", "C:\\"},   {TPathStyle::psWindows, "C:\\data", "C:\\data\\"},
      {TPathStyle::psPosix, "/", "/"},           {TPathStyle::psPosix, "/data", "/data/"},
      {TPathStyle::psPosix, "/data/", "/data/"},
  };
  for (const auto& c : cases) {
    std::string p = c.path;
    AddBackslash(p, c.style);
    EXPECT_EQ(p, c.result);
  }
}

TEST(PadLeftTest, PadsToScreenColumnsAndNeverCuts) {
  EXPECT_EQ(PadLeft("1234", 14), std::string(10, ' ') + "1234");
  EXPECT_EQ(PadLeft("1234", 3), "1234");
  EXPECT_EQ(PadLeft("", 2), "  ");
  EXPECT_EQ(PadLeft("1\u202f234", 6), " 1\u202f234");
}

// The count is in repetitions, so a three-byte character repeated twice gives six bytes.
TEST(RepeatCharTest, CountsAndMultiByteCharacters) {
  EXPECT_EQ(RepeatChar(0, "x"), "");
  EXPECT_EQ(RepeatChar(3, "\b"), "\b\b\b");
  EXPECT_EQ(RepeatChar(2, "\u2500"), "\u2500\u2500");
}

TEST(UpperTextTest, AsciiLetters) {
  EXPECT_EQ(UpperText("-sort=files"), "-SORT=FILES");
}

// Each invalid byte becomes one U+FFFD, encoded as EF BF BD. A lone surrogate encoded in three
// bytes becomes a single replacement, while a cut two-byte sequence gives two.
TEST(ValidUtf8Test, EachByteOutsideACharacterAndEachLoneSurrogateBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string text, valid;
  } cases[] = {
      {"plain", "plain"},
      {"\u00e9t\u00e9 \u4e2d \U0001F600", "\u00e9t\u00e9 \u4e2d \U0001F600"},
      {"bad\xff\xfename", "bad" + r + r + "name"},  // Latin-1 bytes
      {"a\x80z", "a" + r + "z"},                      // a stray continuation byte
      {"cut\xe2\x82", "cut" + r + r},                  // a sequence cut short
      {"\xc0\xaf", r + r},                             // overlong '/'
      {"\xed\xa0\x80", r},  // half a surrogate pair, as a Windows name may hold it
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ValidUtf8(c.text), c.valid) << c.text;
}

// Newline, escape, DEL and tab each become '?'. Printable non-ASCII text, quotes and commas pass
// through unchanged.
TEST(ShowableTextTest, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ShowableText(std::string("a\nb\x1b[2J\x7f\tc")), "a?b?[2J??c");
  EXPECT_EQ(ShowableText("caf\u00e9 \"x\",y"), "caf\u00e9 \"x\",y");
}

}  // namespace
}  // namespace volumar
