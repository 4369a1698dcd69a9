// Placeholder until the text report lands.
#include "report/text_report.h"

namespace volumar {
int32_t TextHeader() { return 0; }
void TextBody(TDirEntry&) {}
int32_t TextFooter(int32_t) { return 0; }
void TextRow(const TDirEntry&, bool) {}
void TextRule() {}
void ExtendTreePrefix(bool) {}
}  // namespace volumar
