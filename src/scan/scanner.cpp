// Placeholder until the scanner lands.
#include "scan/scanner.h"

namespace volumar {
TScanTotals ScanTotals;
void ResetScanTotals() {}
std::string ExpandRootPath(std::string_view text, platform::TPathStyle,
                           const std::function<std::string(char)>&) {
  return std::string(text);
}
std::string ExpandRootPath(std::string_view text) { return std::string(text); }
bool IsDriveTop(std::string_view, platform::TPathStyle) { return false; }
bool ScanFolder(TDirEntry&) { return false; }
int64_t RoundToCluster(int64_t&, int64_t bytes) { return bytes; }
bool AppendFolderName(const TDirEntry&) { return false; }
void ListLongPaths(std::string) {}
}  // namespace volumar
