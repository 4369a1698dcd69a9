// The folder listing on POSIX: folders opened relative to their open parent, never through a
// link nor into a mount (Linux: openat2 with RESOLVE_NO_XDEV), entries read in large batches and
// each examined with one statx (fstatat elsewhere) relative to the open folder, save the folders
// that the entry type and the mount table already tell all about.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/mountinfo.h"
#include "platform/scoped_handle.h"

#if defined(__linux__)
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif

#include <atomic>

namespace volumar::platform {

namespace {

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

TListOpen OpenFailure(int err, std::string* reason) {
  if (reason != nullptr) *reason = std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return TListOpen::loPathNotFound;
    default:
      return TListOpen::loOtherFailure;
  }
}

TFileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// What examining an entry tells, whichever call told it.
struct TEntryStat {
  mode_t Mode = 0;
  TFileId Id;
  uint64_t Links = 1;
  int64_t Size = 0;
  int64_t Blocks = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t Mtime = 0;
  // Whether it is the root of a mount; unknown where the system does not say.
  enum { mrUnknown, mrNo, mrYes } MountRoot = mrUnknown;
  bool Dataless = false;  // macOS: its data is not on this machine
};

TEntryStat FromStat(const struct stat& st) {
  TEntryStat e;
  e.Mode = st.st_mode;
  e.Id = IdOf(st);
  e.Links = static_cast<uint64_t>(st.st_nlink);
  e.Size = static_cast<int64_t>(st.st_size);
  e.Blocks = static_cast<int64_t>(st.st_blocks);
  e.Uid = static_cast<uint32_t>(st.st_uid);
  e.Gid = static_cast<uint32_t>(st.st_gid);
  e.Mtime = static_cast<int64_t>(st.st_mtime);
#if defined(SF_DATALESS)
  e.Dataless = (st.st_flags & SF_DATALESS) != 0;
#endif
  return e;
}

#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
// statx gives what fstatat does at the same cost, and whether the entry is the root of a mount:
// a file bind-mounted over a file shows no other sign.
std::atomic<bool> StatxMissing = false;

bool ExamineEntry(int fd, const char* name, TEntryStat& out) {
  if (!StatxMissing.load(std::memory_order_relaxed)) {
    struct statx sx;
    constexpr unsigned Wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                STATX_BLOCKS | STATX_UID | STATX_GID | STATX_MTIME;
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, Wanted, &sx) == 0) {
      out.Mode = sx.stx_mode;
      out.Id = {static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
      out.Links = sx.stx_nlink;
      out.Size = static_cast<int64_t>(sx.stx_size);
      out.Blocks = static_cast<int64_t>(sx.stx_blocks);
      out.Uid = sx.stx_uid;
      out.Gid = sx.stx_gid;
      out.Mtime = sx.stx_mtime.tv_sec;
      out.MountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ? TEntryStat::mrUnknown
                      : (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? TEntryStat::mrYes
                                                                         : TEntryStat::mrNo;
      return true;
    }
    if (errno != ENOSYS) return false;
    StatxMissing = true;
  }
  struct stat st;
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  out = FromStat(st);
  return true;
}
#else
bool ExamineEntry(int fd, const char* name, TEntryStat& out) {
  struct stat st;
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  out = FromStat(st);
  return true;
}
#endif

TEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TEntryKind::ekRegular;
  if (S_ISDIR(mode)) return TEntryKind::ekDirectory;
  if (S_ISLNK(mode)) return TEntryKind::ekSymlink;
  if (S_ISFIFO(mode)) return TEntryKind::ekFifo;
  if (S_ISSOCK(mode)) return TEntryKind::ekSocket;
  if (S_ISCHR(mode)) return TEntryKind::ekCharDevice;
  if (S_ISBLK(mode)) return TEntryKind::ekBlockDevice;
  return TEntryKind::ekOther;
}

// The folders that the mount table lists as mount points on one device. A bind mount of a
// folder of the same device shows no change of device, so only the table tells it: the inodes
// of those mount points are the candidates, and a folder that is one is asked whether it is
// really the root of a mount (the bind source itself has the same inode and is entered).
//
// Every mount point, of any device, also lends its last name to Names: a folder of another
// name cannot be a mount point, so a listing may know it for a folder by its entry type alone.
//
// The devices of the kernel's own file systems (proc, sysfs and the like) are kept too: their
// mount points are never entered, not even with -mounts.
struct TMountPoints {
  uint64_t Device = 0;
  bool Known = false;
  std::vector<uint64_t> Inodes;  // sorted
  std::vector<std::string> Names;  // sorted; empty when the table could not be read
  std::vector<uint64_t> KernelDevices;  // sorted

  void Load(uint64_t device) {
    if (Known && Device == device) return;
    Known = true;
    Device = device;
    Inodes.clear();
    Names.clear();
    KernelDevices.clear();
#if defined(__linux__)
    for (const TMountEntry& m : ReadMountTable()) {
      const size_t slash = m.MountPoint.rfind('/');
      Names.push_back(slash == std::string::npos ? m.MountPoint : m.MountPoint.substr(slash + 1));
      if (IsKernelFileSystem(m.FsType)) KernelDevices.push_back(makedev(m.Major, m.Minor));
      if (makedev(m.Major, m.Minor) != device) continue;
      struct stat st;
      if (fstatat(AT_FDCWD, m.MountPoint.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) ==
              0 &&
          static_cast<uint64_t>(st.st_dev) == device)
        Inodes.push_back(static_cast<uint64_t>(st.st_ino));
    }
    std::sort(Inodes.begin(), Inodes.end());
    std::sort(Names.begin(), Names.end());
    std::sort(KernelDevices.begin(), KernelDevices.end());
#endif
  }

  bool IsKernelDevice(uint64_t device) const {
    return std::binary_search(KernelDevices.begin(), KernelDevices.end(), device);
  }

  bool MayBeMountPoint(std::string_view name) const {
    return std::binary_search(Names.begin(), Names.end(), name);
  }

  bool IsCandidate(const TFileId& id) const {
    return id.Device == Device && std::binary_search(Inodes.begin(), Inodes.end(), id.Inode);
  }
};

// True unless the system says name in folder fd is not the root of a mount.
bool IsMountRoot(int fd, const char* name) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  struct statx sx;
  if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)fd;
  (void)name;
#endif
  return true;
}

class TPosixListing : public IFolderListing {
 public:
  explicit TPosixListing(const TMountPoints& mounts) : mounts_(mounts) {}
  ~TPosixListing() override { Close(); }
  TPosixListing(const TPosixListing&) = delete;
  TPosixListing& operator=(const TPosixListing&) = delete;

  TListOpen Open(const TFolderHandle& folder, std::string* reason) override {
    Close();
    if (!folder.Valid()) return OpenFailure(EBADF, reason);
    dev_ = folder.Id().Device;
    if (!StartReading(static_cast<int>(folder.Value()))) return OpenFailure(error_, reason);
    // A folder always lists "." and "..": nothing at all means it could not be read (or it
    // was removed while open).
    if (!Next()) {
      if (error_ == 0) error_ = ENOENT;
      const TListOpen outcome = OpenFailure(error_, reason);
      Close();
      return outcome;
    }
    return TListOpen::loFirst;
  }

  const TListEntry& Entry() const override { return entry_; }

  void ExamineFolders(bool on) override { examineFolders_ = on; }

  bool Next() override {
    for (;;) {
      const char* name = NextName();
      if (name == nullptr) return false;
      entry_.Name = std::string_view(name);
      if (IsDotName(name)) {
        entry_ = TListEntry{};
        entry_.Name = std::string_view(name);
        entry_.Attr = faDirectory;
        entry_.Kind = TEntryKind::ekDirectory;
        return true;
      }
      if (IsPlainFolder(name)) {
        FillFolder();
        return true;
      }
      TEntryStat st;
      if (!ExamineEntry(Fd(), name, st)) {
        // An entry removed since the folder was read is no longer there to count; any other
        // failure (a folder readable but not searchable) leaves the figures incomplete.
        if (errno == ENOENT) continue;
        error_ = errno;
        return false;
      }
      Fill(name, st);
      return true;
    }
  }

  bool Failed(std::string* reason) const override {
    if (error_ != 0 && reason != nullptr) *reason = std::strerror(error_);
    return error_ != 0;
  }

  void Close() override {
#if defined(__linux__)
    fd_ = -1;
    pos_ = len_ = 0;
#else
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
#endif
    error_ = 0;
    entry_ = TListEntry{};
  }

 private:
  void Fill(const char* name, const TEntryStat& st) {
    entry_.Id = st.Id;
    entry_.Links = st.Links;
    entry_.Kind = KindOf(st.Mode);
    entry_.Size = 0;
    entry_.Allocated = 0;
    entry_.MountPoint = false;
    entry_.Mode = static_cast<uint32_t>(st.Mode);
    entry_.Uid = st.Uid;
    entry_.Gid = st.Gid;
    entry_.Mtime = st.Mtime;
    if (S_ISLNK(st.Mode)) {
      entry_.Attr = faReparsePoint;
      return;
    }
    entry_.Attr = S_ISDIR(st.Mode) ? faDirectory : 0;
    // A mount point, folder or file, is passed over like a Windows junction: what it shows lives
    // elsewhere (another volume, or another place of this one for a bind mount). A folder may
    // be entered on request, unless the kernel's own file system is mounted there.
    if (IsMountPoint(name, st)) {
      entry_.Attr |= faReparsePoint;
      entry_.MountPoint = S_ISDIR(st.Mode) && !mounts_.IsKernelDevice(st.Id.Device);
    }
    if (S_ISDIR(st.Mode) && !examineFolders_) return;
    entry_.Size = st.Size > 0 ? static_cast<uint64_t>(st.Size) : 0;
    entry_.Allocated = st.Blocks > 0 ? static_cast<uint64_t>(st.Blocks) * 512 : 0;
    if (st.Blocks > 0 && entry_.Allocated / 512 != static_cast<uint64_t>(st.Blocks))
      entry_.Allocated = UINT64_MAX;
    if (st.Dataless) entry_.Attr |= faOffline;
  }

  // An entry on another device than its folder is a mount point; so is one the system calls the
  // root of a mount. Where it does not say, an entry the mount table names is asked.
  bool IsMountPoint(const char* name, const TEntryStat& st) const {
    if (st.Id.Device != dev_) return true;
    if (st.MountRoot != TEntryStat::mrUnknown) return st.MountRoot == TEntryStat::mrYes;
    return mounts_.IsCandidate(st.Id) && IsMountRoot(Fd(), name);
  }

#if defined(__linux__)
  // A folder needs no fstatat where the listing's entry type and number are what it would give:
  // its number is its inode and its device the listing's, unless it is a mount point. That
  // holds on the file systems named here (not on btrfs, whose subvolumes are other devices,
  // nor on overlay file systems, whose folder numbers may differ from their inodes).
  bool IsPlainFolder(const char* name) {
    if (type_ != DT_DIR || mounts_.Names.empty()) return false;
    if (!plainKnown_ || plainDevice_ != dev_) {
      struct statfs fs;
      plainKnown_ = true;
      plainDevice_ = dev_;
      plainFolders_ = fstatfs(fd_, &fs) == 0 &&
                      (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC ||
                       fs.f_type == TMPFS_MAGIC);
    }
    return plainFolders_ && !mounts_.MayBeMountPoint(name);
  }
  void FillFolder() {
    entry_.Id = {dev_, ino_};
    entry_.Links = 1;
    entry_.Kind = TEntryKind::ekDirectory;
    entry_.Size = 0;
    entry_.Allocated = 0;
    entry_.Attr = faDirectory;
    entry_.MountPoint = false;
    entry_.Mode = 0;
    entry_.Uid = entry_.Gid = 0;
    entry_.Mtime = 0;
  }
  bool plainKnown_ = false;
  bool plainFolders_ = false;
  uint64_t plainDevice_ = 0;
#else
  bool IsPlainFolder(const char*) { return false; }
  void FillFolder() {}
#endif

  const TMountPoints& mounts_;
  int error_ = 0;
  bool examineFolders_ = false;

#if defined(__linux__)
  struct TDirent64 {
    uint64_t Ino;
    int64_t Off;
    unsigned short RecLen;
    unsigned char Type;
    char Name[1];
  };
  // Enough for hundreds of names a call; small, since every reader thread has one.
  static constexpr size_t BufferSize = 4 * 1024;

  // The handle's descriptor is read directly: its position is the pass's.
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
        const long n = RetryOnInterrupt(
            [&] { return syscall(SYS_getdents64, fd_, buffer_.get(), BufferSize); });
        if (n < 0) error_ = errno;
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
      ino_ = ino;
      type_ = static_cast<unsigned char>(rec[offsetof(TDirent64, Type)]);
      return rec + offsetof(TDirent64, Name);
    }
  }

  int fd_ = -1;
  uint64_t ino_ = 0;            // of the entry NextName gave
  unsigned char type_ = DT_UNKNOWN;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
#else
  // The directory stream takes its own descriptor, so the handle keeps its one.
  bool StartReading(int fd) {
    const int own = RetryOnInterrupt([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
    if (own < 0) {
      error_ = errno;
      return false;
    }
    dir_ = fdopendir(own);
    if (dir_ == nullptr) {
      error_ = errno;
      close(own);
      return false;
    }
    return true;
  }
  int Fd() const {
    return dirfd(dir_);
  }
  const char* NextName() {
    errno = 0;
    struct dirent* d = readdir(dir_);
    if (d == nullptr && errno != 0) error_ = errno;
    return d != nullptr ? d->d_name : nullptr;
  }

  DIR* dir_ = nullptr;
#endif

  uint64_t dev_ = 0;
  TListEntry entry_;
};

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

enum class TVolumeKind { vkMeasured, vkKernel };

#if defined(__linux__)
// The statfs types of the file systems IsKernelFileSystem names.
bool IsKernelFileSystemMagic(uint64_t type) {
  static constexpr uint64_t Kernel[] = {
      PROC_SUPER_MAGIC, SYSFS_MAGIC,    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,
      TRACEFS_MAGIC,    SECURITYFS_MAGIC, PSTOREFS_MAGIC,   BPF_FS_MAGIC,        DEVPTS_SUPER_MAGIC,
      0x19800202 /* mqueue */, 0x62656570 /* configfs */, 0x65735543 /* fusectl */};
  for (uint64_t k : Kernel)
    if (type == k) return true;
  return false;
}
#endif

// The volume of an open folder: its cluster size into cluster (left as it is when the system
// does not say), and whether it is one of the kernel's own file systems.
TVolumeKind VolumeKindOf(int fd, int64_t& cluster) {
#if defined(__linux__)
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return TVolumeKind::vkMeasured;
  const uint64_t unit = fs.f_frsize > 0 ? static_cast<uint64_t>(fs.f_frsize)
                                        : static_cast<uint64_t>(fs.f_bsize);
  if (unit > 0 && unit <= INT32_MAX) cluster = static_cast<int64_t>(unit);
  return IsKernelFileSystemMagic(static_cast<uint64_t>(fs.f_type)) ? TVolumeKind::vkKernel
                                                                   : TVolumeKind::vkMeasured;
#else
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0) return TVolumeKind::vkMeasured;
  const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  if (unit > 0 && unit <= INT32_MAX) cluster = static_cast<int64_t>(unit);
  return TVolumeKind::vkMeasured;
#endif
}

#if defined(__linux__)
// The mount of an open descriptor, where the system tells it (Linux 5.8); 0 where it does not.
uint64_t MountIdOf(int fd) {
#if defined(STATX_MNT_ID)
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID) != 0)
    return sx.stx_mnt_id;
#else
  (void)fd;
#endif
  return 0;
}

std::atomic<bool> Openat2Missing = false;

// Opens the subfolder name of parentFd without following a link (ELOOP) and without entering a
// mount made on it (EXDEV), whenever it was made: openat2 refuses both in the one call. A kernel
// without it (before Linux 5.6, or a sandbox that refuses it) opens with openat and compares the
// mount of the folder opened with its parent's.
// With crossMounts the mount on the folder is entered, as its listing reported it.
int OpenSubfolderAt(int parentFd, const char* name, bool crossMounts) {
  if (!Openat2Missing.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = FolderOpenFlags | O_NOFOLLOW;
    how.resolve = crossMounts ? RESOLVE_NO_SYMLINKS : RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
    const int fd = static_cast<int>(
        RetryOnInterrupt([&] { return syscall(SYS_openat2, parentFd, name, &how, sizeof how); }));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    if (errno == ENOSYS) Openat2Missing = true;
  }
  const int fd =
      RetryOnInterrupt([&] { return openat(parentFd, name, FolderOpenFlags | O_NOFOLLOW); });
  if (fd < 0 || crossMounts) return fd;
  const uint64_t mount = MountIdOf(fd);
  if (mount != 0 && mount != MountIdOf(parentFd)) {
    close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}
#else
int OpenSubfolderAt(int parentFd, const char* name, bool) {
  return RetryOnInterrupt([&] { return openat(parentFd, name, FolderOpenFlags | O_NOFOLLOW); });
}
#endif

class TPosixFileSystem : public IFileSystem {
 public:
  std::unique_ptr<IFolderListing> NewListing() override {
    return std::make_unique<TPosixListing>(mounts_);
  }

  TListOpen OpenFolder(std::string_view path, TFolderHandle& folder, std::string* reason) override {
    folder.Reset();
    if (path.find('\0') != std::string_view::npos) return OpenFailure(ENOENT, reason);
    const std::string text(path);
    TDescriptor fd(RetryOnInterrupt([&] { return open(text.c_str(), FolderOpenFlags); }));
    if (!fd) return OpenFailure(errno, reason);
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) return OpenFailure(errno, reason);
    mounts_.Load(static_cast<uint64_t>(st.st_dev));
    folder = TFolderHandle(*this, fd.Release(), IdOf(st));
    return TListOpen::loFirst;
  }

  TListOpen OpenSubfolder(const TFolderHandle& parent, std::string_view name, const TFileId& listed,
                          bool mustMatch, TFolderHandle& folder, std::string* reason) override {
    return Open(parent, name, listed, mustMatch, false, folder, reason);
  }

  TListOpen OpenMount(const TFolderHandle& parent, std::string_view name, const TFileId& listed,
                      bool mustMatch, TFolderHandle& folder, int64_t* cluster,
                      std::string* reason) override {
    const TListOpen opened = Open(parent, name, listed, mustMatch, true, folder, reason);
    if (opened != TListOpen::loFirst || cluster == nullptr) return opened;
    // Once per mount point entered: what the volume's files are rounded to, and whether it is
    // the kernel's (mounted since the mount table was read).
    const TVolumeKind kind = VolumeKindOf(static_cast<int>(folder.Value()), *cluster);
    if (kind == TVolumeKind::vkKernel) {
      folder.Reset();
      if (reason != nullptr) *reason = "a kernel file system";
      return TListOpen::loPassedOver;
    }
    return opened;
  }

  // OpenSubfolder, and OpenMount with crossMounts.
  TListOpen Open(const TFolderHandle& parent, std::string_view name, const TFileId& listed,
                 bool mustMatch, bool crossMounts, TFolderHandle& folder, std::string* reason) {
    folder.Reset();
    if (!parent.Valid()) return OpenFailure(EBADF, reason);
    // A name of the listing: never longer than NAME_MAX, so it takes its NUL on the stack.
    char text[NAME_MAX + 1];
    if (name.size() > NAME_MAX || name.find('\0') != std::string_view::npos)
      return OpenFailure(name.size() > NAME_MAX ? ENAMETOOLONG : ENOENT, reason);
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    const int parentFd = static_cast<int>(parent.Value());
    TDescriptor fd(OpenSubfolderAt(parentFd, text, crossMounts));
    if (!fd) {
      const int err = errno;
      // A volume mounted on the folder since it was listed: passed over as a mount point is.
      // Reopening a folder the walk listed, it is a folder that cannot be reached again.
      if (err == EXDEV) {
        if (reason != nullptr) *reason = "a volume was mounted on it during the scan";
        return mustMatch ? TListOpen::loOtherFailure : TListOpen::loPassedOver;
      }
      // O_NOFOLLOW refuses a link with ELOOP (some systems: ENOTDIR, told apart by a look).
      struct stat st;
      if (err == ELOOP ||
          (err == ENOTDIR && fstatat(parentFd, text, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode))) {
        if (reason != nullptr) *reason = std::strerror(err);
        return TListOpen::loPassedOver;
      }
      return OpenFailure(err, reason);
    }
    if (mustMatch) {
      struct stat st;
      if (fstat(fd.Get(), &st) != 0) return OpenFailure(errno, reason);
      if (!(IdOf(st) == listed)) {
        if (reason != nullptr) *reason = "replaced by another folder during the scan";
        return TListOpen::loOtherFailure;
      }
    }
    folder = TFolderHandle(*this, fd.Release(), listed);
    return TListOpen::loFirst;
  }

  int64_t ReadFileStart(const TFolderHandle& folder, std::string_view name, char* buffer,
                        size_t size) override {
    char text[NAME_MAX + 1];
    if (!folder.Valid() || name.size() > NAME_MAX || name.find('\0') != std::string_view::npos)
      return -1;
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    // Non-blocking: a FIFO in the file's place must not stop the scan.
    TDescriptor fd(RetryOnInterrupt([&] {
      return openat(static_cast<int>(folder.Value()), text,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat st;
    if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    size_t got = 0;
    while (got < size) {
      const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buffer + got, size - got); });
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
  }

  bool ExamineFolder(const TFolderHandle& folder, TListEntry& self) override {
    struct stat st;
    if (!folder.Valid() || fstat(static_cast<int>(folder.Value()), &st) != 0) return false;
    self.Size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    self.Allocated = st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
    self.Mode = static_cast<uint32_t>(st.st_mode);
    self.Uid = static_cast<uint32_t>(st.st_uid);
    self.Gid = static_cast<uint32_t>(st.st_gid);
    self.Mtime = static_cast<int64_t>(st.st_mtime);
    return true;
  }

  void CloseFolder(intptr_t value) override { close(static_cast<int>(value)); }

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

 private:
  // Loaded when a walk opens its root, read by every listing after.
  TMountPoints mounts_;
};

}  // namespace

IFileSystem& NativeFileSystem() {
  static TPosixFileSystem fs;
  return fs;
}

}  // namespace volumar::platform
