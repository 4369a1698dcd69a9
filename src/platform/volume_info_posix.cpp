// Volume figures on POSIX: the mount point that holds a path, statvfs of it, and the label and
// file-system type from the mount table and /dev/disk/by-label.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/mountinfo.h"
#include "platform/volume_info.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#endif

namespace volumar::platform {

namespace {

// "/a/b" gives "/a"; "/a" and a name without any slash give "/". Callers strip trailing slashes
// first, so the cut falls before a real name.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The nearest folder at or above path that exists, resolved to its canonical name.
std::string NearestExistingFolder(std::string_view path) {
  // A relative or empty path is taken as "/", so it resolves to the root's volume.
  std::string p = !path.empty() && path[0] == '/' ? std::string(path) : std::string(1, '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  while (p != "/" && !IsFolder(p)) p = ParentOf(p);
  // Resolving links lets the mount lookup see the folder's real place; when realpath fails, the
  // unresolved name is returned.
  std::unique_ptr<char, decltype(&free)> real(realpath(p.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : p;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

#if defined(__linux__)
// The label whose /dev/disk/by-label link leads to the mount's device.
std::string LabelOf(const TMountEntry& mount) {
  const std::string folder = "/dev/disk/by-label/";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return "";
  // Only a source given as an absolute path can be resolved; a source such as "tmpfs" leaves this
  // null, and only device numbers are compared.
  std::unique_ptr<char, decltype(&free)> source(mount.Source.empty() || mount.Source[0] != '/'
                                                    ? nullptr
                                                    : realpath(mount.Source.c_str(), nullptr),
                                                &free);
  std::string label;
  while (struct dirent* d = readdir(dir)) {
    // Skips "." and ".." along with any other name starting with a dot.
    if (d->d_name[0] == '.') continue;
    std::string link = folder + d->d_name;
    struct stat st;
    if (stat(link.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    // Device numbers are compared first; comparing resolved link targets is the fallback.
    bool same = major(st.st_rdev) == mount.Major && minor(st.st_rdev) == mount.Minor;
    if (!same && source) {
      std::unique_ptr<char, decltype(&free)> target(realpath(link.c_str(), nullptr), &free);
      same = target && std::string_view(target.get()) == source.get();
    }
    if (same) {
      label = DecodeHexEscapes(d->d_name);
      break;
    }
  }
  closedir(dir);
  return label;
}
#endif

class TPosixVolumeQuery : public IVolumeQuery {
 public:
  std::string MountPointOf(std::string_view path) override {
    std::string folder = NearestExistingFolder(path);
#if defined(__APPLE__)
    struct statfs fs;
    // On macOS, statfs names the mount point directly.
    if (statfs(folder.c_str(), &fs) == 0) return WithSlash(fs.f_mntonname);
#else
    std::vector<TMountEntry> mounts = ReadMountTable();
    if (const TMountEntry* m = MountHolding(mounts, folder)) return WithSlash(m->MountPoint);
#endif
    // No mount table: climb while the device stays the same.
    struct stat st;
    // From here the folder climbs until the parent lies on another device: with /home/u on its own
    // device under a root-device /home, it stops at /home/u.
    if (stat(folder.c_str(), &st) != 0) return "/";
    while (folder != "/") {
      std::string parent = ParentOf(folder);
      struct stat up;
      if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      folder = parent;
    }
    return WithSlash(folder);
  }

  bool QueryFigures(const std::string& root, TVolumeFigures& out, std::string* err) override {
    struct statvfs vfs;
    if (statvfs(root.c_str(), &vfs) != 0) {
      if (err != nullptr) *err = strerror(errno);
      return false;
    }
    // f_blocks and f_bfree count units of f_frsize; f_bsize serves when that is 0. With 4096 and
    // 1000 blocks, Capacity is 4,096,000.
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // A unit too large for int32_t leaves ClusterSize 0, as the field allows.
    out.ClusterSize = unit <= INT32_MAX ? static_cast<int32_t>(unit) : 0;
    out.Capacity = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_blocks) * unit);
    // f_bfree includes the blocks reserved for root, so Free can exceed what an ordinary user may
    // write.
    out.Free = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bfree) * unit);
    return true;
  }

  std::string VolumeText(const std::string& root) override {
#if defined(__APPLE__)
    struct statfs fs;
    if (statfs(root.c_str(), &fs) != 0) return "";
    // macOS gives no label here, so the text starts with a blank, e.g. " (apfs)".
    return std::string(" (") + fs.f_fstypename + ")";
#else
    std::vector<TMountEntry> mounts = ReadMountTable();
    const TMountEntry* m = MountHolding(mounts, NearestExistingFolder(root));
    if (m == nullptr) return "";
    // The label is empty when no by-label link matches, giving " (ext4)".
    return LabelOf(*m) + " (" + m->FsType + ")";
#endif
  }
};

}  // namespace

// One instance, built on the first call and shared by every later caller.
IVolumeQuery& NativeVolumeQuery() {
  static TPosixVolumeQuery q;
  return q;
}

}  // namespace volumar::platform
