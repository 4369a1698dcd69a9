// Conversions between the program's text, UTF-8, and what the Windows calls take and give:
// UTF-16 for the wide calls, the ANSI code page for reports redirected to a file or a pipe.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace volumar::platform {

inline std::wstring Widen(std::string_view text) {
  return Utf16FromUtf8<wchar_t>(text);
}

inline std::string Narrow(std::wstring_view text) {
  std::string out;
  AppendUtf8FromUtf16(text, out);
  return out;
}

// Text in the ANSI code page, as a redirected report is written. A character the code page
// lacks becomes '?' (never a look-alike: a name must not turn into another name) and sets
// replaced; the tree's box-drawing characters become their code page 437 bytes, as Windows
// reports have always had them. A UTF-8 code page takes the text as it is.
std::string CodePageText(std::string_view text, bool& replaced);

// The charset a page in the ANSI code page declares.
std::string CodePageCharset();

// The system's own words for an error code, without the closing full stop and line end.
std::string SystemErrorText(DWORD code);

}  // namespace volumar::platform
