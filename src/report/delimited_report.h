// The tab and comma reports.
#pragma once

#include <cstdint>

#include "scan/tree.h"

namespace volumar {

int32_t TabHeader();
void TabBody(TDirEntry& entry);
void TabRow(const TDirEntry& entry);
int32_t CommaHeader();
void CommaBody(TDirEntry& entry);
void CommaRow(const TDirEntry& entry);
void ExtendRowPath(const TDirEntry& entry);
int32_t DelimitedFooter(int32_t total);

}  // namespace volumar
