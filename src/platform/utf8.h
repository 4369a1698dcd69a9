// UTF-8 decoding and encoding, shared by the text routines and the POSIX locale services, and
// the conversions between UTF-8, the program's text on every platform, and the UTF-16 of the
// Windows calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace volumar::platform {

// Decodes one UTF-8 character at text[i] into cp; returns its length, or 0 when the bytes
// there are not UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp);

// Appends the UTF-8 bytes of cp.
void EncodeUtf8(char32_t cp, std::string& out);

// True when the whole text is UTF-8.
bool IsUtf8(std::string_view text);

// DecodeUtf8 that also takes the three-byte form of a lone UTF-16 surrogate (see below).
size_t DecodeWideUtf8(std::string_view text, size_t i, char32_t& cp);

// Appends UTF-16 text (wchar_t on Windows) as UTF-8. Windows names may hold half of a
// surrogate pair on its own: it is kept as the three bytes its code would take, so that a
// name converts back to the very name the system gave.
template <typename TUnit>
void AppendUtf8FromUtf16(std::basic_string_view<TUnit> text, std::string& out) {
  static_assert(sizeof(TUnit) == 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    EncodeUtf8(cp, out);
  }
}

// UTF-8 text (and the three-byte forms above) as UTF-16; a byte that is not part of a
// character becomes U+FFFD.
template <typename TUnit>
std::basic_string<TUnit> Utf16FromUtf8(std::string_view text) {
  static_assert(sizeof(TUnit) == 2);
  std::basic_string<TUnit> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeWideUtf8(text, i, cp);
    i += len == 0 ? 1 : len;
    if (len == 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<TUnit>(0xD800 + (cp >> 10));
      out += static_cast<TUnit>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<TUnit>(cp);
    }
  }
  return out;
}

// The UTF-16 units Utf16FromUtf8 makes of text: the characters of a Windows path.
size_t Utf16Length(std::string_view text);

// The text with U+FFFD in place of each byte that is not part of a UTF-8 character, and of each
// half of a surrogate pair a Windows name kept on its own, so that a document declared UTF-8
// holds only UTF-8 whatever a name had.
std::string ValidUtf8(std::string_view text);

}  // namespace volumar::platform
