// A read dump seen as a file system, so that an import builds its tree with the scanner itself
// and follows every rule a scan follows.
//
// What the listing gives, entry by entry: "." and ".." first, as a folder listing has them,
// then the folder's items in the dump's order. A file's Size is its `asize`, Allocated its
// `dsize`, Id its `dev` and `ino` and Links its `nlink`. Passed over (faReparsePoint), as a scan
// passes over links and mount points: entries the dump marks `excluded`, symlinks, entries
// marked `notreg` without a known kind (a plain ncdu dump leaves links so), and folders on
// another device than their parent unless the walk enters mounts (-mounts, or a dump written
// with it: its metadata says so), which opens them as OpenMount. A folder marked `read_error` is a listing that fails with
// the reason "read error in the dump"; any other entry so marked lists as faUnreadable, with no
// figures. A folder whose writer recorded its names (this program's own key) holds that many.
// Files folded as the dump was read list as one entry (faSummary) after the folder's items.
//
// Hard links: a file with several names and an `ino` counts once per device and inode, which
// the scanner does by Links. A name marked as a hard link without an `ino`, and every marked
// name in a gdu dump (gdu leaves the first name of a file unmarked and marks only the later
// ones), is a name of a file already counted: it lists with no occupied bytes (its size stays,
// for -dir, which counts every name).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "dump/dump_reader.h"
#include "platform/folder_listing.h"

namespace volumar {

// An entry the dump's writer left out lists with its word in the listing's bits for it (none
// for TDumpExcluded::None), so that a dump written again from the scan keeps the word.
constexpr uint32_t LeftOutAttr(TDumpExcluded reason) {
  return static_cast<uint32_t>(reason) << platform::faLeftOutShift;
}
constexpr TDumpExcluded LeftOutOf(uint32_t attr) {
  return static_cast<TDumpExcluded>((attr & platform::faLeftOutMask) >> platform::faLeftOutShift);
}
static_assert(LeftOutOf(LeftOutAttr(TDumpExcluded::Other)) == TDumpExcluded::Other,
              "every word a dump gives fits in the listing's bits for it");

class TDumpFileSystem : public platform::IFileSystem {
 public:
  // tree must outlive the file system and every listing and handle it gives out.
  explicit TDumpFileSystem(const TDumpTree& tree);

  std::unique_ptr<platform::IFolderListing> NewListing() override;
  // Opens the dump's root, whatever path is asked: the dump holds one tree.
  platform::TListOpen OpenFolder(std::string_view path, platform::TFolderHandle& folder,
                                 std::string* reason) override;
  platform::TListOpen OpenSubfolder(const platform::TFolderHandle& parent, std::string_view name,
                                    const platform::TFileId& listed, bool mustMatch,
                                    platform::TFolderHandle& folder, std::string* reason) override;
  // A folder on another device than its parent's, as a mount point; *cluster becomes the
  // cluster size the dump records for it, where it records one.
  platform::TListOpen OpenMount(const platform::TFolderHandle& parent, std::string_view name,
                                const platform::TFileId& listed, bool mustMatch,
                                platform::TFolderHandle& folder, int64_t* cluster,
                                std::string* reason) override;
  bool ExamineFolder(const platform::TFolderHandle& folder, platform::TListEntry& self) override;
  // A dump written with -mounts is walked across its volumes whether or not -mounts is asked.
  bool EntersMounts(bool asked) const override;
  void CloseFolder(intptr_t) override {}
  // A dump has no current folder.
  std::string CurrentDirOfDrive(char) override { return {}; }
  // Its folders are in memory: threads would only hand them over.
  int32_t PreferredThreads() const override { return 1; }
  bool FolderIdsUnique() const override { return IdsUnique; }

  // The identity a listing gives the folder with this index: its device and inode where the
  // dump has them, else one made from the index that no real inode number takes.
  platform::TFileId FolderId(uint32_t folder) const;

 private:
  // The order of Subfolders: parent folder, name, identity.
  std::tuple<uint32_t, std::string_view, uint64_t, uint64_t> Key(const TDumpEntry& e) const;
  const TDumpEntry* DirectlyListed(uint32_t parent, std::string_view name,
                                   const platform::TFileId& listed) const;
  const TDumpEntry* Indexed(uint32_t parent, std::string_view name,
                            const platform::TFileId& listed) const;
  void IndexSubfolders() const;
  platform::TListOpen Open(const platform::TFolderHandle& parent, std::string_view name,
                           const platform::TFileId& listed, bool mustMatch, bool crossMounts,
                           platform::TFolderHandle& folder, int64_t* cluster,
                           std::string* reason);

  const TDumpTree& Tree;
  // Every subfolder entry, ordered by Key, so that a subfolder is found by its name and
  // identity in logarithmic time however many its parent holds. Made at the first subfolder
  // the listed identity does not name directly (one with an inode from the dump), by whichever
  // reader thread meets it.
  bool IdsUnique = true;  // no folder has an inode from the dump: each identity is made up
  mutable std::once_flag IndexMade;
  mutable std::vector<const TDumpEntry*> Subfolders;
};

// The reason a listing of a folder the dump marks unreadable fails with.
inline constexpr std::string_view DumpReadErrorText = "read error in the dump";

}  // namespace volumar
