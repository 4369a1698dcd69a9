#include "dump/dump_file_system.h"

#include <algorithm>
#include <tuple>

namespace volumar {

namespace {

using platform::faDirectory;
using platform::faReparsePoint;
using platform::TEntryKind;
using platform::TFileId;
using platform::TFolderHandle;
using platform::TListEntry;
using platform::TListOpen;

// Set in the inode number of a made-up folder identity; real inode numbers stay far below.
constexpr uint64_t MadeUpInode = uint64_t{1} << 63;

TEntryKind EntryKindOf(TDumpKind kind) {
  switch (kind) {
    case TDumpKind::Regular:
      return TEntryKind::ekRegular;
    case TDumpKind::Directory:
      return TEntryKind::ekDirectory;
    case TDumpKind::Symlink:
      return TEntryKind::ekSymlink;
    case TDumpKind::Fifo:
      return TEntryKind::ekFifo;
    case TDumpKind::Socket:
      return TEntryKind::ekSocket;
    case TDumpKind::CharDevice:
      return TEntryKind::ekCharDevice;
    case TDumpKind::BlockDevice:
      return TEntryKind::ekBlockDevice;
    case TDumpKind::Other:
    default:
      return TEntryKind::ekOther;
  }
}

// A folder on another device than its parent's is a mount point, which a scan enters only as
// -mounts does (OpenMount); one the dump excluded is never entered.
bool IsOtherDevice(const TDumpEntry& e, uint64_t parentDevice) {
  return e.Dev != parentDevice && e.Excluded == TDumpExcluded::None;
}

bool IsPassedOverFolder(const TDumpEntry& e, uint64_t parentDevice) {
  return e.Dev != parentDevice || e.Excluded != TDumpExcluded::None;
}

// Entries a scan would not enter nor count: links, and what the dump's writer passed over.
// A plain dump marks links only as `notreg` (kind Other); a non-folder that claims to be a
// folder has no items to enter.
bool IsPassedOverFile(const TDumpEntry& e) {
  return e.Excluded != TDumpExcluded::None || e.Kind == TDumpKind::Symlink ||
         e.Kind == TDumpKind::Other || e.Kind == TDumpKind::Directory;
}

class TDumpListing : public platform::IFolderListing {
 public:
  TDumpListing(const TDumpTree& tree, const TDumpFileSystem& fs)
      : Tree(tree),
        Fs(fs),
        GduMarks(tree.Meta().Progname == "gdu"),
        OwnDump(tree.Meta().Progname == "volumar") {}

  TListOpen Open(const TFolderHandle& folder, std::string* reason) override {
    Close();
    const auto index = static_cast<uint32_t>(folder.Value());
    if (!folder.Valid() || index >= Tree.FolderCount()) {
      if (reason != nullptr) *reason = "not a folder of the dump";
      return TListOpen::loOtherFailure;
    }
    if (Tree.FolderEntry(index).ReadError()) {
      if (reason != nullptr) *reason = DumpReadErrorText;
      return TListOpen::loOtherFailure;
    }
    Items = Tree.Items(index);
    Folded = Tree.Folded(index);
    // The names a scan would have counted: the dump's writer's record, else every entry.
    Names = Tree.Names(index);
    if (Names < 0 && Folded.Files > 0)
      Names = static_cast<int64_t>(Items.size()) + 2 + Folded.Files;
    FolderDev = Tree.FolderEntry(index).Dev;
    Position = 0;
    ReverseFrom = OwnFolderOrder();
    Dot(".");
    return TListOpen::loFirst;
  }

  const TListEntry& Entry() const override { return Current; }

  bool Next() override {
    ++Position;
    if (Position == 1) {
      Dot("..");
      return true;
    }
    const size_t item = Position - 2;
    if (item == Items.size() && Folded.Files > 0) {
      // The folded files, as one entry of figures counted already.
      Current = TListEntry{};
      Current.Attr = platform::faSummary;
      Current.Links = static_cast<uint64_t>(Folded.Files);
      Current.Size = static_cast<uint64_t>(Folded.Local);
      Current.Allocated = static_cast<uint64_t>(Folded.Waste);
      return true;
    }
    if (item >= Items.size()) return false;
    const TDumpEntry& e =
        item < ReverseFrom ? Items[item] : Items[Items.size() - 1 - (item - ReverseFrom)];
    Fill(e);
    // An entry its writer could not examine (ncdu marks so a file that vanished while it
    // scanned) counts nothing, and is named; its folder's other figures are whole.
    if (e.ReadError() && !e.IsFolder()) {
      const std::string_view name = Current.Name;
      Current = TListEntry{};
      Current.Name = name;
      Current.Attr = platform::faUnreadable;
    }
    return true;
  }

  int64_t NamesHeld() const override { return Names; }

  bool Failed(std::string* reason) const override {
    if (ReadFailed && reason != nullptr) *reason = DumpReadErrorText;
    return ReadFailed;
  }

  void Close() override {
    Items = {};
    Names = -1;
    Position = 0;
    ReadFailed = false;
    Current = TListEntry{};
  }

 private:
  // A dump of this program's holds a folder's subfolders after its other entries, in the order
  // the walk visited them: the reverse of the listing's. Listed in the listing's own order
  // again, they tie and enter the walk exactly as in the scan the dump was written by. Where
  // the items have another shape, they are listed as they stand.
  size_t OwnFolderOrder() const {
    if (!OwnDump) return Items.size();
    size_t first = 0;
    while (first < Items.size() && !Items[first].IsFolder()) ++first;
    for (size_t i = first; i < Items.size(); ++i)
      if (!Items[i].IsFolder()) return Items.size();
    return first;
  }

  void Dot(std::string_view name) {
    Current = TListEntry{};
    Current.Name = name;
    Current.Attr = faDirectory;
    Current.Kind = TEntryKind::ekDirectory;
  }

  void Fill(const TDumpEntry& e) {
    Current = TListEntry{};
    Current.Name = Tree.Name(e);
    if (e.IsFolder()) {
      Current.Kind = TEntryKind::ekDirectory;
      Current.Attr = faDirectory;
      Current.Id = Fs.FolderId(e.Folder);
      if (IsPassedOverFolder(e, FolderDev)) Current.Attr |= faReparsePoint;
      Current.MountPoint = IsOtherDevice(e, FolderDev);
      return;
    }
    Current.Kind = EntryKindOf(e.Kind);
    Current.Id = {e.Dev, e.Ino};
    const TDumpExtended x = Tree.Extended(e);
    if (x.Mode != 0) {
      Current.Mode = x.Mode;
      Current.Uid = x.Uid;
      Current.Gid = x.Gid;
      Current.Mtime = x.Mtime;
    }
    if (IsPassedOverFile(e)) {
      Current.Attr = faReparsePoint;
      // A mount point the dump's writer did not enter lists as a scan lists it, a folder passed
      // over: written again, it is the mount point it was.
      if (e.Excluded == TDumpExcluded::OtherFs) {
        Current.Attr |= faDirectory;
        Current.Kind = TEntryKind::ekDirectory;
      } else {
        // Any other entry the writer left out keeps its word.
        Current.Attr |= LeftOutAttr(e.Excluded);
      }
      return;
    }
    Current.Size = e.Asize;
    Current.Allocated = e.Dsize;
    const bool severalNames = e.HardLinkMark() || e.Nlink > 1;
    if (!severalNames) return;
    if (e.Ino == 0 || (GduMarks && e.HardLinkMark())) {
      // A later name of a file counted at its first: nothing more is occupied.
      Current.Allocated = 0;
      return;
    }
    Current.Links = e.Nlink > 1 ? e.Nlink : 2;
  }

  const TDumpTree& Tree;
  const TDumpFileSystem& Fs;
  const bool GduMarks;
  const bool OwnDump;
  std::span<const TDumpEntry> Items;
  size_t ReverseFrom = 0;  // items from here on are listed last first
  int64_t Names = -1;      // as the dump's writer counted them, where it says
  TDumpTree::TFolded Folded;
  uint64_t FolderDev = 0;
  size_t Position = 0;  // 0 ".", 1 "..", then the items from 2
  bool ReadFailed = false;
  TListEntry Current;
};

}  // namespace

TDumpFileSystem::TDumpFileSystem(const TDumpTree& tree) : Tree(tree) {
  for (uint32_t f = 0; f < tree.FolderCount() && IdsUnique; ++f)
    IdsUnique = tree.FolderEntry(f).Ino == 0;
}

void TDumpFileSystem::IndexSubfolders() const {
  const TDumpTree& tree = Tree;
  Subfolders.reserve(tree.FolderCount());
  for (uint32_t f = 0; f < tree.FolderCount(); ++f)
    for (const TDumpEntry& e : tree.Items(f))
      if (e.IsFolder()) Subfolders.push_back(&e);
  // Ties in name are ordered by the identity a listing gives, so that the folder listed is
  // found directly however many of its siblings share its name.
  std::sort(Subfolders.begin(), Subfolders.end(), [&](const TDumpEntry* a, const TDumpEntry* b) {
    return Key(*a) < Key(*b);
  });
}

std::unique_ptr<platform::IFolderListing> TDumpFileSystem::NewListing() {
  return std::make_unique<TDumpListing>(Tree, *this);
}

std::tuple<uint32_t, std::string_view, uint64_t, uint64_t> TDumpFileSystem::Key(
    const TDumpEntry& e) const {
  const TFileId id = FolderId(e.Folder);
  return {Tree.Parent(e.Folder), Tree.Name(e), id.Device, id.Inode};
}

TFileId TDumpFileSystem::FolderId(uint32_t folder) const {
  const TDumpEntry& e = Tree.FolderEntry(folder);
  if (e.Ino != 0) return {e.Dev, e.Ino};
  return {e.Dev, MadeUpInode | folder};
}

TListOpen TDumpFileSystem::OpenFolder(std::string_view, TFolderHandle& folder, std::string*) {
  folder = TFolderHandle(*this, 0, FolderId(0));
  return TListOpen::loFirst;
}

TListOpen TDumpFileSystem::OpenSubfolder(const TFolderHandle& parent, std::string_view name,
                                         const TFileId& listed, bool mustMatch,
                                         TFolderHandle& folder, std::string* reason) {
  return Open(parent, name, listed, mustMatch, false, folder, nullptr, reason);
}

TListOpen TDumpFileSystem::OpenMount(const TFolderHandle& parent, std::string_view name,
                                     const TFileId& listed, bool mustMatch, TFolderHandle& folder,
                                     int64_t* cluster, std::string* reason) {
  return Open(parent, name, listed, mustMatch, true, folder, cluster, reason);
}

// A folder's own figures as its dump gives them, with its whole mode where it gives that (ncdu
// -e, this program on POSIX): written again, the dump keeps them. A dump that gives neither
// sizes nor mode (gdu's) has nothing to tell.
bool TDumpFileSystem::ExamineFolder(const TFolderHandle& folder, TListEntry& self) {
  const auto index = static_cast<uint32_t>(folder.Value());
  const TDumpExtended x = Tree.FolderExtended(index);
  const TDumpEntry& e = Tree.FolderEntry(index);
  if (x.Mode == 0 && e.Asize == 0 && e.Dsize == 0) return false;
  self.Size = e.Asize;
  self.Allocated = e.Dsize;
  self.Mode = x.Mode;
  self.Uid = x.Uid;
  self.Gid = x.Gid;
  self.Mtime = x.Mtime;
  return true;
}

bool TDumpFileSystem::EntersMounts(bool asked) const {
  return asked || Tree.Meta().Mounts;
}

TListOpen TDumpFileSystem::Open(const TFolderHandle& parent, std::string_view name,
                                const TFileId& listed, bool mustMatch, bool crossMounts,
                                TFolderHandle& folder, int64_t* cluster, std::string* reason) {
  const auto parentIndex = static_cast<uint32_t>(parent.Value());
  const TDumpEntry* found = DirectlyListed(parentIndex, name, listed);
  if (found == nullptr) found = Indexed(parentIndex, name, listed);
  if (found == nullptr) {
    if (reason != nullptr) *reason = "not in the dump";
    return TListOpen::loPathNotFound;
  }
  if (mustMatch && FolderId(found->Folder) != listed) {
    if (reason != nullptr) *reason = "not the folder listed";
    return TListOpen::loOtherFailure;
  }
  const uint64_t parentDev = Tree.FolderEntry(parentIndex).Dev;
  if (IsPassedOverFolder(*found, parentDev) && !(crossMounts && IsOtherDevice(*found, parentDev)))
    return TListOpen::loPassedOver;
  // The files of a volume entered are counted with the cluster size its writer counted them
  // with, where the dump records it; else with the import's, as every other file of the dump.
  if (cluster != nullptr && Tree.Cluster(found->Folder) > 0) *cluster = Tree.Cluster(found->Folder);
  folder = TFolderHandle(*this, found->Folder, FolderId(found->Folder));
  return TListOpen::loFirst;
}

// The identity a listing gave a folder without an inode of its own names it by index: found at
// once, however many folders the dump holds.
const TDumpEntry* TDumpFileSystem::DirectlyListed(uint32_t parentIndex, std::string_view name,
                                                  const TFileId& listed) const {
  if ((listed.Inode & MadeUpInode) == 0) return nullptr;
  const uint64_t index = listed.Inode & ~MadeUpInode;
  if (index >= Tree.FolderCount()) return nullptr;
  const auto folder = static_cast<uint32_t>(index);
  const TDumpEntry& e = Tree.FolderEntry(folder);
  if (Tree.Parent(folder) != parentIndex || Tree.Name(e) != name || FolderId(folder) != listed)
    return nullptr;
  return &e;  // the same as the entry its parent's items hold
}

const TDumpEntry* TDumpFileSystem::Indexed(uint32_t parentIndex, std::string_view name,
                                           const TFileId& listed) const {
  std::call_once(IndexMade, [this] { IndexSubfolders(); });
  // Two folders of one name (a dump may hold them) are told apart by the identity listed;
  // where none has it, the first of the name is taken.
  const auto key = std::tuple(parentIndex, name, listed.Device, listed.Inode);
  auto at = std::lower_bound(Subfolders.begin(), Subfolders.end(), key,
                             [&](const TDumpEntry* e, const auto& k) { return Key(*e) < k; });
  const TDumpEntry* found = nullptr;
  if (at != Subfolders.end() && Key(**at) == key) {
    found = *at;
  } else {
    at = std::lower_bound(Subfolders.begin(), Subfolders.end(), std::tuple(parentIndex, name),
                          [&](const TDumpEntry* e, const auto& k) {
                            return std::tuple(Tree.Parent(e->Folder), Tree.Name(*e)) < k;
                          });
    if (at != Subfolders.end() && Tree.Parent((*at)->Folder) == parentIndex &&
        Tree.Name(**at) == name)
      found = *at;
  }
  return found;
}

}  // namespace volumar
