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
// After the folders' rows, a row for each of the largest files when they are asked for, told
// apart by its first field, "File": File, the bytes it occupies, its path.
int32_t TabFooter(int32_t total);
int32_t CommaFooter(int32_t total);

}  // namespace volumar
