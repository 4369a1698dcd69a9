// Reading small system files whole, and the mount table through them.
#include <fcntl.h>

#include "platform/mountinfo.h"
#include "platform/scoped_handle.h"

namespace volumar::platform {

bool ReadWholeFile(const char* name, std::string& text) {
  text.clear();
  const TDescriptor fd(RetryOnInterrupt([&] { return open(name, O_RDONLY | O_CLOEXEC); }));
  if (!fd) return false;
  char buf[16384];
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); });
    if (n == 0) return true;
    if (n < 0) {
      text.clear();
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

std::vector<TMountEntry> ReadMountTable() {
  std::string text;
  if (!ReadWholeFile("/proc/self/mountinfo", text)) return {};
  return ParseMountInfo(text);
}

}  // namespace volumar::platform
