// Placeholder until the POSIX volume queries land.
#include "platform/volume_info.h"

namespace volumar::platform {
namespace {
class TStubVq : public IVolumeQuery {
 public:
  std::string MountPointOf(std::string_view) override { return "/"; }
  bool QueryFigures(const std::string&, TVolumeFigures&) override { return false; }
  std::string VolumeText(const std::string&) override { return ""; }
};
}  // namespace
IVolumeQuery& NativeVolumeQuery() {
  static TStubVq q;
  return q;
}
}  // namespace volumar::platform
