// Facts about the native text and path conventions that portable code needs as values.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/utf8.h"

namespace volumar::platform {

// Both path styles are compiled and tested everywhere; the build uses the native one.
enum class TPathStyle { psWindows, psPosix };

// The program's text is UTF-8 on every platform: the Windows platform layer converts what the
// system gives and takes (UTF-16, the code page of a redirected report) at its edge.
#ifdef _WIN32
inline constexpr TPathStyle NativePathStyle = TPathStyle::psWindows;
inline constexpr std::string_view LineEnd = "\r\n";
inline constexpr std::string_view HelpManualName = "volumar.chm";
// The longest path the scanner measures, in characters of the wide path (see PathLength): a
// folder past it is skipped, and -longest lists it.
inline constexpr size_t MaxPathLength = 255;
inline constexpr bool MeasuresLongPaths = false;
inline constexpr std::string_view LongestHelpLine = "  -longest  Show paths exceeding 255 characters";
// The error trap's reports (an uncaught error, a run-time error) end the report on standard
// output, where the console shows them.
inline constexpr bool TrapReportsToErrorStream = false;
// Whether -mounts can enter the volumes mounted on folders. Windows gives junctions and volume
// mount points one reparse tag, so a listing cannot tell a volume from a link to a folder.
inline constexpr bool EntersMounts = false;
// Names come from the system's UTF-16 and are UTF-8 here (a lone surrogate keeps its own
// three-byte form, so that the name opens again).
inline constexpr bool NamesAreAnyBytes = false;
// -config starts the configuration program, which reports its own failures.
inline constexpr bool ConfigIsTextFile = false;
// The first line of the help's closing paragraph: where the default parameters are set.
inline constexpr std::string_view ConfigHelpLine =
    "Use the configuration program CONFIG.EXE to set your most often used or";
#else
inline constexpr TPathStyle NativePathStyle = TPathStyle::psPosix;
inline constexpr std::string_view LineEnd = "\n";
inline constexpr std::string_view HelpManualName = "volumar.html";
// PATH_MAX: a path of this many bytes or more cannot be named in a call, and -longest lists the
// folders it names. Every folder is opened relative to its parent, so the scan measures those
// folders all the same.
inline constexpr size_t MaxPathLength = 4096;
inline constexpr bool MeasuresLongPaths = true;
inline constexpr std::string_view LongestHelpLine =
    "  -longest  Show paths exceeding 4096 characters";
// Every message goes to standard error, the error trap's reports too: a redirected report
// holds the report alone.
inline constexpr bool TrapReportsToErrorStream = true;
inline constexpr bool EntersMounts = true;
// A name is any bytes but '/' and NUL: it need not be UTF-8.
inline constexpr bool NamesAreAnyBytes = true;
// -config opens the default-parameters file, a text file any editor can change.
inline constexpr bool ConfigIsTextFile = true;
inline constexpr std::string_view ConfigHelpLine =
    "Use volumar -config (the DefaultParams file) to set your most often used or";
#endif

// The length MaxPathLength limits: the UTF-16 characters of the path on Windows, whose calls
// take wide paths; bytes on POSIX.
inline size_t PathLength(std::string_view path) {
  return NativePathStyle == TPathStyle::psWindows ? Utf16Length(path) : path.size();
}

// └ ├ ─ (blank) │. A report redirected in a Windows code page gets them as the code page 437
// bytes C0 C3 C4 20 B3.
inline constexpr std::string_view GraphicTreeCharsText[5] = {"\u2514", "\u251C", "\u2500", " ",
                                                             "\u2502"};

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
