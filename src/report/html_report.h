// The HTML report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/tree.h"

namespace volumar {

// "&", "<", ">" and '"' as character references (control characters shown as '?').
std::string HtmlEscape(std::string_view text);

// The two opening lines of the document, written by the driver before the report.
void HtmlWriteOpeningLines();
inline constexpr std::string_view HtmlClosingLine = "</body></html>";

int32_t HtmlHeader();
void HtmlBody(TDirEntry& entry);
void HtmlRow(const TDirEntry& entry, bool hasNext);
int32_t HtmlFooter(int32_t total);

}  // namespace volumar
