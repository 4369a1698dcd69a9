// Reading small system files whole, and the mount table through them.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/mountinfo.h"
#include "platform/scoped_handle.h"

namespace volumar::platform {

bool ReadWholeFile(const char* name, std::string& text, size_t limit) {
  text.clear();
  const TDescriptor fd(
      RetryOnInterrupt([&] { return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd) return false;
  // Only regular files are read; O_NONBLOCK at open keeps a FIFO from stalling before this check
  // refuses it.
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buf[65536];
  // The limit is checked before each read, so the text may pass it by up to one buffer of 65536
  // bytes.
  while (text.size() < limit) {
    const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); });
    if (n == 0) return true;
    if (n < 0) {
      // A failed read leaves no partial text for the caller.
      text.clear();
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::vector<TMountEntry> ReadMountTable() {
  std::string text;
  if (!ReadWholeFile("/proc/self/mountinfo", text)) return {};
  return ParseMountInfo(text);
}

}  // namespace volumar::platform
