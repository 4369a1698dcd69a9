// The HTML report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/tree.h"

namespace volumar {

// What the page tells of its own making, which only the program's driver knows: set before the
// report is written.
struct THtmlFacts {
  std::vector<std::string> CommandLine;  // [0] the program's full path, then the arguments
  std::string ProgramFolder;             // where the style sheet lies, with its separator
  std::string DateTime;                  // when the report was made
};

extern THtmlFacts HtmlFacts;
void ResetHtmlFacts();

// "&", "<", ">" and '"' as character references, control characters shown as '?' and, where
// names are any bytes (POSIX), each byte that is not part of UTF-8 as U+FFFD.
std::string HtmlEscape(std::string_view text);

// The two opening lines of the document, written by the driver before the report.
void HtmlWriteOpeningLines();
inline constexpr std::string_view HtmlClosingLine = "</body></html>";

int32_t HtmlHeader();
void HtmlBody(TDirEntry& entry);
void HtmlRow(const TDirEntry& entry, bool hasNext);
int32_t HtmlFooter(int32_t total);

}  // namespace volumar
