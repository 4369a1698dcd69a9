#include "scan/read_ahead.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <utility>

#include "platform/platform_text.h"
#include "platform/system_info.h"

namespace volumar {

using platform::TFolderHandle;
using platform::TListOpen;

namespace {

// The builder and every reader go through one lock for each folder, and hold it for well under
// a microsecond; a thread that finds it taken and sleeps is woken only after tens of
// microseconds on a loaded or virtual machine, and meanwhile holds up the builder. So a thread
// waits for it on its processor a little while (a few microseconds) before sleeping: on /usr
// that makes a scan with 8 readers a fifth faster, and with fewer processors than threads it
// costs nothing measurable.
void LockSpinning(std::unique_lock<std::mutex>& lock) {
  constexpr int Tries = 100;
  constexpr int PausesPerTry = 8;
  for (int i = 0; i < Tries; ++i) {
    if (lock.try_lock()) return;
    for (int k = 0; k < PausesPerTry; ++k) platform::CpuRelax();
  }
  lock.lock();
}

}  // namespace

struct TReadAhead::TNode {
  TFolderRead Read;
  TFolderHandle Handle;    // open while subfolders of it are still to be opened
  TNode* Parent = nullptr;
  // Narrow, since a node is paid for once per folder of the read-ahead window.
  uint32_t Index = 0;         // in the parent's listing
  uint32_t Depth = 0;         // below the root
  uint32_t PathLength = 0;    // its path's length with its separator, as the path rule counts it
  // Its path below the root, each name with its separator: kept only as deep as the path
  // patterns of the excludes reach.
  std::string RelativePath;
  uint32_t Undispatched = 0;  // its subfolders at listing indexes below this are still to open
  uint32_t Users = 0;         // readers opening a folder through Handle
  bool Mount = false;         // a mount point, entered with -mounts
  bool Done = false;
  bool Stacked = false;
  TNode* Above = nullptr;
  TNode* Below = nullptr;
  // Subfolders handed to workers, not yet taken by the builder, in the order it takes them.
  TNode* FirstQueued = nullptr;
  TNode* LastQueued = nullptr;
  TNode* NextQueued = nullptr;
};

namespace {

// Buffers a huge folder grew are not kept for the next one.
template <typename T>
void ClearSmall(T& buffer, size_t keep) {
  buffer.clear();
  if (buffer.capacity() > keep) T().swap(buffer);
}

}  // namespace

TReadAhead::TReadAhead() = default;

TReadAhead::~TReadAhead() {
  Stop();
}

const TFolderRead& TReadAhead::ReadOf(const TNode* node) {
  return node->Read;
}

TFolderRead& TReadAhead::ReadOf(TNode* node) {
  return node->Read;
}

void TReadAhead::InitReader(TReader& reader) const {
  reader.Listing = platform::FileSystem().NewListing();
  reader.Listing->ExamineFolders(rules_.KeepEntries);
}

int32_t TReadAhead::Start(int32_t workers, const TReadRules& rules) {
  rules_ = rules;
  stop_ = false;
  workers = std::clamp(workers, 1, MaxWorkers);
  // A big or cold folder holds up its reader, and with it the builder, for milliseconds while
  // the others read on: the window keeps them busy meanwhile. The readers and the nodes share
  // one memory budget, so more readers read less far ahead; half the nodes make the window,
  // the rest serve the folder the builder is in.
  const size_t charged = static_cast<size_t>(workers) * NodesPerReader;
  maxNodes_ = std::max(MinNodes, NodeBudget - std::min(NodeBudget, charged));
  window_ = maxNodes_ / 2;
  InitReader(builderReader_);
  platform::ShareAllocatorPool();
  workers_.reserve(static_cast<size_t>(workers));
  // Threads are a speed-up: where the system starts fewer (a process or memory limit), the
  // scan goes on with those it has.
  try {
    for (int32_t i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
  }
  return static_cast<int32_t>(workers_.size());
}

void TReadAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  top_ = bottom_ = nullptr;
  closing_.clear();
  builderClosing_.clear();
  gone_.clear();
  released_.clear();
  free_.clear();
  nodes_.clear();
  builderReader_.Listing.reset();
  builderReader_.Kept.Clear(0);
  builderReader_.Slabs.Reset();
  readAhead_ = reading_ = openParents_ = 0;
  keptBytes_ = dropped_ = 0;
  paused_ = starved_ = false;
  awaited_ = current_ = nullptr;
  failure_ = nullptr;
}

TReadAhead::TNode* TReadAhead::ReadRoot(TFolderHandle root, size_t pathLength) {
  TNode* node;
  {
    const std::lock_guard lock(mutex_);
    nodes_.push_back(std::make_unique<TNode>());
    node = nodes_.back().get();
  }
  node->PathLength = static_cast<uint32_t>(pathLength);
  node->Read.Id = root.Id();
  node->Read.Cluster = rules_.Cluster;
  node->Handle = std::move(root);
  ListFolder(*node, builderReader_);
  {
    const std::lock_guard lock(mutex_);
    Publish(*node);
  }
  workReady_.notify_one();
  return node;
}

// Past the window, readers still read below the folder the builder is in: it wants those before
// any folder read ahead outside it, and would otherwise read them itself, one at a time.
bool TReadAhead::HasWork() const {
  if (top_ == nullptr || reading_ >= MaxReading) return false;
  // An observer's records are wide: folders read ahead keep to a budget in bytes as well.
  if (keptBytes_ >= KeptBudget) return false;
  if (starved_ || (free_.empty() && nodes_.size() >= maxNodes_)) return false;
  if (!paused_) return true;
  if (readAhead_ >= window_ * 2 || current_ == nullptr) return false;
  const TNode* n = top_;
  while (n->Depth > current_->Depth) n = n->Parent;
  return n == current_;
}

void TReadAhead::WorkerLoop() {
  TReader reader;
  InitReader(reader);
  std::vector<TFolderHandle> closing;
  TFolderHandle reopened;
  // Threads are woken once the lock is let go: a wake-up is a system call, and made under the
  // lock it would hold up the builder and every reader for as long, and the woken thread would
  // at once wait for the lock.
  bool builderWaits = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stop_ && !HasWork() && (!closing_.empty() || builderWaits)) {
      // About to sleep: the descriptors others let go are closed first.
      closing.swap(closing_);
      lock.unlock();
      if (std::exchange(builderWaits, false)) readDone_.notify_one();
      closing.clear();
      lock.lock();
      continue;
    }
    workReady_.wait(lock, [this] { return stop_ || HasWork(); });
    if (stop_) return;
    TNode& parent = *top_;
    TNode* base = nullptr;
    TNode* child = Dispatch(parent, parent.Undispatched - 1, true, base);
    const bool more = HasWork();
    closing.swap(closing_);
    lock.unlock();
    if (std::exchange(builderWaits, false)) readDone_.notify_one();
    if (more) workReady_.notify_one();
    closing.clear();
    try {
      ReadChild(*child, *base, reader, reopened);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      stop_ = true;
      child->Read.Opened = TListOpen::loOtherFailure;
      Finish(*child, *base, reopened);
      readDone_.notify_all();
      workReady_.notify_all();
      return;
    }
    LockSpinning(lock);
    builderWaits = Finish(*child, *base, reopened);
  }
}

// Hands the subfolder at index of parent (its next one to open) to a reader; base is the
// nearest folder above it that is open, whose handle stays open until the reader is done.
TReadAhead::TNode* TReadAhead::Dispatch(TNode& parent, size_t index, bool queued, TNode*& base) {
  TNode* child;
  if (!free_.empty()) {
    child = free_.back();
    free_.pop_back();
  } else {
    nodes_.push_back(std::make_unique<TNode>());
    child = nodes_.back().get();
  }
  if (free_.empty() && nodes_.size() >= maxNodes_) starved_ = true;
  child->Parent = &parent;
  child->Index = static_cast<uint32_t>(index);
  child->Depth = parent.Depth + 1;
  child->PathLength = static_cast<uint32_t>(
      parent.PathLength + platform::PathLength(parent.Read.SubfolderName(index)) + 1);
  child->Read.Id = parent.Read.Subfolders[index].Id;
  child->Read.Cluster = parent.Read.Cluster;
  child->Mount = std::binary_search(parent.Read.Mounts.begin(), parent.Read.Mounts.end(),
                                    static_cast<uint32_t>(index));
  if (rules_.Excludes != nullptr &&
      static_cast<int64_t>(child->Depth) <= rules_.Excludes->PathDepth()) {
    child->RelativePath = parent.RelativePath;
    child->RelativePath += parent.Read.SubfolderName(index);
    child->RelativePath += platform::NativeSeparator;
  }
  if (queued) {
    if (++readAhead_ >= window_) paused_ = true;
    if (parent.LastQueued != nullptr)
      parent.LastQueued->NextQueued = child;
    else
      parent.FirstQueued = child;
    parent.LastQueued = child;
  }
  parent.Undispatched = static_cast<uint32_t>(index);
  SkipTooLong(parent);
  base = &parent;
  while (!base->Handle.Valid()) base = base->Parent;  // the root stays open
  ++base->Users;
  ++reading_;
  if (parent.Undispatched == 0) Unstack(parent);
  return child;
}

// Opens child through base (opening again, by name, the folders between them) and reads it.
// The parent, when it had to be opened again, is left open in reopened.
void TReadAhead::ReadChild(TNode& child, TNode& base, TReader& reader,
                           TFolderHandle& reopened) {
  platform::IFileSystem& fs = platform::FileSystem();
  TNode& parent = *child.Parent;
  TFolderRead& r = child.Read;
  const TFolderHandle* through = &base.Handle;
  if (&base != &parent) {
    // The folders from base down to the parent, the nearest to base last.
    std::vector<const TNode*> chain;
    for (const TNode* n = &parent; n != &base; n = n->Parent) chain.push_back(n);
    TFolderHandle walk;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const TNode& n = **it;
      TFolderHandle next;
      const std::string_view name = n.Parent->Read.SubfolderName(n.Index);
      const platform::TFileId& id = n.Parent->Read.Subfolders[n.Index].Id;
      const TListOpen opened =
          n.Mount ? fs.OpenMount(*through, name, id, true, next, nullptr, &r.Reason)
                  : fs.OpenSubfolder(*through, name, id, true, next, &r.Reason);
      if (opened != TListOpen::loFirst) {
        r.ParentLost = true;
        return;
      }
      walk = std::move(next);
      through = &walk;
    }
    reopened = std::move(walk);
    through = &reopened;
  }
  const std::string_view name = parent.Read.SubfolderName(child.Index);
  if (child.Mount) {
    int64_t cluster = r.Cluster;
    r.Opened = fs.OpenMount(*through, name, r.Id, false, child.Handle, &cluster, &r.Reason);
    if (rules_.VolumeClusters) r.Cluster = cluster;
  } else {
    r.Opened = fs.OpenSubfolder(*through, name, r.Id, false, child.Handle, &r.Reason);
  }
  if (r.Opened != TListOpen::loFirst) return;
  if (rules_.ExcludeCaches && IsCacheFolder(child.Handle)) {
    r.Cache = true;
    child.Handle.Reset();
    return;
  }
  ListFolder(child, reader);
}

// Lists the open folder of node into its record.
void TReadAhead::ListFolder(TNode& node, TReader& reader) {
  platform::IFolderListing& listing = *reader.Listing;
  TExcludeScope& scope = reader.Scope;
  TFolderRead& r = node.Read;
  // Set here, out of the lock, rather than where the folder is handed to its reader.
  if (rules_.KeepEntries) r.Self = FolderSelf(r.Id);
  r.Listed = listing.Open(node.Handle, &r.Reason);
  if (r.Listed != TListOpen::loFirst) return;
  // For a dump, the folder's own figures from the folder open, which costs no lookup by name.
  if (rules_.KeepEntries) platform::FileSystem().ExamineFolder(node.Handle, r.Self);
  TFolderFigures& f = r.Figures;
  PlaceScope(rules_, node.RelativePath, node.Depth, scope);
  do {
    const platform::TListEntry& e = listing.Entry();
    ++f.Entries;
    const TEntryRole role = RoleIn(e, rules_, scope);
    if (role == TEntryRole::erDotName) continue;
    if (role == TEntryRole::erSubfolder || role == TEntryRole::erMountPoint) {
      if (r.Subfolders.size() >= MaxSubfolders || r.Names.size() >= MaxNameBytes) {
        r.Reason = "too many subfolders";
        r.Listed = TListOpen::loOtherFailure;
        break;
      }
      if (role == TEntryRole::erMountPoint)
        r.Mounts.push_back(static_cast<uint32_t>(r.Subfolders.size()));
      r.Subfolders.push_back({e.Id, static_cast<uint32_t>(r.Names.size()),
                              static_cast<uint32_t>(e.Name.size())});
      r.Names += e.Name;
      continue;
    }
    if (role == TEntryRole::erUnread) {
      r.Unread.push_back({e.Id, static_cast<uint32_t>(r.Names.size()),
                          static_cast<uint32_t>(e.Name.size())});
      r.Names += e.Name;
      continue;
    }
    if (role == TEntryRole::erExcluded) ++f.Excluded;
    if (rules_.KeepEntries)
      reader.Kept.Add(e, role == TEntryRole::erExcluded || role == TEntryRole::erOtherShard);
    if (role == TEntryRole::erFile) FoldFile(f, e, rules_, r.Cluster, r.Linked, r.Large);
    if (role == TEntryRole::erSummary) FoldSummary(f, e);
  } while (listing.Next());
  if (r.Listed != TListOpen::loFirst || listing.Failed(&r.Reason)) {
    r.Listed = TListOpen::loOtherFailure;
    r.Subfolders.clear();
    r.Mounts.clear();
    r.Unread.clear();
  } else {
    if (const int64_t held = listing.NamesHeld(); held >= 0) f.Entries = held;
    if (rules_.KeepEntries) {
      const TPackedEntries::THead head{r.Self, f.Entries, r.Cluster};
      r.Kept.TakeFrom(reader.Kept, &reader.Slabs, &head);
    }
  }
  if (rules_.KeepEntries) reader.Kept.Clear(16384);
  listing.Close();
  // A huge folder's record waits for its whole subtree: it keeps no more than it holds.
  if (r.Subfolders.capacity() > 4096) r.Subfolders.shrink_to_fit();
  if (r.Names.capacity() > 65536) r.Names.shrink_to_fit();
  // A folder with no subfolders is done with: closed here rather than under the lock.
  if (r.Subfolders.empty() && node.Parent != nullptr) node.Handle.Reset();
}

// Under the lock: the reader of child, opened through base, is done. Whether the builder waits
// for child, to be woken once the lock is let go.
bool TReadAhead::Finish(TNode& child, TNode& base, TFolderHandle& reopened) {
  --reading_;
  --base.Users;
  TNode& parent = *child.Parent;
  if (reopened.Valid() && !parent.Handle.Valid() && parent.Undispatched > 0) {
    parent.Handle = std::move(reopened);
    ++openParents_;
  }
  if (reopened.Valid()) closing_.push_back(std::move(reopened));
  if (base.Users == 0 && base.Undispatched == 0 && base.Parent != nullptr) CloseHandle(base);
  return Publish(child);
}

// Whether the builder takes a's next subfolder to open before b's. It walks each folder's
// subfolders from the last listed to the first, and a folder's subtree before its parent's
// subfolders still to open.
bool TReadAhead::WantedBefore(const TNode& a, const TNode& b) {
  const TNode* x = &a;
  const TNode* y = &b;
  while (x->Depth > y->Depth) {
    if (x->Parent == y) return true;
    x = x->Parent;
  }
  while (y->Depth > x->Depth) {
    if (y->Parent == x) return false;
    y = y->Parent;
  }
  while (x->Parent != y->Parent) {
    x = x->Parent;
    y = y->Parent;
  }
  return x->Index > y->Index;
}

// Under the lock: node is read; its subfolders wait on the stack for readers, in the order the
// builder will want them. Whether the builder waits for node. Its caller wakes the threads: a
// reader that publishes goes on to take the work itself, and wakes another if there is more.
bool TReadAhead::Publish(TNode& node) {
  node.Done = true;
  if (rules_.KeepEntries) {
    // A folder held whole costs what it holds, up to a quarter of the budget: once read it is
    // held until the builder gets to it whatever the readers do meanwhile, and a huge one read
    // early must not leave the builder reading every folder before it alone.
    node.Read.KeptCost = std::min(node.Read.Kept.Capacity(), KeptBudget / 4);
    keptBytes_ += node.Read.KeptCost;
  }
  if (node.Read.Read()) {
    node.Undispatched = static_cast<uint32_t>(node.Read.Subfolders.size());
    SkipTooLong(node);
  }
  if (node.Undispatched > 0) {
    ++openParents_;
    node.Stacked = true;
    // Folders the builder wants sooner stay above it.
    TNode* below = top_;
    while (below != nullptr && WantedBefore(*below, node)) below = below->Below;
    TNode* above = below != nullptr ? below->Above : bottom_;
    node.Below = below;
    node.Above = above;
    if (below != nullptr)
      below->Above = &node;
    else
      bottom_ = &node;
    if (above != nullptr)
      above->Below = &node;
    else
      top_ = &node;
    KeepToBudget();
  } else if (node.Handle.Valid()) {
    closing_.push_back(std::move(node.Handle));
  }
  return awaited_ == &node;
}

// A subfolder whose path would pass the limit is never opened: the builder reports it.
void TReadAhead::SkipTooLong(TNode& node) {
  const TFolderRead& r = node.Read;
  while (node.Undispatched > 0 &&
         PassesPathLimit(node.PathLength,
                         platform::PathLength(r.SubfolderName(node.Undispatched - 1)),
                         rules_.PathLimit))
    --node.Undispatched;
}

void TReadAhead::Unstack(TNode& node) {
  if (!node.Stacked) return;
  node.Stacked = false;
  if (node.Above != nullptr)
    node.Above->Below = node.Below;
  else
    top_ = node.Below;
  if (node.Below != nullptr)
    node.Below->Above = node.Above;
  else
    bottom_ = node.Above;
  node.Above = node.Below = nullptr;
}

void TReadAhead::CloseHandle(TNode& node) {
  if (!node.Handle.Valid()) return;
  closing_.push_back(std::move(node.Handle));
  if (node.Done) --openParents_;
}

// Closes the folders furthest from the readers' work (the oldest on the stack) while more than
// the budget are open; the root stays open, since every folder can be reached again from it.
void TReadAhead::KeepToBudget() {
  for (TNode* n = bottom_; openParents_ > ParentBudget && n != nullptr; n = n->Above)
    if (n->Parent != nullptr && n->Users == 0) CloseHandle(*n);
}

TReadAhead::TNode* TReadAhead::Take(TNode* parent, size_t index) {
  std::unique_lock lock(mutex_, std::defer_lock);
  LockSpinning(lock);
  if (failure_) std::rethrow_exception(failure_);
  keptBytes_ -= std::exchange(dropped_, 0);
  FreeReleased(lock);
  current_ = parent;
  if (TNode* child = parent->FirstQueued) {
    assert(child->Index == index);
    parent->FirstQueued = child->NextQueued;
    if (parent->FirstQueued == nullptr) parent->LastQueued = nullptr;
    child->NextQueued = nullptr;
    if (!child->Done) {
      if (HasWork()) workReady_.notify_one();
      awaited_ = child;
      readDone_.wait(lock, [&] { return child->Done || failure_; });
      awaited_ = nullptr;
      if (failure_) std::rethrow_exception(failure_);
    }
    TakenAhead();
    Leave(lock);
    return child;
  }
  // Not handed out yet: the builder reads it itself rather than wait for a free reader.
  TNode* base = nullptr;
  TNode* child = Dispatch(*parent, index, false, base);
  const bool more = HasWork();
  lock.unlock();
  if (more) workReady_.notify_one();
  TFolderHandle reopened;
  ReadChild(*child, *base, builderReader_, reopened);
  lock.lock();
  Finish(*child, *base, reopened);
  Leave(lock);
  return child;
}

// The builder lets the lock go, and wakes a reader if there is work for one, once it has.
void TReadAhead::Leave(std::unique_lock<std::mutex>& lock) {
  const bool more = HasWork();
  CloseDeferred(lock);
  if (lock.owns_lock()) lock.unlock();
  if (more) workReady_.notify_one();
}

// A full window lets the readers sleep until the builder has taken a quarter of it: woken one
// folder at a time, they would cost a switch between threads per folder.
void TReadAhead::TakenAhead() {
  if (--readAhead_ <= window_ - window_ / 4) paused_ = false;
}

// Most folders have no subfolders: freeing each under a lock of its own would double the
// builder's trips through the lock, which the readers keep busy.
void TReadAhead::ReleaseTaken(TNode* node) {
  if (node->Read.Subfolders.size() > 64 || released_.size() >= 64) {
    Release(node);
    return;
  }
  released_.push_back(node);
}

void TReadAhead::FreeReleased(std::unique_lock<std::mutex>& lock) {
  for (TNode* n : released_) ReleaseLocked(n, lock);
  released_.clear();
}

void TReadAhead::Release(TNode* node) {
  std::unique_lock lock(mutex_, std::defer_lock);
  LockSpinning(lock);
  FreeReleased(lock);
  ReleaseLocked(node, lock);
  Leave(lock);
}

void TReadAhead::ReleaseLocked(TNode* node, std::unique_lock<std::mutex>& lock) {
  TNode* const parent = node->Parent;
  // The node, and every folder read ahead below it, each once its reader is done.
  std::vector<TNode*>& gone = gone_;
  gone.assign(1, node);
  for (size_t i = 0; i < gone.size(); ++i) {
    TNode& n = *gone[i];
    n.Undispatched = 0;
    Unstack(n);
    while (TNode* child = n.FirstQueued) {
      n.FirstQueued = child->NextQueued;
      child->NextQueued = nullptr;
      TakenAhead();
      awaited_ = child;
      readDone_.wait(lock, [&] { return child->Done || failure_; });
      awaited_ = nullptr;
      if (failure_) std::rethrow_exception(failure_);
      gone.push_back(child);
    }
    n.LastQueued = nullptr;
  }
  for (TNode* n : gone) {
    if (n == current_) current_ = parent;
    Free(*n);
  }
  gone_.clear();
}

// Closes, once the lock is let go, the descriptors given up under it: a close can take a while.
void TReadAhead::CloseDeferred(std::unique_lock<std::mutex>& lock) {
  // The readers close them on their way: the builder, which all of them wait for, only when
  // they are not doing so.
  if (closing_.size() < MaxReading) return;
  builderClosing_.swap(closing_);
  lock.unlock();
  builderClosing_.clear();
}

// No trip through the lock, nor a write the readers would see, for each folder: the drops count
// at the builder's next Take, which wakes a reader if there is work again.
void TReadAhead::DropKept(TNode* node) {
  if (!node->Read.Kept.Empty()) node->Read.Kept.Clear(0);
  dropped_ += std::exchange(node->Read.KeptCost, 0);
}

void TReadAhead::Free(TNode& node) {
  keptBytes_ -= node.Read.KeptCost;
  node.Read.KeptCost = 0;
  CloseHandle(node);
  TFolderRead& r = node.Read;
  r.Opened = r.Listed = TListOpen::loFirst;
  r.ParentLost = r.Cache = false;
  r.Id = {};
  r.Cluster = 1;
  r.Reason.clear();
  r.Figures = {};
  // Enough for most folders; a node that kept a big folder's buffers would hold them as long
  // as the scan, and there are a window's worth of nodes.
  ClearSmall(r.Linked, 64);
  ClearSmall(r.Subfolders, 64);
  ClearSmall(r.Mounts, 64);
  ClearSmall(r.Unread, 4);
  ClearSmall(r.Names, 1024);
  r.Kept.Clear(0);
  ClearSmall(r.Large.Files, 64);
  ClearSmall(r.Large.Names, 1024);
  node.RelativePath.clear();
  node.Parent = nullptr;
  node.Index = node.Depth = node.PathLength = node.Undispatched = node.Users = 0;
  node.Mount = false;
  node.Done = false;
  free_.push_back(&node);
  if (starved_ && free_.size() >= maxNodes_ / 16) starved_ = false;
}

}  // namespace volumar
