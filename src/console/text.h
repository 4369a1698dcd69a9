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

// Screen columns a text takes: UTF-8 characters, East Asian wide ones two columns each, a byte
// that is not UTF-8 one.
size_t TextColumns(std::string_view text);

// The longest start of text that fits in n screen columns; never cuts a character in two.
std::string_view FirstColumns(std::string_view text, size_t n);

// The bytes of the character text begins with: 1 for a byte that is not part of one.
size_t CharLength(std::string_view text);

// The one test of what a name may not show as itself: the length in bytes of the control
// character text begins with, 0 when it begins with none. Controls are bytes 1-31 and 127,
// the C1 controls (U+0080-U+009F, and lone bytes 0x80-0x9F that are not
// UTF-8, which terminals also obey), the bidirectional overrides, isolates and marks
// (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C), which reorder what follows them on
// the line, and the line and paragraph separators (U+2028, U+2029), which break it.
size_t ControlLength(std::string_view text);

// A name made safe for a terminal, a text or an HTML report: each control character (see
// ControlLength) becomes one '?', so no name can move the cursor, set the window title,
// break a line or reverse the text after it.
std::string ShowableText(std::string_view text);

}  // namespace volumar
