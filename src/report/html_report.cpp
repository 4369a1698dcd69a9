// Placeholder until the HTML report lands.
#include "report/html_report.h"

namespace volumar {
std::string HtmlEscape(std::string_view text) { return std::string(text); }
void HtmlWriteOpeningLines() {}
int32_t HtmlHeader() { return 0; }
void HtmlBody(TDirEntry&) {}
void HtmlRow(const TDirEntry&, bool) {}
int32_t HtmlFooter(int32_t) { return 0; }
}  // namespace volumar
