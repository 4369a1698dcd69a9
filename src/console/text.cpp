#include "console/text.h"

#include "platform/system_info.h"
#include "platform/utf8.h"

namespace volumar {

namespace {

// East Asian wide and fullwidth characters, which a terminal draws two columns wide: the
// CJK, Hangul, Yi and fullwidth blocks and the emoji pictographs. A character missing here
// is counted as one column, so the table errs on the wide side where terminals disagree.
bool IsWide(char32_t cp) {
  static constexpr struct {
    char32_t First, Last;
  } wide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
      {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
      {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& r : wide)
    if (cp >= r.First && cp <= r.Last) return true;
  return false;
}

// The length and screen columns of the character text begins with: a byte that is not part
// of UTF-8 is one column, as the terminal's replacement sign takes one.
struct TCharWidth {
  size_t Length;
  size_t Columns;
};

TCharWidth FirstCharWidth(std::string_view text) {
  char32_t cp = 0;
  const size_t len = platform::DecodeUtf8(text, 0, cp);
  if (len == 0) return {1, 1};
  return {len, IsWide(cp) ? 2u : 1u};
}

}  // namespace

size_t TextColumns(std::string_view text) {
  size_t n = 0;
  while (!text.empty()) {
    const TCharWidth c = FirstCharWidth(text);
    n += c.Columns;
    text.remove_prefix(c.Length);
  }
  return n;
}

std::string_view FirstColumns(std::string_view text, size_t n) {
  size_t cols = 0, at = 0;
  while (at < text.size()) {
    const TCharWidth c = FirstCharWidth(text.substr(at));
    if (cols + c.Columns > n) break;  // a wide character that would overhang stays out whole
    cols += c.Columns;
    at += c.Length;
  }
  return text.substr(0, at);
}

size_t CharLength(std::string_view text) {
  return text.empty() ? 0 : FirstCharWidth(text).Length;
}

size_t ControlLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if ((first >= 1 && first <= 31) || first == 127) return 1;
  if (first < 0x80) return 0;
  char32_t cp = 0;
  const size_t len = platform::DecodeUtf8(text, 0, cp);
  // A lone byte 0x80-0x9F is a C1 control to a terminal that reads 8-bit controls.
  if (len == 0) return first <= 0x9F ? 1 : 0;
  const bool c1 = cp >= 0x80 && cp <= 0x9F;
  const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
                    cp == 0x200E || cp == 0x200F || cp == 0x061C;
  const bool separator = cp == 0x2028 || cp == 0x2029;
  return c1 || bidi || separator ? len : 0;
}

std::string PadLeft(std::string_view text, int width) {
  size_t cols = TextColumns(text);
  std::string out;
  if (width > 0 && cols < static_cast<size_t>(width)) out.assign(width - cols, ' ');
  out.append(text);
  return out;
}

std::string ParentPath(std::string_view path, TPathStyle style) {
  const char sep = platform::SeparatorOf(style);
  // The shortest result keeps the root with its separator: "C:\" or "/".
  const size_t minPos = style == TPathStyle::psWindows ? 4 : 2;
  size_t pos = path.size();
  for (;;) {
    if (pos > 0) --pos;
    if (pos == 0 || path[pos - 1] == sep) break;
  }
  if (pos < minPos) pos = minPos;
  return std::string(path.substr(0, std::min(pos - 1, path.size())));
}

std::string RepeatChar(int count, std::string_view piece) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(static_cast<size_t>(count) * piece.size());
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

std::string EraseBackText(int columns) {
  return RepeatChar(columns, "\b") + RepeatChar(columns, " ") + RepeatChar(columns, "\b");
}

std::string UpperText(std::string_view text) {
  // The common case of plain ASCII needs no locale.
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) return platform::NativeUpperText(text);
  std::string out(text);
  for (char& c : out) c = platform::AsciiUpper(c);
  return out;
}

void AddBackslash(std::string& path, TPathStyle style) {
  const char sep = platform::SeparatorOf(style);
  if (path.empty() || path.back() != sep) path.push_back(sep);
}

std::string ShowableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t control = ControlLength(text);
    if (control > 0) {
      out.push_back('?');
      text.remove_prefix(control);
    } else {
      const size_t length = CharLength(text);
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace volumar
