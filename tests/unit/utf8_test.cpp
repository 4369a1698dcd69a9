// The conversions between the program's UTF-8 and the UTF-16 of the Windows calls.
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace volumar::platform {
namespace {

std::string Utf8Of(std::u16string_view text) {
  std::string out = "<";  // appended to, not replaced
  AppendUtf8FromUtf16(text, out);
  return out.substr(1);
}

TEST(Utf16Test, EveryNameComesBackAsTheSystemGaveIt) {
  const struct {
    const char* what;
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"-sort=name", "-sort=name"},
      {"accented and Greek", u"caf\u00e9 \u0395\u03bb", "caf\u00e9 \u0395\u03bb"},
      {"CJK", u"\u65e5\u672c\u8a9e", "\u65e5\u672c\u8a9e"},
      {"a pair: one character of four bytes", u"emoji\U0001F600", "emoji\U0001F600"},
      // Halves on their own, which Windows allows in names: three bytes each.
      {"a lone high half", std::u16string(u"a") + char16_t(0xD83D) + u"b", "a\xED\xA0\xBD" "b"},
      {"a lone low half at the end", std::u16string(u"a") + char16_t(0xDE00), "a\xED\xB8\x80"},
      {"halves in the wrong order",
       std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Of(c.wide), c.utf8) << c.what;
    EXPECT_EQ(Utf16FromUtf8<char16_t>(c.utf8), c.wide) << c.what;
    EXPECT_EQ(Utf16Length(c.utf8), c.wide.size()) << c.what;
  }
}

TEST(Utf16Test, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"caf\xe9", u"caf\uFFFD"},          // a Latin-1 name from another system's dump
      {"\xe2\x94", u"\uFFFD\uFFFD"},      // a cut character
      {"\xc0\xaf", u"\uFFFD\uFFFD"},      // an overlong slash
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8<char16_t>(c.utf8), c.wide);
    EXPECT_EQ(Utf16Length(c.utf8), c.wide.size());
  }
}

}  // namespace
}  // namespace volumar::platform
