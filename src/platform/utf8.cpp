/*
 * Decodes UTF-8 one character at a time and encodes code points back to it. A single decoder,
 * Decode, underlies every routine, and its takeSurrogates switch splits the two readings. Strict
 * UTF-8 (DecodeUtf8, IsUtf8) refuses the three-byte form of a lone surrogate. The wide reading
 * (DecodeWideUtf8, Utf16Length, ValidUtf8) accepts it. A length of 0 means no character starts at
 * that position, and every loop here then steps over one byte.
 */
#include "platform/utf8.h"

namespace volumar::platform {

namespace {

// The lead byte picks the length and gives its payload bits, and each continuation byte shifts in
// six more: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
size_t Decode(std::string_view text, size_t i, char32_t& cp, bool takeSurrogates) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before any byte past the end is read.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80, so it yields 0.
  // F4 90 80 80 decodes to 0x110000, above the last code point, and is refused too.
  static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF) return 0;
  // ED A0 80 decodes to 0xD800, which only the wide reading accepts.
  if (!takeSurrogates && cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

}  // namespace

size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  return Decode(text, i, cp, false);
}

size_t DecodeWideUtf8(std::string_view text, size_t i, char32_t& cp) {
  return Decode(text, i, cp, true);
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeWideUtf8(text, i, cp);
    // A four-byte character needs a surrogate pair, two units. A three-byte surrogate form and an
    // undecodable byte each take one unit, as Utf16FromUtf8 turns each bad byte into one U+FFFD.
    units += len == 4 ? 2 : 1;
    i += len == 0 ? 1 : len;
  }
  return units;
}

// No range or surrogate check: a lone surrogate code point comes out as its three-byte form, which
// AppendUtf8FromUtf16 relies on.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeWideUtf8(text, i, cp);
    // A surrogate form becomes one U+FFFD for all three of its bytes, while each bad byte gets its
    // own: "a\xFFb" becomes "a", EF BF BD, "b".
    if (len == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += "\xEF\xBF\xBD";
      i += len == 0 ? 1 : len;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace volumar::platform
