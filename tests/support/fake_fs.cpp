/*
 * An in-memory folder tree stands in for the platform file system in tests. Paths are split into
 * steps, with a leading drive dropped and either separator accepted, and nodes are made on demand
 * as files and folders are added. Each open records its path, is checked against planted failures,
 * symlinks, mount points and an expected file id, and counts toward OpenNow and its peak MaxOpen
 * until CloseFolder. TFakeListing copies a folder's children, after "." and "..", when it opens,
 * and a planted entry failure cuts that copy short and is reported once Next runs out.
 */
#include "fake_fs.h"

#include <algorithm>

namespace volumar::testing {

using platform::TEntryKind;
using platform::TFileId;
using platform::TFolderHandle;
using platform::TListOpen;

struct FakeFileSystem::TNode {
  std::string Name;
  uint32_t Attr = platform::faDirectory;
  uint64_t Size = 0;
  uint64_t Allocated = 0;
  uint64_t Inode = 1;
  uint64_t Links = 1;
  TEntryKind Kind = TEntryKind::ekDirectory;
  bool MountPoint = false;
  uint64_t Device = 1;
  int64_t Cluster = 0;  // of the volume mounted here; 0 for the volume of the parent
  bool Kernel = false;
  std::vector<std::unique_ptr<TNode>> Children;
  bool IsFolder() const { return Kind == TEntryKind::ekDirectory; }
};

namespace {

// Two characters ending in ':' are dropped as a drive, and empty steps from doubled or trailing
// separators are skipped: "C:\r//a/" gives {"r", "a"}.
std::vector<std::string> Steps(std::string_view path) {
  std::vector<std::string> steps;
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);  // a drive: the one tree
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) steps.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return steps;
}

// Gives one form per path, so "C:\r\a\" and "/r/a" both become "/r/a"; a path of no steps becomes
// "/".
std::string Normal(std::string_view path) {
  std::string out;
  for (const std::string& s : Steps(path)) out += "/" + s;
  return out.empty() ? "/" : out;
}

// The normal path with a trailing '/'.
std::string FolderPath(std::string_view path) {
  std::string out = Normal(path);
  // The root stays "/" rather than "//". The keys of failures_ and entryFailures_ take this form,
  // so FailOpen("/r") matches an Open of "/r/".
  if (out != "/") out += '/';
  return out;
}

// Visits node before its children, through the whole subtree.
void ForEach(FakeFileSystem::TNode& node, const std::function<void(FakeFileSystem::TNode&)>& f) {
  f(node);
  for (auto& c : node.Children) ForEach(*c, f);
}

}  // namespace

class TFakeListing : public platform::IFolderListing {
 public:
  explicit TFakeListing(FakeFileSystem& fs) : fs_(fs) {}

  TListOpen Open(const TFolderHandle& folder, std::string* reason) override {
    // Reopening starts from a closed state, clearing any failure of the earlier listing.
    Close();
    // An invalid handle lists as a missing folder.
    FakeFileSystem::TNode* node = folder.Valid() ? fs_.Find(folder.Path()) : nullptr;
    if (node == nullptr || !node->IsFolder()) {
      if (reason != nullptr) *reason = "No such file or directory";
      return TListOpen::loPathNotFound;
    }
    // A snapshot, so that a test may change the tree while the listing is open.
    platform::TListEntry dot;
    dot.Attr = platform::faDirectory;
    dot.Kind = TEntryKind::ekDirectory;
    // Both "." and ".." carry this folder's own id.
    dot.Id = {node->Device, node->Inode};
    names_ = {".", ".."};
    entries_.assign(2, dot);
    const auto failure = fs_.entryFailures_.find(FolderPath(folder.Path()));
    failure_ = failure != fs_.entryFailures_.end() ? failure->second.first : "";
    // given is how many children are listed before the planted failure; with none planted, every
    // child is.
    const size_t given = failure_.empty() ? node->Children.size() : failure->second.second;
    for (const auto& c : node->Children) {
      // The size less the two dot entries is the children copied so far. With given 1, the listing
      // is ".", "..", the first child, then the failure.
      if (entries_.size() - 2 >= given) break;
      names_.push_back(c->Name);
      platform::TListEntry e;
      e.Attr = c->Attr;
      // Every mount point, kernel ones included, shows the reparse attribute; only the others are
      // flagged MountPoint.
      if (c->MountPoint) e.Attr |= platform::faReparsePoint;
      // The mount table names the kernel's file systems: the listing knows them.
      e.MountPoint = c->MountPoint && c->IsFolder() && !c->Kernel;
      // A folder lists with zero size and allocation.
      if (!c->IsFolder()) {
        e.Size = c->Size;
        e.Allocated = c->Allocated;
      }
      e.Id = {c->Device, c->Inode};
      e.Links = c->Links;
      e.Kind = c->Kind;
      entries_.push_back(e);
    }
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].Name = names_[i];
    at_ = 0;
    open_ = true;
    failed_ = false;
    return TListOpen::loFirst;
  }
  const platform::TListEntry& Entry() const override { return entries_.at(at_); }
  bool Next() override {
    // At the end, failed_ is set only when a failure was planted, so the listing ends with an
    // error rather than cleanly; after Close, Next is false without a failure.
    if (!open_ || at_ + 1 >= entries_.size()) {
      failed_ = open_ && !failure_.empty();
      return false;
    }
    ++at_;
    return true;
  }
  bool Failed(std::string* reason) const override {
    if (failed_ && reason != nullptr) *reason = failure_;
    return failed_;
  }
  void Close() override {
    open_ = false;
    failed_ = false;
  }

 private:
  FakeFileSystem& fs_;
  std::vector<std::string> names_;
  std::vector<platform::TListEntry> entries_;
  std::string failure_;
  size_t at_ = 0;
  bool open_ = false;
  bool failed_ = false;
};

// The root is an unnamed folder with the node defaults.
FakeFileSystem::FakeFileSystem() : root_(std::make_unique<TNode>()) {}
FakeFileSystem::~FakeFileSystem() = default;

namespace {

// The node at path below node; missing folders are made when make is set, else nullptr.
FakeFileSystem::TNode* Descend(FakeFileSystem::TNode* node, std::string_view path, bool make,
                               uint64_t& nextInode) {
  // The inner loop has no break, so among children sharing a name the last added is the one found.
  for (const std::string& step : Steps(path)) {
    FakeFileSystem::TNode* next = nullptr;
    for (auto& c : node->Children)
      if (c->Name == step) next = c.get();
    if (next == nullptr) {
      if (!make) return nullptr;
      node->Children.push_back(std::make_unique<FakeFileSystem::TNode>());
      next = node->Children.back().get();
      next->Name = step;
      // A folder made here takes a fresh inode and its parent's device, so folders made below a
      // volume belong to it.
      next->Inode = nextInode++;
      next->Device = node->Device;
    }
    node = next;
  }
  return node;
}

}  // namespace

FakeFileSystem::TNode* FakeFileSystem::Find(std::string_view path) {
  // The counter is never read when nothing is made.
  uint64_t unused = 0;
  return Descend(root_.get(), path, false, unused);
}

FakeFileSystem::TNode* FakeFileSystem::MakeFolders(std::string_view path) {
  return Descend(root_.get(), path, true, nextInode_);
}

// A new child is always appended, even when one of that name exists, and the folders above it are
// made. "/r/a/deep/f" gives parent "/r/a/deep" and name "f".
FakeFileSystem::TNode& FakeFileSystem::AddNode(std::string_view path) {
  std::string p = Normal(path);
  size_t slash = p.find_last_of('/');
  TNode* parent = MakeFolders(p.substr(0, slash));
  parent->Children.push_back(std::make_unique<TNode>());
  TNode& node = *parent->Children.back();
  node.Name = p.substr(slash + 1);
  node.Inode = nextInode_++;
  node.Device = parent->Device;
  return node;
}

void FakeFileSystem::AddFolder(std::string_view path, uint32_t attr) {
  TNode* node = MakeFolders(path);
  node->Attr = attr;
  // A reparse point without the directory attribute becomes a symlink, which Open passes over.
  node->Kind = (attr & platform::faReparsePoint) != 0 && (attr & platform::faDirectory) == 0
                   ? TEntryKind::ekSymlink
                   : TEntryKind::ekDirectory;
}

void FakeFileSystem::AddFile(std::string_view path, uint64_t size, uint32_t attr,
                             uint64_t allocated) {
  TNode& file = AddNode(path);
  file.Attr = attr & ~platform::faDirectory;
  file.Kind =
      (attr & platform::faReparsePoint) != 0 ? TEntryKind::ekSymlink : TEntryKind::ekRegular;
  file.Size = size;
  // allocated of UINT64_MAX takes the file's size.
  file.Allocated = allocated == UINT64_MAX ? size : allocated;
}

void FakeFileSystem::AddSpecial(std::string_view path, TEntryKind kind) {
  TNode& node = AddNode(path);
  node.Kind = kind;
  node.Attr = kind == TEntryKind::ekSymlink ? platform::faReparsePoint : 0;
}

void FakeFileSystem::AddLink(std::string_view path, std::string_view existing) {
  const TNode* target = Find(existing);
  // A missing existing entry adds nothing.
  if (target == nullptr) return;
  const uint32_t attr = target->Attr;
  const uint64_t size = target->Size, allocated = target->Allocated, inode = target->Inode;
  const uint64_t device = target->Device;
  const TEntryKind kind = target->Kind;
  TNode& node = AddNode(path);
  node.Attr = attr;
  node.Size = size;
  node.Allocated = allocated;
  node.Inode = inode;
  node.Device = device;
  node.Kind = kind;
  uint64_t links = 0;
  // The link count is counted by inode alone, across devices, and written to every node sharing
  // that inode, the target included.
  ForEach(*root_, [&](TNode& n) { links += n.Inode == inode ? 1 : 0; });
  ForEach(*root_, [&](TNode& n) {
    if (n.Inode == inode) n.Links = links;
  });
}

void FakeFileSystem::AddMountPoint(std::string_view path) {
  // The mount stays on the parent's device; OpenSubfolder refuses to cross it.
  MakeFolders(path)->MountPoint = true;
}

void FakeFileSystem::AddVolume(std::string_view path, uint64_t device, int64_t cluster,
                               bool kernel) {
  // Folders and files added below afterwards take this device through Descend and AddNode.
  TNode* node = MakeFolders(path);
  node->MountPoint = true;
  node->Device = device;
  node->Cluster = cluster;
  node->Kernel = kernel;
}

void FakeFileSystem::ReplaceFolder(std::string_view path) {
  // A new inode makes an id listed before no longer match, so an Open that must match fails with
  // loOtherFailure.
  if (TNode* node = Find(path)) node->Inode = nextInode_++;
}

void FakeFileSystem::Remove(std::string_view path) {
  std::string p = Normal(path);
  size_t slash = p.find_last_of('/');
  TNode* parent = Find(p.substr(0, slash));
  if (parent == nullptr) return;
  std::string name = p.substr(slash + 1);
  // Every child of that name goes, with its subtree; a missing parent leaves the tree as it is.
  std::erase_if(parent->Children, [&](const auto& c) { return c->Name == name; });
}

void FakeFileSystem::FailOpen(std::string_view path, TListOpen outcome, std::string reason) {
  // Open checks these before the tree, so even a path that does not exist fails with the planted
  // outcome.
  failures_[FolderPath(path)] = {outcome, std::move(reason)};
}

void FakeFileSystem::FailEntries(std::string_view path, std::string reason, size_t given) {
  entryFailures_[FolderPath(path)] = {std::move(reason), given};
}

std::unique_ptr<platform::IFolderListing> FakeFileSystem::NewListing() {
  ++ListingsMade;
  return std::make_unique<TFakeListing>(*this);
}

TListOpen FakeFileSystem::Open(const std::string& path, const TFileId* mustMatch,
                               TFolderHandle& folder, std::string* reason) {
  // Every failing return leaves folder reset.
  folder.Reset();
  {
    // Several reader threads may open at once, so the record of opened paths is taken under the
    // lock.
    const std::lock_guard lock(openedMutex_);
    Opened.push_back(path);
  }
  // The hook runs before any check, so a test can change the tree just as a folder is opened.
  if (OnOpen) OnOpen(path);
  const auto fail = [&](TListOpen outcome, std::string_view text) {
    if (reason != nullptr) *reason = text;
    return outcome;
  };
  // Checks run in order: planted failure, missing path, symlink, not a folder, id mismatch.
  const auto failure = failures_.find(path);
  if (failure != failures_.end()) return fail(failure->second.first, failure->second.second);
  TNode* node = Find(path);
  if (node == nullptr) return fail(TListOpen::loPathNotFound, "No such file or directory");
  if (node->Kind == TEntryKind::ekSymlink)
    return fail(TListOpen::loPassedOver, "Too many levels of symbolic links");
  if (!node->IsFolder()) return fail(TListOpen::loPathNotFound, "Not a directory");
  if (mustMatch != nullptr && !(*mustMatch == TFileId{node->Device, node->Inode}))
    return fail(TListOpen::loOtherFailure, "replaced by another folder during the scan");
  // Each handle gets its own serial.
  folder = TFolderHandle(*this, ++serial_, TFileId{node->Device, node->Inode}, path);
  const int now = ++OpenNow;
  int max = MaxOpen.load();
  // A failed compare_exchange_weak reloads max, so the loop ends once MaxOpen holds a peak at
  // least as large as now.
  while (now > max && !MaxOpen.compare_exchange_weak(max, now)) {
  }
  return TListOpen::loFirst;
}

TListOpen FakeFileSystem::OpenFolder(std::string_view path, TFolderHandle& folder,
                                     std::string* reason) {
  // An empty path fails without being recorded in Opened.
  if (path.empty()) {
    if (reason != nullptr) *reason = "No such file or directory";
    return TListOpen::loPathNotFound;
  }
  return Open(FolderPath(path), nullptr, folder, reason);
}

TListOpen FakeFileSystem::OpenSubfolder(const TFolderHandle& parent, std::string_view name,
                                        const TFileId& listed, bool mustMatch,
                                        TFolderHandle& folder, std::string* reason) {
  std::string path = parent.Path();
  path += name;
  path += '/';
  // The system's refusal to cross into a mount (openat2's RESOLVE_NO_XDEV).
  const TNode* node = Find(path);
  if (node != nullptr && node->MountPoint) {
    folder.Reset();
    if (reason != nullptr) *reason = "Invalid cross-device link";
    // The same refusal is loOtherFailure when the id must match, and loPassedOver otherwise.
    return mustMatch ? TListOpen::loOtherFailure : TListOpen::loPassedOver;
  }
  return Open(path, mustMatch ? &listed : nullptr, folder, reason);
}

TListOpen FakeFileSystem::OpenMount(const TFolderHandle& parent, std::string_view name,
                                    const TFileId& listed, bool mustMatch, TFolderHandle& folder,
                                    int64_t* cluster, std::string* reason) {
  std::string path = parent.Path();
  path += name;
  path += '/';
  const TListOpen opened = Open(path, mustMatch ? &listed : nullptr, folder, reason);
  // Without a cluster to fill, nothing about the volume is asked and a kernel file system is not
  // refused.
  if (opened != TListOpen::loFirst || cluster == nullptr) return opened;
  ++VolumesAsked;
  const TNode* node = Find(path);
  // VolumesAsked has already counted this open; a kernel file system is then passed over with its
  // handle reset.
  if (node->Kernel) {
    folder.Reset();
    if (reason != nullptr) *reason = "a kernel file system";
    return TListOpen::loPassedOver;
  }
  // A volume with no cluster of its own leaves *cluster as the caller set it.
  if (node->Cluster > 0) *cluster = node->Cluster;
  return opened;
}

void FakeFileSystem::CloseFolder(intptr_t) {
  // The handle's id is not used; only the count of open folders drops.
  --OpenNow;
}

std::string FakeFileSystem::CurrentDirOfDrive(char) {
  // Every drive letter, and 0 for the process's own, gives the same Cwd.
  return Cwd;
}

}  // namespace volumar::testing
