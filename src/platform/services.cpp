// Injection points of the services that tests replace with in-memory fakes.
#include "platform/folder_listing.h"
#include "platform/launcher.h"
#include "platform/volume_info.h"

namespace volumar::platform {

namespace {
// While null, the accessors below hand out the native service; the pointer is stored, never
// deleted here.
IFileSystem* InjectedFs = nullptr;
IVolumeQuery* InjectedVq = nullptr;
ILauncher* InjectedLauncher = nullptr;
}  // namespace

// Gives the injected fake when set; SetFileSystem(nullptr) returns to the native file system, and
// the same goes for the other two pairs.
IFileSystem& FileSystem() {
  return InjectedFs ? *InjectedFs : NativeFileSystem();
}
void SetFileSystem(IFileSystem* fs) {
  InjectedFs = fs;
}
IVolumeQuery& VolumeQuery() {
  return InjectedVq ? *InjectedVq : NativeVolumeQuery();
}
void SetVolumeQuery(IVolumeQuery* q) {
  InjectedVq = q;
}
ILauncher& Launcher() {
  return InjectedLauncher ? *InjectedLauncher : NativeLauncher();
}
void SetLauncher(ILauncher* l) {
  InjectedLauncher = l;
}

}  // namespace volumar::platform
