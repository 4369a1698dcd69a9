// Reading the mount table of Linux (/proc/self/mountinfo) and the names under /dev/disk: pure
// text routines, compiled everywhere so that they are tested everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace volumar::platform {

struct TMountEntry {
  std::string MountPoint;  // decoded, without a trailing '/' except for "/"
  std::string FsType;
  std::string Source;  // the mounted device or source, decoded
  unsigned Major = 0;
  unsigned Minor = 0;
};

// The mounts of a mountinfo text in its order; malformed lines are passed over.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// The mount whose mount point holds path (a full path without "." or ".." steps): the longest
// one, and of equally long ones the last mounted, which hides the others. nullptr when none.
const TMountEntry* MountHolding(const std::vector<TMountEntry>& mounts, std::string_view path);

// The mount table of this process (/proc/self/mountinfo); empty where there is none. POSIX
// builds only.
std::vector<TMountEntry> ReadMountTable();

// The kernel's own file systems (proc, sysfs, cgroup and the like), which hold no files of
// anyone's: never entered by a scan, whatever it is asked.
bool IsKernelFileSystem(std::string_view fsType);

// mountinfo writes blanks, tabs, line ends and backslashes in names as octal escapes (\040).
std::string DecodeOctalEscapes(std::string_view text);

// udev writes unsafe bytes of /dev/disk/by-label names as hex escapes (\x20).
std::string DecodeHexEscapes(std::string_view text);

}  // namespace volumar::platform
