// The volume figures service: cluster size, capacity, free bytes and the volume text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volumar::platform {

struct TVolumeFigures {
  int32_t ClusterSize = 0;  // 0 when the system gave sizes but no cluster size
  int64_t Capacity = 0;
  int64_t Free = 0;
};

class IVolumeQuery {
 public:
  virtual ~IVolumeQuery() = default;
  // POSIX: the mount point holding the nearest existing folder of path, with its '/'.
  // Windows does not use it (the drive root comes from the path text).
  virtual std::string MountPointOf(std::string_view path) = 0;
  // The figures of the volume at root; false, with the system's reason in err when err is
  // given, when no query worked.
  virtual bool QueryFigures(const std::string& root, TVolumeFigures& out, std::string* err) = 0;
  // "LABEL (fstype)", or empty when the volume information cannot be read.
  virtual std::string VolumeText(const std::string& root) = 0;
};

IVolumeQuery& VolumeQuery();
void SetVolumeQuery(IVolumeQuery* q);  // nullptr restores the native one
IVolumeQuery& NativeVolumeQuery();

}  // namespace volumar::platform
