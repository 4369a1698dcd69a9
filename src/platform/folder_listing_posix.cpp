// The folder listing on POSIX: one open folder descriptor, its entries read in large batches,
// and each entry examined with one fstatat relative to the open folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_listing.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace volumar::platform {

namespace {

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

TListOpen OpenFailure(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return TListOpen::loPathNotFound;
    default:
      return TListOpen::loOtherFailure;
  }
}

class TPosixListing : public IFolderListing {
 public:
  TPosixListing() = default;
  ~TPosixListing() override { Close(); }
  TPosixListing(const TPosixListing&) = delete;
  TPosixListing& operator=(const TPosixListing&) = delete;

  TListOpen Open(std::string_view pattern) override {
    Close();
    if (!pattern.empty() && pattern.back() == '*') pattern.remove_suffix(1);
    path_.assign(pattern);
    int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OpenFailure(errno);
    if (!KnownDevice(dev_)) {
      struct stat st;
      if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return OpenFailure(err);
      }
      dev_ = st.st_dev;
    }
    Listed(dev_);
    if (!StartReading(fd)) return TListOpen::loOtherFailure;
    // A folder always lists "." and "..": nothing at all means it could not be read (or it
    // was removed while open).
    if (!Next()) {
      Close();
      return TListOpen::loOtherFailure;
    }
    return TListOpen::loFirst;
  }

  const TListEntry& Entry() const override { return entry_; }

  bool Next() override {
    for (;;) {
      const char* name = NextName();
      if (name == nullptr) return false;
      entry_.Name = std::string_view(name);
      if (IsDotName(name)) {
        entry_.Attr = faDirectory;
        entry_.Size = 0;
        return true;
      }
      struct stat st;
      // An entry removed since the folder was read is no longer there to count.
      if (fstatat(Fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry_.Size = 0;
      if (S_ISLNK(st.st_mode)) {
        entry_.Attr = faReparsePoint;
      } else if (S_ISDIR(st.st_mode)) {
        // A folder on another device is a mount point: not entered, like a Windows junction.
        entry_.Attr = faDirectory;
        if (st.st_dev != dev_) {
          entry_.Attr |= faReparsePoint;
          if (!listed_.empty()) listed_.back().AllOnItsDevice = false;
        }
      } else {
        entry_.Attr = 0;
        entry_.Size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
#if defined(SF_DATALESS)
        if ((st.st_flags & SF_DATALESS) != 0) entry_.Attr |= faOffline;
#endif
      }
      return true;
    }
  }

  void Close() override {
#if defined(__linux__)
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pos_ = len_ = 0;
#else
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
#endif
    entry_ = TListEntry{};
  }

 private:
  // The folders this listing has read that are ancestors of the one it reads now, outermost
  // first, each with the length of its path within listedPath_. A walk opens each subfolder
  // of a folder it has just read, and a subfolder of a folder without mount points lies on
  // that folder's device: the device is known without asking the system once per folder.
  struct TListed {
    size_t PathLength;
    dev_t Device;
    bool AllOnItsDevice;  // no subfolder was a mount point
  };

  // True with device set when path_ names a subfolder of a read folder on its device.
  bool KnownDevice(dev_t& device) {
    while (!listed_.empty()) {
      const size_t length = listed_.back().PathLength;
      if (length < path_.size() && path_.compare(0, length, listedPath_, 0, length) == 0) break;
      listed_.pop_back();
    }
    if (listed_.empty() || !listed_.back().AllOnItsDevice) return false;
    // One name and its separator below the read folder, nothing more.
    const size_t rest = listed_.back().PathLength;
    const size_t separator = path_.find('/', rest);
    if (separator != path_.size() - 1 || separator == rest) return false;
    const std::string_view name = std::string_view(path_).substr(rest, separator - rest);
    if (name == "." || name == "..") return false;
    device = listed_.back().Device;
    return true;
  }

  void Listed(dev_t device) {
    if (path_.empty() || path_.back() != '/') {
      listed_.clear();
      return;
    }
    listed_.push_back({path_.size(), device, true});
    listedPath_ = path_;
  }

  std::vector<TListed> listed_;
  std::string listedPath_;

#if defined(__linux__)
  struct TDirent64 {
    uint64_t Ino;
    int64_t Off;
    unsigned short RecLen;
    unsigned char Type;
    char Name[1];
  };
  static constexpr size_t BufferSize = 64 * 1024;

  bool StartReading(int fd) {
    if (!buffer_) buffer_ = std::make_unique<char[]>(BufferSize);
    fd_ = fd;
    pos_ = len_ = 0;
    return true;
  }
  int Fd() const {
    return fd_;
  }
  const char* NextName() {
    for (;;) {
      if (pos_ >= len_) {
        long n = syscall(SYS_getdents64, fd_, buffer_.get(), BufferSize);
        if (n <= 0) return nullptr;
        len_ = static_cast<size_t>(n);
        pos_ = 0;
      }
      const char* rec = buffer_.get() + pos_;
      unsigned short recLen;
      std::memcpy(&recLen, rec + offsetof(TDirent64, RecLen), sizeof recLen);
      uint64_t ino;
      std::memcpy(&ino, rec, sizeof ino);
      pos_ += recLen;
      if (ino == 0) continue;
      return rec + offsetof(TDirent64, Name);
    }
  }

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
#else
  bool StartReading(int fd) {
    dir_ = fdopendir(fd);
    if (dir_ == nullptr) {
      close(fd);
      return false;
    }
    return true;
  }
  int Fd() const {
    return dirfd(dir_);
  }
  const char* NextName() {
    struct dirent* d = readdir(dir_);
    return d != nullptr ? d->d_name : nullptr;
  }

  DIR* dir_ = nullptr;
#endif

  std::string path_;
  dev_t dev_ = 0;
  TListEntry entry_;
};

class TPosixFileSystem : public IFileSystem {
 public:
  std::unique_ptr<IFolderListing> NewListing() override {
    return std::make_unique<TPosixListing>();
  }

  std::string CurrentDirOfDrive(char) override {
    std::string buf(256, '\0');
    for (;;) {
      if (getcwd(buf.data(), buf.size()) != nullptr) {
        buf.resize(std::strlen(buf.c_str()));
        break;
      }
      if (errno != ERANGE) return {};  // removed, or out of reach
      buf.resize(buf.size() * 2);
    }
    // The name must lead back to this very folder: a folder on a detached mount, or one
    // replaced after the program started, is named by a path that now holds another.
    struct stat here {
    }, named{};
    if (buf.empty() || buf[0] != '/' || stat(".", &here) != 0 || stat(buf.c_str(), &named) != 0 ||
        here.st_dev != named.st_dev || here.st_ino != named.st_ino)
      return {};
    return buf;
  }
};

}  // namespace

IFileSystem& NativeFileSystem() {
  static TPosixFileSystem fs;
  return fs;
}

}  // namespace volumar::platform
