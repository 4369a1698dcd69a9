/*
 * Finds the volume that holds a path and reads its cluster size, capacity and free bytes into the
 * caller's variables, recording the volume text and root in the shared DriveStats. On
 * Windows-style paths the root comes from the path text alone, either a drive letter or a UNC
 * share. Otherwise the volume service names the mount point. Every failure prints a notice and
 * returns false with the outputs zero.
 */
#include "scan/drive.h"

#include "console/console.h"
#include "platform/volume_info.h"

namespace volumar {

TDriveStats DriveStats;

void ResetDriveStats() {
  DriveStats = TDriveStats{};
}

TDriveRootResult DeriveDriveRoot(std::string_view path, std::string& root) {
  // A drive path: the letter is upper-cased, so "c:\data" gives the root "C:\".
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    const char letter = platform::AsciiUpper(path[0]);
    root = std::string(1, letter) + ":\\";
    return TDriveRootResult::drOk;
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // \\computer\share\ : the first separator after the computer name, then the one after
    // the share name.
    const size_t afterComputer = path.find('\\', 2);
    // "\\srv" alone has no separator after the computer name and is refused.
    if (afterComputer == std::string_view::npos) return TDriveRootResult::drBadUnc;
    // For "\\srv\pub\docs" afterComputer is 5 and afterShare is 9, giving "\\srv\pub\". For
    // "\\srv\pub" there is no second separator, so a '\' is appended.
    const size_t afterShare = path.find('\\', afterComputer + 1);
    if (afterShare == std::string_view::npos)
      root = std::string(path) + "\\";
    else
      root = std::string(path.substr(0, afterShare + 1));
    return TDriveRootResult::drOk;
  }
  return TDriveRootResult::drNotDrivePath;
}

bool GetDriveInfo(const std::string& path, platform::TPathStyle style, int32_t& clusterSize,
                  int64_t& capacity, int64_t& freeBytes) {
  // Zeroed first, so each false return leaves all three outputs 0.
  clusterSize = 0;
  capacity = 0;
  freeBytes = 0;
  std::string root;
  if (style == platform::TPathStyle::psWindows) {
    switch (DeriveDriveRoot(path, root)) {
      case TDriveRootResult::drOk:
        break;
      case TDriveRootResult::drBadUnc:
        WriteNotice("Expecting UNC path: \\\\computer name\\share name\\");
        return false;
      case TDriveRootResult::drNotDrivePath:
        WriteNotice("Can't determine drive of " + path);
        return false;
    }
  } else {
    root = platform::VolumeQuery().MountPointOf(path);
  }
  platform::TVolumeFigures figures;
  // The message keeps its set words, which carry no reason.
  if (!platform::VolumeQuery().QueryFigures(root, figures, nullptr)) {
    WriteNotice("Invalid drive " + root + "  Ensure the drive door is closed");
    // Only VolumeText is cleared here; VolumeRoot keeps whatever it held before.
    DriveStats.VolumeText.clear();
    return false;
  }
  clusterSize = figures.ClusterSize;
  capacity = figures.Capacity;
  freeBytes = figures.Free;
  DriveStats.VolumeText = platform::VolumeQuery().VolumeText(root);
  DriveStats.VolumeRoot = root;
  return true;
}

bool GetDriveInfo(const std::string& path, int32_t& clusterSize, int64_t& capacity,
                  int64_t& freeBytes) {
  return GetDriveInfo(path, platform::NativePathStyle, clusterSize, capacity, freeBytes);
}

}  // namespace volumar
