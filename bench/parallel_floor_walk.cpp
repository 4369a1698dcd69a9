// The floor for a parallel scan: the system calls a scan cannot do without, made by several
// threads at once, and nothing else. The threads share a stack of open folders whose subfolders
// are still to be opened. A thread takes the next subfolder name from the folder on top, opens
// it relative to that folder's descriptor, reads its entries in large batches, tells subfolders
// apart by the entry type (fstatat only when the file system does not say), makes one fstatat
// per other entry and, if the folder has subfolders, puts it on the stack in its turn. A
// folder's descriptor is closed as soon as its last subfolder has been opened, and no more than
// --max-open folders wait on the stack with their descriptor open: past that a folder waits
// without one and is opened again, name by name from the top, when its subfolders are taken.
// Symbolic links and folders on another device are neither entered nor counted, as the scanner
// does; each opened folder gets one fstat, for its device.
//
//   volumar_parallel_floor [--threads=N] [--max-open=N] DIR
//   prints: folders N files N bytes N blocks N, the same counts as volumar_floor
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct TCounts {
  int64_t Folders = 0;
  int64_t Files = 0;
  int64_t Bytes = 0;
  int64_t Blocks = 0;
};

constexpr size_t BufferSize = 64 * 1024;
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder whose subfolders are still to be opened. Path and Subfolders are written by the one
// thread that reads the folder and only read once the folder is on the stack; the rest belongs
// to the shared state's lock.
struct TFolder {
  std::string Path;        // from the root, "" for the root itself; used only to open it again
  std::string Subfolders;  // names, each ended by '\0'
  int Fd = -1;             // -1 while the folder waits without a descriptor
  size_t Next = 0;         // offset in Subfolders of the next name to hand out
  size_t Unopened = 0;     // names handed out or not, whose folder has not been opened yet
};

struct TShared {
  int RootFd = -1;
  dev_t Device = 0;
  size_t MaxOpen = 256;

  std::mutex Lock;
  std::condition_variable Wake;
  std::vector<TFolder*> Stack;  // folders with names still to hand out
  size_t Busy = 0;              // threads between taking a name and finishing its folder
  size_t Idle = 0;              // threads waiting for a name
  size_t OpenOnStack = 0;       // descriptors held by folders that wait for their subfolders
};

struct TWorker {
  TShared* Shared = nullptr;
  std::unique_ptr<char[]> Buffer = std::make_unique<char[]>(BufferSize);
  TCounts Counts;
};

bool IsDotName(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Calls f(name, type) for every entry of the open folder fd, "." and ".." included.
template <typename F>
void ForEachEntry(int fd, char* buffer, F f) {
#if defined(__linux__)
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, BufferSize);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const char* rec = buffer + pos;
      unsigned short recLen;
      std::memcpy(&recLen, rec + offsetof(struct dirent64, d_reclen), sizeof recLen);
      pos += recLen;
      f(rec + offsetof(struct dirent64, d_name),
        static_cast<unsigned char>(rec[offsetof(struct dirent64, d_type)]));
    }
  }
#else
  (void)buffer;
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) return;
  while (struct dirent* d = readdir(dir)) f(d->d_name, d->d_type);
  closedir(dir);
#endif
}

// Opens the folder at path (relative to the root, no symbolic link followed on the way) again.
int Reopen(const TShared& s, const std::string& path) {
  int fd = dup(s.RootFd);
  for (size_t at = 0; fd >= 0 && at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(at, end - at);
    const int next = openat(fd, name.c_str(), FolderFlags);
    close(fd);
    fd = next;
    at = end + 1;
  }
  return fd;
}

// Reads the open folder fd: counts it and its files, collects its subfolders. Gives the folder
// with its descriptor, or null when it has no subfolders (fd is then closed) or is on another
// device (not counted).
std::unique_ptr<TFolder> ReadFolder(TWorker& w, int fd, std::string path) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != w.Shared->Device) {
    close(fd);
    return nullptr;
  }
  ++w.Counts.Folders;
  auto folder = std::make_unique<TFolder>();
  folder->Path = std::move(path);
  ForEachEntry(fd, w.Buffer.get(), [&](const char* name, unsigned char type) {
    if (IsDotName(name)) return;
    if (type == DT_DIR) {
      folder->Subfolders.append(name, std::strlen(name) + 1);
      return;
    }
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {  // only when the entry type was unknown
      if (st.st_dev == w.Shared->Device) folder->Subfolders.append(name, std::strlen(name) + 1);
    } else if (!S_ISLNK(st.st_mode)) {
      ++w.Counts.Files;
      w.Counts.Bytes += st.st_size;
      w.Counts.Blocks += st.st_blocks;
    }
  });
  if (folder->Subfolders.empty()) {
    close(fd);
    return nullptr;
  }
  folder->Fd = fd;
  folder->Unopened = 0;
  for (char c : folder->Subfolders) folder->Unopened += c == '\0';
  return folder;
}

// Puts a read folder on the stack, or lets it wait without its descriptor when enough do.
// Called with the lock held; gives the descriptor to close, or -1.
int PushLocked(TShared& s, std::unique_ptr<TFolder> folder) {
  int toClose = -1;
  if (s.OpenOnStack < s.MaxOpen) {
    ++s.OpenOnStack;
  } else {
    toClose = folder->Fd;
    folder->Fd = -1;
  }
  s.Stack.push_back(folder.release());
  return toClose;
}

void Work(TWorker& w) {
  TShared& s = *w.Shared;
  std::unique_lock lock(s.Lock);
  for (;;) {
    if (s.Stack.empty()) {
      if (s.Busy == 0) break;  // nothing left to hand out, and nobody can add more
      ++s.Idle;
      s.Wake.wait(lock);
      --s.Idle;
      continue;
    }
    TFolder* parent = s.Stack.back();
    const char* name = parent->Subfolders.data() + parent->Next;
    const size_t nameLength = std::strlen(name);
    parent->Next += nameLength + 1;
    if (parent->Next == parent->Subfolders.size()) s.Stack.pop_back();
    int parentFd = parent->Fd;
    ++s.Busy;
    lock.unlock();

    // The parent cannot go away before its Unopened count falls, which only this thread does
    // for this name; its Path and Subfolders no longer change.
    std::string path = parent->Path;
    if (!path.empty()) path += '/';
    path.append(name, nameLength);
    int reopened = -1;
    if (parentFd < 0) parentFd = reopened = Reopen(s, parent->Path);
    int fd = parentFd >= 0 ? openat(parentFd, name, FolderFlags) : -1;
    bool keptReopened = false;

    lock.lock();
    if (reopened >= 0 && parent->Fd < 0 && s.OpenOnStack < s.MaxOpen && parent->Unopened > 1) {
      // Its other subfolders can use the descriptor just opened.
      parent->Fd = reopened;
      ++s.OpenOnStack;
      keptReopened = true;
    }
    int parentToClose = -1;
    TFolder* finished = nullptr;
    if (--parent->Unopened == 0) {
      if (parent->Fd >= 0) {
        parentToClose = parent->Fd;
        --s.OpenOnStack;
      }
      finished = parent;
    }
    lock.unlock();
    if (reopened >= 0 && !keptReopened) close(reopened);
    if (parentToClose >= 0) close(parentToClose);
    delete finished;

    std::unique_ptr<TFolder> folder;
    if (fd >= 0) {
      folder = ReadFolder(w, fd, std::move(path));
    } else {
      ++w.Counts.Folders;  // a folder that cannot be opened still counts, as in the floor
    }

    lock.lock();
    int toClose = -1;
    size_t added = 0;
    if (folder) {
      added = folder->Unopened;
      toClose = PushLocked(s, std::move(folder));
    }
    --s.Busy;
    if (s.Idle > 0) {
      if (s.Stack.empty() && s.Busy == 0) {
        s.Wake.notify_all();  // the walk is over
      } else if (added > 1) {
        s.Wake.notify_all();
      } else if (added == 1) {
        s.Wake.notify_one();
      }
    }
    if (toClose >= 0) {
      lock.unlock();
      close(toClose);
      lock.lock();
    }
  }
  s.Wake.notify_all();
}

bool ParseCount(const char* arg, const char* prefix, size_t& out) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  char* end = nullptr;
  const long long v = std::strtoll(arg + n, &end, 10);
  if (end == arg + n || *end != '\0' || v < 0 || v > 100000) {
    std::fprintf(stderr, "volumar_parallel_floor: bad number in %s\n", arg);
    std::exit(2);
  }
  out = static_cast<size_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TShared shared;
  size_t threads = 8;
  const char* root = nullptr;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (ParseCount(argv[i], "--threads=", threads) ||
        ParseCount(argv[i], "--max-open=", shared.MaxOpen)) {
      continue;
    }
    usage |= root != nullptr || argv[i][0] == '-';
    root = argv[i];
  }
  if (usage || root == nullptr || threads == 0 || threads > 1024) {
    std::fprintf(stderr, "usage: volumar_parallel_floor [--threads=N] [--max-open=N] DIR\n");
    return 2;
  }
  shared.RootFd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (shared.RootFd < 0 || fstat(shared.RootFd, &st) != 0) {
    std::fprintf(stderr, "volumar_parallel_floor: %s is not a folder\n", root);
    return 1;
  }
  shared.Device = st.st_dev;

  std::vector<TWorker> workers(threads);
  for (TWorker& w : workers) w.Shared = &shared;
  // The root is read on its own descriptor (RootFd stays open for reopening).
  if (auto folder = ReadFolder(workers[0], dup(shared.RootFd), std::string())) {
    const int toClose = PushLocked(shared, std::move(folder));
    if (toClose >= 0) close(toClose);
  }
  std::vector<std::thread> pool;
  for (size_t i = 1; i < threads; ++i) pool.emplace_back(Work, std::ref(workers[i]));
  Work(workers[0]);
  for (std::thread& t : pool) t.join();

  TCounts total;
  for (const TWorker& w : workers) {
    total.Folders += w.Counts.Folders;
    total.Files += w.Counts.Files;
    total.Bytes += w.Counts.Bytes;
    total.Blocks += w.Counts.Blocks;
  }
  std::printf("folders %lld files %lld bytes %lld blocks %lld\n",
              static_cast<long long>(total.Folders), static_cast<long long>(total.Files),
              static_cast<long long>(total.Bytes), static_cast<long long>(total.Blocks));
  return 0;
}
