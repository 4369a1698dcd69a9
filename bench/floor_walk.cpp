// The floor for scan timings: a walk that makes only the system calls a scan of a folder tree
// cannot do without, and does nothing else. Each folder is opened by its full path, its entries
// are read in large batches, each entry other than "." and ".." gets one fstatat relative to
// the open folder, and the folder is closed before its subfolders are visited, so one folder
// is open at a time. Symbolic links and folders on another device are neither entered nor
// counted, as the scanner does.
//
//   volumar_floor DIR      prints: folders N files N bytes N blocks N
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct TCounts {
  int64_t Folders = 0;
  int64_t Files = 0;
  int64_t Bytes = 0;
  int64_t Blocks = 0;
};

constexpr size_t BufferSize = 64 * 1024;

struct TWalk {
  std::string Path;        // folder being read, with its trailing '/'
  std::string Subfolders;  // names of the subfolders still to visit, each ended by '\0'
  std::unique_ptr<char[]> Buffer = std::make_unique<char[]>(BufferSize);
  dev_t Device = 0;
  TCounts Counts;
};

bool IsDotName(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Calls f with the name of every entry of the open folder fd, "." and ".." included.
template <typename F>
void ForEachName(int fd, TWalk& w, F f) {
#if defined(__linux__)
  // Straight from the kernel in large batches, as the scanner reads.
  for (;;) {
    long n = syscall(SYS_getdents64, fd, w.Buffer.get(), BufferSize);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const char* rec = w.Buffer.get() + pos;
      unsigned short recLen;
      std::memcpy(&recLen, rec + offsetof(struct dirent64, d_reclen), sizeof recLen);
      pos += recLen;
      f(rec + offsetof(struct dirent64, d_name));
    }
  }
#else
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) return;
  while (struct dirent* d = readdir(dir)) f(d->d_name);
  closedir(dir);
#endif
}

void WalkFolder(TWalk& w) {
  ++w.Counts.Folders;
  int fd = open(w.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const size_t mine = w.Subfolders.size();
  ForEachName(fd, w, [&](const char* name) {
    if (IsDotName(name)) return;
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev == w.Device) w.Subfolders.append(name, std::strlen(name) + 1);
    } else if (!S_ISLNK(st.st_mode)) {
      ++w.Counts.Files;
      w.Counts.Bytes += st.st_size;
      w.Counts.Blocks += st.st_blocks;
    }
  });
  close(fd);

  const size_t pathLength = w.Path.size();
  const size_t end = w.Subfolders.size();
  for (size_t at = mine; at < end;) {
    const char* name = w.Subfolders.c_str() + at;
    const size_t len = std::strlen(name);
    w.Path.append(name, len);
    w.Path += '/';
    at += len + 1;
    WalkFolder(w);
    w.Path.resize(pathLength);
  }
  w.Subfolders.resize(mine);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: volumar_floor DIR\n");
    return 2;
  }
  TWalk w;
  w.Path = argv[1];
  if (w.Path.empty() || w.Path.back() != '/') w.Path += '/';
  struct stat st;
  if (stat(w.Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "volumar_floor: %s is not a folder\n", argv[1]);
    return 1;
  }
  w.Device = st.st_dev;
  WalkFolder(w);
  std::printf("folders %lld files %lld bytes %lld blocks %lld\n",
              static_cast<long long>(w.Counts.Folders), static_cast<long long>(w.Counts.Files),
              static_cast<long long>(w.Counts.Bytes), static_cast<long long>(w.Counts.Blocks));
  return 0;
}
