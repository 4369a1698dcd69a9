// Placeholder until the POSIX launcher lands.
#include "platform/launcher.h"

namespace volumar::platform {
namespace {
class TStubLauncher : public ILauncher {
 public:
  bool ShellOpen(const std::string&, const std::string&, const std::string&, int) override {
    return false;
  }
  bool CopyToClipboard(const std::string&, std::string& error) override {
    error = "No clipboard";
    return false;
  }
};
}  // namespace
ILauncher& NativeLauncher() {
  static TStubLauncher l;
  return l;
}
}  // namespace volumar::platform
