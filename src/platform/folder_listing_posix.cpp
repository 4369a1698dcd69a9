// Placeholder until the POSIX listing lands.
#include "platform/folder_listing.h"

namespace volumar::platform {
namespace {
class TStubFs : public IFileSystem {
 public:
  std::unique_ptr<IFolderListing> NewListing() override { return nullptr; }
  std::string CurrentDirOfDrive(char) override { return "/"; }
};
}  // namespace
IFileSystem& NativeFileSystem() {
  static TStubFs fs;
  return fs;
}
}  // namespace volumar::platform
