// An in-memory folder tree behind the folder listing service, and a volume service with set
// answers, so that the scanner and the drive figures run on trees a test describes.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/volume_info.h"

namespace volumar::testing {

// Paths start at a separator ('/' or '\\', either may be used), after an optional drive
// ("C:") that names the same one tree. Each folder lists "." and ".." first, then its entries in
// the order they were added. Every entry has an inode of its own unless it is a further name
// of a file (AddLink); all lie on device 1.
class FakeFileSystem : public platform::IFileSystem {
 public:
  FakeFileSystem();
  ~FakeFileSystem() override;

  // Adds the folder and any missing folders above it; attr is its whole attribute word.
  void AddFolder(std::string_view path, uint32_t attr = platform::faDirectory);
  // Adds a file (parents made as needed) of size bytes; it occupies allocated bytes
  // (UINT64_MAX: its size).
  void AddFile(std::string_view path, uint64_t size, uint32_t attr = 0,
               uint64_t allocated = UINT64_MAX);
  // Adds an entry of another kind than a regular file or folder: a link carries the
  // reparse-point bit, the others none.
  void AddSpecial(std::string_view path, platform::TEntryKind kind);
  // Adds path as one more name of the file at existing: same inode, one link more for all. A
  // further name of a folder is an empty folder of the same identity (as a folder moved while a
  // scan runs is met at both places).
  void AddLink(std::string_view path, std::string_view existing);
  // Adds a folder that the mount table lists: listed as a mount point (a bind mount of device
  // 1). OpenSubfolder refuses it, as a system does a mount point; OpenMount enters it.
  void AddMountPoint(std::string_view path);
  // Adds a mount point of a volume of its own: the folder, and whatever is added below it, lie
  // on device, whose clusters are cluster bytes. A kernel file system is never entered.
  void AddVolume(std::string_view path, uint64_t device, int64_t cluster, bool kernel = false);
  // Another folder, with the same entries, takes the folder's place: it gets a new inode.
  void ReplaceFolder(std::string_view path);
  // Removes a file or a folder with everything in it; nothing when it is not there.
  void Remove(std::string_view path);
  // Opening this folder gives outcome, with reason as the system's reason.
  void FailOpen(std::string_view path, platform::TListOpen outcome,
                std::string reason = "Permission denied");
  // The folder opens, but its entries cannot be examined: the listing stops after "." and "..",
  // and after the first given of its own entries.
  void FailEntries(std::string_view path, std::string reason = "Permission denied",
                   size_t given = 0);

  std::unique_ptr<platform::IFolderListing> NewListing() override;
  platform::TListOpen OpenFolder(std::string_view path, platform::TFolderHandle& folder,
                                 std::string* reason) override;
  platform::TListOpen OpenSubfolder(const platform::TFolderHandle& parent, std::string_view name,
                                    const platform::TFileId& listed, bool mustMatch,
                                    platform::TFolderHandle& folder, std::string* reason) override;
  platform::TListOpen OpenMount(const platform::TFolderHandle& parent, std::string_view name,
                                const platform::TFileId& listed, bool mustMatch,
                                platform::TFolderHandle& folder, int64_t* cluster,
                                std::string* reason) override;
  void CloseFolder(intptr_t value) override;
  std::string CurrentDirOfDrive(char driveLetter) override;

  std::string Cwd = "/";
  // Called with each folder's path (with '/' separators and a trailing '/') before it is
  // opened; may change the tree.
  std::function<void(std::string_view path)> OnOpen;

  // What the scan did with the service. Several threads may list and open at once while the
  // tree itself stays unchanged (OnOpen changes it only for a one-thread scan).
  std::atomic<int> ListingsMade = 0;
  std::atomic<int> OpenNow = 0;  // folder handles open
  std::atomic<int> MaxOpen = 0;
  std::vector<std::string> Opened;  // every folder opened, as OnOpen is given it
  std::atomic<int> VolumesAsked = 0;  // OpenMount calls that asked for a cluster size

  struct TNode;

 private:
  friend class TFakeListing;
  platform::TListOpen Open(const std::string& path, const platform::TFileId* mustMatch,
                           platform::TFolderHandle& folder, std::string* reason);
  TNode* Find(std::string_view path);
  TNode* MakeFolders(std::string_view path);
  TNode& AddNode(std::string_view path);
  std::unique_ptr<TNode> root_;
  uint64_t nextInode_ = 2;
  std::map<std::string, std::pair<platform::TListOpen, std::string>> failures_;
  std::map<std::string, std::pair<std::string, size_t>> entryFailures_;
  std::mutex openedMutex_;
  std::atomic<intptr_t> serial_ = 0;
};

class FakeVolumeQuery : public platform::IVolumeQuery {
 public:
  std::string MountPoint = "/";
  bool Ok = true;
  platform::TVolumeFigures Figures{4096, int64_t{500} << 30, int64_t{123} << 30};
  std::string Text = "DATA (ext4)";
  std::vector<std::string> MountAsked;
  std::vector<std::string> FiguresAsked;
  std::vector<std::string> TextAsked;

  std::string MountPointOf(std::string_view path) override {
    MountAsked.emplace_back(path);
    return MountPoint;
  }
  bool QueryFigures(const std::string& root, platform::TVolumeFigures& out,
                    std::string* err) override {
    FiguresAsked.push_back(root);
    if (Ok)
      out = Figures;
    else if (err != nullptr)
      *err = "No such device";
    return Ok;
  }
  std::string VolumeText(const std::string& root) override {
    TextAsked.push_back(root);
    return Text;
  }
};

}  // namespace volumar::testing
