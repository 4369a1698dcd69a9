// The folder listing service. A walk opens a folder once (the root by its path, every other
// folder relative to its open parent, never by a path that could have changed since the parent
// was listed), keeps it as a TFolderHandle, and reads its entries with an IFolderListing.
//
// Ownership: a TFolderHandle owns the open folder (a POSIX descriptor; on Windows the folder's
// path) and closes it when it goes; it may be moved to another owner, and to another thread,
// as long as the file system that opened it outlives it. A listing borrows the handle only
// while it reads it and owns nothing but its own buffers. Nothing here is shared between
// threads: each thread lists with listings of its own; handles may cross threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform_text.h"

namespace volumar::platform {

inline constexpr uint32_t faVolumeLabel = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faSparseFile = 0x200;
inline constexpr uint32_t faReparsePoint = 0x400;
inline constexpr uint32_t faCompressed = 0x800;
inline constexpr uint32_t faOffline = 0x1000;
// Not a Windows attribute: the entry is listed but could not be examined (a dump's file marked
// `read_error`), so nothing of it can be counted.
inline constexpr uint32_t faUnreadable = 0x80000000;
// Not a Windows attribute: the entry stands for a run of plain files already counted by the
// run's rules (a dump read with its files folded): Links files, occupying Size bytes, of which
// Allocated are waste. Only a file system that counts for the scan gives one.
inline constexpr uint32_t faSummary = 0x40000000;
// Not Windows attributes: the listing's source left the entry out, and these bits say why as a
// number of its own (a dump: the `excluded` word its writer gave), so that a dump written again
// keeps the word. A scan passes such an entry over as it passes over a link, faReparsePoint
// set as well. Only a file system read from a dump gives one.
inline constexpr uint32_t faLeftOutMask = 0x07000000;
inline constexpr int faLeftOutShift = 24;

// What an entry is, as the system says: a dump names the type of what is not a regular file.
enum class TEntryKind : uint8_t {
  ekRegular,
  ekDirectory,
  ekSymlink,
  ekFifo,
  ekSocket,
  ekCharDevice,
  ekBlockDevice,
  ekOther
};

// A file's or folder's identity on its system: device and inode number (POSIX). Windows
// listings give none (both 0).
struct TFileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

struct TListEntry {
  std::string_view Name;  // valid until the next Next(), Open() or Close()
  uint32_t Attr = 0;      // the Windows attribute word; POSIX sets the bits above
  // The size a listing shows (st_size); 0 for links, and for folders unless the listing was
  // asked to examine them (ExamineFolders), which only a dump's writer needs.
  uint64_t Size = 0;
  // The bytes the system allocated to it: POSIX st_blocks * 512; Windows the compressed size
  // of sparse and compressed files, else Size.
  uint64_t Allocated = 0;
  TFileId Id;
  uint64_t Links = 1;  // names of the file (st_nlink); 1 where the system does not say
  TEntryKind Kind = TEntryKind::ekRegular;
  // A folder that is the root of another mount (another volume, or a bind mount) that may be
  // entered with OpenMount: it carries faReparsePoint all the same, so a walk that stays on its
  // volume passes it over. Never set for a kernel file system (proc, sysfs and the like).
  bool MountPoint = false;
  // What the examining call gave beside the figures (POSIX): the whole st_mode, owner, group
  // and modification time. Mode 0: not known (Windows, and folders not examined).
  uint32_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t Mtime = 0;
};

enum class TListOpen {
  loFirst,         // opened: for a listing, a first entry is available
  loPathNotFound,  // the folder does not exist (or is not a folder)
  loOtherFailure,  // any other failure: access denied, too many open files, changed identity
  loPassedOver     // the name is now a link: passed over as the listing would have
};

class IFileSystem;

// An open folder. Movable, not copyable; Reset or destruction closes it through the file
// system that opened it. Id is the folder's identity as its opener knew it: for the root, the
// system's answer; for a subfolder, what its parent's listing reported.
class TFolderHandle {
 public:
  TFolderHandle() = default;
  TFolderHandle(IFileSystem& owner, intptr_t value, TFileId id, std::string path = {})
      : owner_(&owner), value_(value), id_(id), path_(std::move(path)) {}
  ~TFolderHandle() { Reset(); }
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;
  TFolderHandle(TFolderHandle&& other) noexcept { *this = std::move(other); }
  TFolderHandle& operator=(TFolderHandle&& other) noexcept;

  bool Valid() const { return owner_ != nullptr; }
  // What the file system that opened it keeps: a descriptor on POSIX.
  intptr_t Value() const { return value_; }
  const TFileId& Id() const { return id_; }
  // The folder's path with its trailing separator, where the file system needs one (Windows,
  // the in-memory fake); empty on POSIX.
  const std::string& Path() const { return path_; }
  void Reset();

 private:
  IFileSystem* owner_ = nullptr;
  intptr_t value_ = -1;
  TFileId id_;
  std::string path_;
};

// One pass over the entries of an open folder. Reusable: Open after Close starts a new pass
// without allocating. Entries come in the system's order, "." and ".." included.
class IFolderListing {
 public:
  virtual ~IFolderListing() = default;
  /// Starts reading folder, which the caller keeps open (and owns) until Close. A handle is
  /// listed once: a second pass over the same handle may find nothing. loFirst with a first
  /// entry in Entry(); any other outcome with the system's reason in *reason (when given) and
  /// nothing to read.
  virtual TListOpen Open(const TFolderHandle& folder, std::string* reason) = 0;
  /// The current entry; its Name is valid until the next Next, Open or Close.
  virtual const TListEntry& Entry() const = 0;
  /// Moves to the next entry; false at the end of the folder, and when reading failed (then
  /// Failed says so). An entry removed since the folder was read is passed over silently.
  virtual bool Next() = 0;
  /// After Next returned false: true when the pass ended because the folder's entries could
  /// not be read or examined, with the system's reason in *reason (when given). The figures of
  /// such a folder are incomplete.
  virtual bool Failed(std::string* reason) const = 0;
  /// Ends the pass; the folder handle stays open and the caller's.
  virtual void Close() = 0;
  /// From the next Open on, folders the listing examines anyway (where the entry type does not
  /// tell a plain folder) carry their figures too (Size, Allocated, Mode...). A scan written as
  /// a dump takes every folder's own figures from ExamineFolder once it is open.
  virtual void ExamineFolders(bool on) { (void)on; }
  /// After the pass: the number of names the folder holds where the listing knows it better
  /// than its count of entries (a dump that records it); -1 otherwise.
  virtual int64_t NamesHeld() const { return -1; }
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  /// A new listing, owned by the caller; one per thread that reads folders.
  virtual std::unique_ptr<IFolderListing> NewListing() = 0;
  /// Opens the folder at a full path (the root of a walk; its trailing separator optional)
  /// into folder, which the caller owns. The only open by path: every folder below it is
  /// opened with OpenSubfolder.
  virtual TListOpen OpenFolder(std::string_view path, TFolderHandle& folder,
                               std::string* reason) = 0;
  /// Opens the subfolder name of the open folder parent into folder, never following a link
  /// (a name that has become a link gives loPassedOver). listed is the identity parent's
  /// listing gave the subfolder; it becomes folder's Id. With mustMatch the subfolder is
  /// checked against it (one more system call), and a folder of another identity is
  /// loOtherFailure: a walk that reopens a folder it closed then never walks elsewhere. parent
  /// stays the caller's and may be used from another thread once this returns.
  virtual TListOpen OpenSubfolder(const TFolderHandle& parent, std::string_view name,
                                  const TFileId& listed, bool mustMatch, TFolderHandle& folder,
                                  std::string* reason) = 0;
  /// Opens name, a subfolder of parent that its listing gave as a MountPoint, as OpenSubfolder
  /// does but entering the mount on it. With cluster, this is the first time the walk enters
  /// it: *cluster becomes its volume's cluster size (left as it is where the system does not
  /// say), and a kernel file system found there is loPassedOver. A file system without mounts
  /// opens it as OpenSubfolder does.
  virtual TListOpen OpenMount(const TFolderHandle& parent, std::string_view name,
                              const TFileId& listed, bool mustMatch, TFolderHandle& folder,
                              int64_t* cluster, std::string* reason) {
    (void)cluster;
    return OpenSubfolder(parent, name, listed, mustMatch, folder, reason);
  }
  /// Reads up to size bytes from the start of the regular file name of the open folder into
  /// buffer, never through a link: the number read, or -1 when it cannot be read (missing, not
  /// a regular file, refused). A file system without file contents (a dump) reads none.
  virtual int64_t ReadFileStart(const TFolderHandle& folder, std::string_view name, char* buffer,
                                size_t size) {
    (void)folder, (void)name, (void)buffer, (void)size;
    return -1;
  }
  /// The open folder's own figures, as a listing of its parent would give them examined
  /// (ExamineFolders); false where the file system cannot say. Called for each folder a scan
  /// written as a dump opens: a call on the open folder, where examining it in its parent's
  /// listing would look its name up again.
  virtual bool ExamineFolder(const TFolderHandle& folder, TListEntry& self) {
    (void)folder, (void)self;
    return false;
  }
  /// Whether a walk enters the mount points its listings give (MountPoint), where asked says
  /// whether the run asks it (-mounts).
  virtual bool EntersMounts(bool asked) const { return asked && platform::EntersMounts; }
  /// True when no two folders can share an identity (a dump whose folders carry none of their
  /// own), so that a walk need not remember the folders it entered.
  virtual bool FolderIdsUnique() const { return false; }
  /// The threads a scan of this file system reads with when none are asked for; 0: the
  /// scanner's own default.
  virtual int32_t PreferredThreads() const { return 0; }
  /// Closes what a TFolderHandle of this file system holds; called by TFolderHandle only.
  virtual void CloseFolder(intptr_t value) = 0;
  // Current directory of a drive (letter, or 0 for the process's own), a full path without
  // a trailing separator except at the root; empty when it cannot be named reliably (removed,
  // or on a detached mount), since another folder's name would measure another folder.
  virtual std::string CurrentDirOfDrive(char driveLetter) = 0;
};

inline TFolderHandle& TFolderHandle::operator=(TFolderHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    owner_ = std::exchange(other.owner_, nullptr);
    value_ = std::exchange(other.value_, -1);
    id_ = other.id_;
    path_ = std::move(other.path_);
  }
  return *this;
}

inline void TFolderHandle::Reset() {
  if (owner_ != nullptr) owner_->CloseFolder(value_);
  owner_ = nullptr;
  value_ = -1;
  path_.clear();
}

IFileSystem& FileSystem();
void SetFileSystem(IFileSystem* fs);  // nullptr restores the native one
IFileSystem& NativeFileSystem();

}  // namespace volumar::platform
