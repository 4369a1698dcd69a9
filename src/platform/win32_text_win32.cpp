#include <algorithm>
#include <climits>

#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

// The code page 437 byte of a tree character, 0 for any other character.
char TreeCharByte(wchar_t c) {
  switch (c) {
    case L'\u2514':
      return '\xC0';
    case L'\u251C':
      return '\xC3';
    case L'\u2500':
      return '\xC4';
    case L'\u2502':
      return '\xB3';
    default:
      return 0;
  }
}

// Text of the first plane in the code page.
void AppendInCodePage(UINT codePage, std::wstring_view text, std::string& out, bool& replaced) {
  while (!text.empty()) {
    // Pieces the call can count.
    const size_t n = std::min<size_t>(text.size(), INT_MAX / 4);
    const int units = static_cast<int>(n);
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), units,
                                          nullptr, 0, "?", &usedDefault);
    if (bytes > 0) {
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(bytes));
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), units, out.data() + at,
                          bytes, "?", &usedDefault);
      replaced = replaced || usedDefault;
    } else {
      out.append(n, '?');
      replaced = true;
    }
    text.remove_prefix(n);
  }
}

}  // namespace

std::string CodePageText(std::string_view text, bool& replaced) {
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) return std::string(text);
  const std::wstring wide = Widen(text);
  std::string out;
  out.reserve(wide.size());
  size_t start = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    const bool half = c >= 0xD800 && c <= 0xDFFF;
    const char tree = TreeCharByte(c);
    if (tree == 0 && !half) continue;
    AppendInCodePage(codePage, std::wstring_view(wide).substr(start, i - start), out, replaced);
    if (half) {
      // No ANSI code page holds a character beyond the first plane: one '?' for the pair.
      if (c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
        ++i;
      out += '?';
      replaced = true;
    } else {
      out += tree;
    }
    start = i + 1;
  }
  AppendInCodePage(codePage, std::wstring_view(wide).substr(start), out, replaced);
  return out;
}

std::string CodePageCharset() {
  // The names browsers know the Windows code pages by; Western European pages have always
  // been declared as Latin-1, which browsers read as code page 1252.
  static constexpr struct {
    UINT CodePage;
    const char* Name;
  } names[] = {{1252, "iso-8859-1"},   {1250, "windows-1250"}, {1251, "windows-1251"},
               {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
               {1256, "windows-1256"}, {1257, "windows-1257"}, {1258, "windows-1258"},
               {874, "windows-874"},   {932, "shift_jis"},     {936, "gbk"},
               {949, "euc-kr"},        {950, "big5"},          {CP_UTF8, "utf-8"}};
  const UINT codePage = GetACP();
  for (const auto& n : names)
    if (n.CodePage == codePage) return n.Name;
  return "iso-8859-1";
}

std::string SystemErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text =
      n != 0 && buf != nullptr ? Narrow(std::wstring_view(buf, n)) : "error " + std::to_string(code);
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace volumar::platform
