// Placeholder until the folder tree lands.
#include "scan/tree.h"

namespace volumar {
void NewEntry(std::string_view, TDirEntry*&) {}
void InsertSorted(TDirEntry*, TDirEntry&) {}
void CollapseChildren(TDirEntry&) {}
void MergeInto(TDirEntry*, TDirEntry&) {}
void MarkTruncated(TDirEntry&) {}
bool CompareNone(const TDirEntry&, const TDirEntry&) { return false; }
bool CompareByName(const TDirEntry&, const TDirEntry&) { return false; }
bool CompareByLocal(const TDirEntry&, const TDirEntry&) { return false; }
bool CompareByTotal(const TDirEntry&, const TDirEntry&) { return false; }
bool CompareByWaste(const TDirEntry&, const TDirEntry&) { return false; }
bool CompareByFiles(const TDirEntry&, const TDirEntry&) { return false; }
}  // namespace volumar
