// Small text routines shared by every module.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform_text.h"

namespace volumar {

using platform::TPathStyle;

// Spaces in front of text up to width screen columns; a longer text is never cut.
std::string PadLeft(std::string_view text, int width);

// The path without its last component; never above the root (C:\ or /).
std::string ParentPath(std::string_view path, TPathStyle style = platform::NativePathStyle);

// count copies of piece (a character, or a UTF-8 character's bytes).
std::string RepeatChar(int count, std::string_view piece);

// Backspaces over the last columns written, blanks over them, and backspaces again: the text is
// gone and the cursor stands where it began.
std::string EraseBackText(int columns);

// Upper case by the user's locale (é becomes É).
std::string UpperText(std::string_view text);

// Appends the separator unless the path already ends with it.
void AddBackslash(std::string& path, TPathStyle style = platform::NativePathStyle);

// Screen columns a text takes: characters of UTF-8 text on POSIX, bytes on Windows.
size_t TextColumns(std::string_view text);

// The first n screen columns of text.
std::string_view FirstColumns(std::string_view text, size_t n);

// A name made safe for a terminal, a text or an HTML report: control characters
// (1-31 and 127) become '?', so no name can move the cursor or break a line.
std::string ShowableText(std::string_view text);

}  // namespace volumar
