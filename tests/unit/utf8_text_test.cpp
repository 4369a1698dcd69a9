// The program's text is UTF-8 on every platform: the rules of the text routines for characters
// of several bytes, wide characters and C1 controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/text.h"
#include "report/format.h"
#include "settings/settings.h"

namespace volumar {
namespace {

TEST(UpperTextTest, LocaleLettersAndForeignBytes) {
  EXPECT_EQ(UpperText("\u00e9t\u00e9"), "\u00c9T\u00c9");  // été -> ÉTÉ
  EXPECT_EQ(UpperText("stra\xc3\x9f"
                      "e"),
            "STRA\xc3\x9f"
            "E");  // ß has no one-letter capital
  // Bytes that are not UTF-8 stay as they are.
  EXPECT_EQ(UpperText("a\xff\xc3z"), "A\xff\xc3Z");
}

TEST(ShowableTextTest, C1AndBidiControlsBecomeOneQuestionMarkEach) {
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
      // The bidi marks and the line and paragraph separators.
      {"a\u200eb\u200fc\u061cd", "a?b?c?d"},
      {"line\u2028next\u2029para", "line?next?para"},
      // Their neighbours and other text stay.
      {"\u00a0\u00e9\u200d\u2010\u2027\u202f\u2065\u206a\u061b\u061d",
       "\u00a0\u00e9\u200d\u2010\u2027\u202f\u2065\u206a\u061b\u061d"},
      {"\u00c9t\u00e9 \u6f22\u5b57 \U0001F600", "\u00c9t\u00e9 \u6f22\u5b57 \U0001F600"},
      // Bytes 0xA0 and up that are not UTF-8 (Latin-1 names) are no controls.
      {"caf\xe9 \xa0", "caf\xe9 \xa0"},
      // A cut sequence: its lead byte stays, its lone continuation byte 0x80 is a C1 control.
      {"\xe2\x80\x1b", "\xe2??"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowableText(c.name), c.shown) << c.name;
}

TEST(TextColumnsTest, CountsCharactersWideOnesTwice) {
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

TEST(FormatSizeTest, SizeCutCountsCharacters) {
  RunSettings.ThousandSep = "\u202f";
  const std::string text = FormatSize(INT64_MAX);
  ResetRunSettings();
  // 18 characters, within the cut however many bytes the separators take.
  EXPECT_EQ(text, "8\u202f589\u202f934\u202f592.0 GB");
}

}  // namespace
}  // namespace volumar
