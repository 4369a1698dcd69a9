// The shared text routines, in both path styles.
#include "console/text.h"

#include <gtest/gtest.h>

namespace volumar {
namespace {

using platform::TPathStyle;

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

TEST(ParentPathTest, PathsLongerThan255Characters) {
  std::string deep = "/" + std::string(300, 'a') + "/" + std::string(300, 'b');
  EXPECT_EQ(ParentPath(deep, TPathStyle::psPosix), "/" + std::string(300, 'a'));
}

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
  if (platform::TextIsUtf8) {
    EXPECT_EQ(PadLeft("1\u202f234", 6), " 1\u202f234");
  }
}

TEST(RepeatCharTest, CountsAndMultiByteCharacters) {
  EXPECT_EQ(RepeatChar(0, "x"), "");
  EXPECT_EQ(RepeatChar(3, "\b"), "\b\b\b");
  EXPECT_EQ(RepeatChar(2, "\u2500"), "\u2500\u2500");
}

TEST(UpperTextTest, LocaleLettersAndForeignBytes) {
  EXPECT_EQ(UpperText("-sort=files"), "-SORT=FILES");
  if (!platform::TextIsUtf8) GTEST_SKIP() << "UTF-8 rules apply to POSIX text";
  EXPECT_EQ(UpperText("\u00e9t\u00e9"), "\u00c9T\u00c9");  // été -> ÉTÉ
  EXPECT_EQ(UpperText("stra\xc3\x9f"
                      "e"),
            "STRA\xc3\x9f"
            "E");  // ß has no one-letter capital
  // Bytes that are not UTF-8 stay as they are.
  EXPECT_EQ(UpperText("a\xff\xc3z"), "A\xff\xc3Z");
}

TEST(ShowableTextTest, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ShowableText(std::string("a\nb\x1b[2J\x7f\tc")), "a?b?[2J??c");
  EXPECT_EQ(ShowableText("caf\u00e9 \"x\",y"), "caf\u00e9 \"x\",y");
}

TEST(ShowableTextTest, C1AndBidiControlsBecomeOneQuestionMarkEach) {
  if (!platform::TextIsUtf8) GTEST_SKIP() << "code page bytes 0x80-0x9F are characters";
  const struct {
    std::string name, shown;
  } cases[] = {
      // C1 controls as UTF-8: CSI (U+009B) and OSC (U+009D) could clear the screen or set the
      // window title; the first and last of the range.
      {"a\u009b2Jb", "a?2Jb"},
      {"\u009d0;title\u009c", "?0;title?"},
      {"\u0080\u009f", "??"},
      // The same controls as lone bytes, which are not UTF-8.
      {"a\x9b"
       "2J",
       "a?2J"},
      {"\x80\x9f", "??"},
      // Bidi overrides and isolates: each ends and starts of both ranges.
      {"x\u202ey", "x?y"},
      {"\u202a\u202b\u202c\u202d", "????"},
      {"\u2066\u2067\u2068\u2069", "????"},
      // Their neighbours and other text stay.
      {"\u00a0\u00e9\u2029\u202f\u2065\u206a", "\u00a0\u00e9\u2029\u202f\u2065\u206a"},
      {"\u00c9t\u00e9 \u6f22\u5b57 \U0001F600", "\u00c9t\u00e9 \u6f22\u5b57 \U0001F600"},
      // Bytes 0xA0 and up that are not UTF-8 (Latin-1 names) are no controls.
      {"caf\xe9 \xa0", "caf\xe9 \xa0"},
      // A cut sequence: its lead byte stays, its lone continuation byte 0x80 is a C1 control.
      {"\xe2\x80\x1b", "\xe2??"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowableText(c.name), c.shown) << c.name;
}

TEST(TextColumnsTest, CountsCharactersWideOnesTwice) {
  if (!platform::TextIsUtf8) GTEST_SKIP() << "in a code page every byte is one column";
  const struct {
    std::string text;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u2514\u2500\u2500x", 4},
      {"\u00e9t\u00e9", 3},
      {"\u6f22\u5b57", 4},  // CJK ideographs
      {"\uac00\uff21", 4},  // a Hangul syllable, a fullwidth A
      {"\U0001F600!", 3},   // an emoji
      {"caf\xe9", 4},       // a byte that is not UTF-8 shows as one sign
      {"\xa0\xa0\xa0", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(TextColumns(c.text), c.columns) << c.text;
}

TEST(TextColumnsTest, FirstColumnsCutsWholeCharacters) {
  if (!platform::TextIsUtf8) GTEST_SKIP() << "characters of several bytes are UTF-8 text's";
  const struct {
    std::string text;
    size_t n;
    std::string first;
  } cases[] = {
      {"\u2500\u2500\u2500", 2, "\u2500\u2500"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
      {"\u00e9t\u00e9", 2, "\u00e9t"},
      {"a\u6f22\u5b57", 2, "a"},  // the ideograph would overhang the last column
      {"a\u6f22\u5b57", 3, "a\u6f22"},
      {"\u6f22\u5b57", 4, "\u6f22\u5b57"},
      {"\xa0\xa0\xa0", 2, "\xa0\xa0"},
      {"x\xe2\x94", 2, "x\xe2"},  // a cut sequence counts byte by byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstColumns(c.text, c.n), c.first) << c.text << " " << c.n;
    EXPECT_LE(TextColumns(FirstColumns(c.text, c.n)), c.n) << c.text;
  }
}

}  // namespace
}  // namespace volumar
