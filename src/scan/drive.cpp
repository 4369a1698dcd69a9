// Placeholder until drive information lands.
#include "scan/drive.h"

namespace volumar {
TDriveStats DriveStats;
void ResetDriveStats() { DriveStats = TDriveStats{}; }
TDriveRootResult DeriveDriveRoot(std::string_view, std::string&) {
  return TDriveRootResult::drNotDrivePath;
}
bool GetDriveInfo(const std::string&, int32_t&, int64_t&, int64_t&) { return false; }
}  // namespace volumar
