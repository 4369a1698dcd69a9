// Drive information: cluster size, free and total bytes and the volume text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_text.h"

namespace volumar {

// Where the figures of an import came from: the dump in place of a volume.
struct TDumpOrigin {
  bool Imported = false;  // the tree was read from a dump, not scanned
  std::string File;       // as the user named it; "-" for standard input
  std::string Writer;     // the program that wrote it, with its version; empty when not named
  std::string Format;     // the format version, "1.2"
  std::string WrittenAt;  // the dump's time as a local date and time; empty when not given
  int64_t Bytes = 0;      // the dump's size; for several dumps, theirs together
  std::string Host;       // the machine it names; empty when it names none
  int32_t ClusterSize = 0;
};

// -compare=: where the earlier tree came from, and what changed in the whole tree since.
struct TComparison {
  bool Active = false;
  TDumpOrigin Dump;         // the earlier dump
  int64_t BytesChange = 0;  // the root's total now less then
  int64_t FilesChange = 0;
  int64_t NewFolders = 0;
  int64_t GoneFolders = 0;
};

struct TDriveStats {
  int32_t DriveClusterSize = 0;
  int64_t FreeBytes = 0;
  int64_t CapacityBytes = 0;
  std::string VolumeText;
  // Where the volume's figures were read: a drive root ("C:\", "\\server\share\") or the
  // mount point holding the folder, with its '/' ("/dev/shm/").
  std::string VolumeRoot;
  TDumpOrigin Dump;
  // Several dumps made one tree: each of them, in the order given (Dump then sums them up).
  std::vector<TDumpOrigin> Parts;
  TComparison Compared;
};

extern TDriveStats DriveStats;
void ResetDriveStats();

enum class TDriveRootResult { drOk, drNotDrivePath, drBadUnc };

// The Windows-style drive root of a path: "C:\" or "\\server\share\".
TDriveRootResult DeriveDriveRoot(std::string_view path, std::string& root);

// Reads the figures of the volume holding path; prints its own messages; true on success.
bool GetDriveInfo(const std::string& path, int32_t& clusterSize, int64_t& capacity,
                  int64_t& freeBytes);
// The same with a given path style: Windows derives the root from the path text, POSIX asks
// the volume service for the mount point.
bool GetDriveInfo(const std::string& path, platform::TPathStyle style, int32_t& clusterSize,
                  int64_t& capacity, int64_t& freeBytes);

}  // namespace volumar
