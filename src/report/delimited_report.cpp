// Placeholder until the tab and comma reports land.
#include "report/delimited_report.h"

namespace volumar {
int32_t TabHeader() { return 0; }
void TabBody(TDirEntry&) {}
void TabRow(const TDirEntry&) {}
int32_t CommaHeader() { return 0; }
void CommaBody(TDirEntry&) {}
void CommaRow(const TDirEntry&) {}
void ExtendRowPath(const TDirEntry&) {}
int32_t DelimitedFooter(int32_t) { return 0; }
}  // namespace volumar
