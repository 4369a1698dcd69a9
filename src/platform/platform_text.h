// Facts about the native text and path conventions that portable code needs as values.
#pragma once

#include <cstddef>
#include <string_view>

namespace volumar::platform {

// Both path styles are compiled and tested everywhere; the build uses the native one.
enum class TPathStyle { psWindows, psPosix };

#ifdef _WIN32
inline constexpr TPathStyle NativePathStyle = TPathStyle::psWindows;
inline constexpr std::string_view LineEnd = "\r\n";
// Windows text is the ANSI code page: one byte is one screen column.
inline constexpr bool TextIsUtf8 = false;
// Code page 437 box drawing: corner, tee, horizontal, blank, vertical.
inline constexpr std::string_view GraphicTreeCharsText[5] = {"\xC0", "\xC3", "\xC4", " ", "\xB3"};
inline constexpr std::string_view HtmlCharset = "iso-8859-1";
inline constexpr std::string_view HelpManualName = "volumar.chm";
// The longest path the scanner measures and -longest lets pass.
inline constexpr size_t MaxPathLength = 255;
#else
inline constexpr TPathStyle NativePathStyle = TPathStyle::psPosix;
inline constexpr std::string_view LineEnd = "\n";
inline constexpr bool TextIsUtf8 = true;
// └ ├ ─ (blank) │ in UTF-8.
inline constexpr std::string_view GraphicTreeCharsText[5] = {"\u2514", "\u251C", "\u2500", " ",
                                                             "\u2502"};
inline constexpr std::string_view HtmlCharset = "utf-8";
inline constexpr std::string_view HelpManualName = "volumar.html";
// PATH_MAX: the longest path the scanner measures and -longest lets pass.
inline constexpr size_t MaxPathLength = 4096;
#endif

inline constexpr char SeparatorOf(TPathStyle style) {
  return style == TPathStyle::psWindows ? '\\' : '/';
}
inline constexpr char NativeSeparator = SeparatorOf(NativePathStyle);

// a-z as A-Z, every other byte as it is: keys, drive letters and option words, which are ASCII
// whatever the locale.
inline constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace volumar::platform
