// The Windows command-line rule, a pure function compiled everywhere so that it is tested on
// every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace volumar::platform {

// Codes 1-32 separate elements; a pair of double quotes where an element would start is
// skipped like a separator; inside an element a double quote opens a stretch to the next
// one in which separators are ordinary, both quotes dropped; a backslash is ordinary; an
// element ends after maxElementLength characters (the line is UTF-8: a character is never cut
// in two; the rest starts the next one).
// Element 0 (the program) is included.
std::vector<std::string> SplitCommandLine(std::string_view line, size_t maxElementLength);

}  // namespace volumar::platform
