// The text tree report.
#pragma once

#include <cstdint>

#include "scan/tree.h"

namespace volumar {

int32_t TextHeader();
void TextBody(TDirEntry& entry);
int32_t TextFooter(int32_t total);
void TextRow(const TDirEntry& entry, bool hasNext);
void TextRule();
// Appends one level of indentation to ViewState.TreePrefix (shared with the HTML report).
void ExtendTreePrefix(bool hasNext);

}  // namespace volumar
