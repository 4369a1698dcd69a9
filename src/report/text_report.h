// The text tree report.
#pragma once

#include <cstdint>
#include <string>

#include "scan/tree.h"

namespace volumar {

int32_t TextHeader();
void TextBody(TDirEntry& entry);
int32_t TextFooter(int32_t total);
void TextRow(const TDirEntry& entry, bool hasNext);
void TextRule();
// Appends ViewState.TreePrefix and, below the root, the branch that leads to entry (shared
// with the HTML report).
void AppendBranch(std::string& line, const TDirEntry& entry, bool hasNext);
// Appends one level of indentation to ViewState.TreePrefix (shared with the HTML report).
void ExtendTreePrefix(bool hasNext);

}  // namespace volumar
