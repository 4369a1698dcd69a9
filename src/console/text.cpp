#include "console/text.h"

#include "platform/system_info.h"

namespace volumar {

namespace {

bool IsContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

size_t TextColumns(std::string_view text) {
  if (!platform::TextIsUtf8) return text.size();
  size_t n = 0;
  for (unsigned char c : text) n += IsContinuationByte(c) ? 0 : 1;
  return n;
}

std::string_view FirstColumns(std::string_view text, size_t n) {
  if (!platform::TextIsUtf8) return text.substr(0, n);
  size_t cols = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[i]))) {
      if (cols == n) return text.substr(0, i);
      ++cols;
    }
  }
  return text;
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
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 1 && u <= 31) || u == 127) c = '?';
  }
  return out;
}

}  // namespace volumar
