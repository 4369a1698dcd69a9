#include "scan/scanner.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "console/console.h"
#include "console/text.h"
#include "platform/folder_listing.h"
#include "platform/platform_text.h"
#include "scan/folder_chain.h"
#include "scan/read_ahead.h"
#include "scan/scan_observer.h"
#include "settings/settings.h"

namespace volumar {

TScanTotals ScanTotals;

namespace {

IScanObserver* Observer = nullptr;

using platform::TFileId;
using platform::TListOpen;

constexpr std::string_view PathNotFoundText = "Path was not found: ";
constexpr std::string_view UnreadableText = "Folder could not be read: ";

struct TFileIdHash {
  size_t operator()(const TFileId& id) const {
    return std::hash<uint64_t>()(id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device);
  }
};

// A folder of the walk whose subfolders are being visited.
struct TScanFrame {
  TDirEntry* Node;
  TDirEntry* Pending;            // subfolders still to visit, in the order they are visited
  size_t PathLength;             // CurrentPath's length with this folder's separator
  size_t InsertBase;             // this folder's children wait in ToInsert from here
  TDirEntry* Visited = nullptr;  // the subfolder visited last, still to be folded in
  bool Lost = false;             // could not be opened again: its remaining subfolders are left out
  // With several threads: what the readers gave for the folder, and the listing index of the
  // subfolder Pending holds first.
  TReadAhead::TNode* Read = nullptr;
  size_t NextIndex = 0;
};

// What a scan works with, kept from one scan to the next so that nothing is allocated per
// folder beyond its node: the listing, the open folders, the walk's frames, the nodes waiting
// to enter their parent's child list and the identities of the subfolders waiting for a visit
// (in the order of the pending lists: the last one listed on top).
struct TScanWork {
  std::unique_ptr<platform::IFolderListing> Listing;
  TFolderChain Chain;
  std::vector<TScanFrame> Frames;
  std::vector<TDirEntry*> ToInsert;
  std::vector<TFileId> PendingIds;
  // Files with several names met so far: their bytes count at the first name only.
  std::unordered_set<TFileId, TFileIdHash> SeenLinks;
  std::string Reason;
  TReadRules Rules;  // the run's, taken when the scan starts
};
TScanWork Work;

// The -longest walk: subfolder names of every open level, in listing order.
struct TLongFrame {
  size_t PathLength;  // the path's length with this folder's separator
  size_t First;       // its subfolders in LongWork.Subfolders: First .. End - 1
  size_t Next;        // the next one to visit
  size_t End;
  size_t NameBase;  // where this folder's names begin in LongWork.Names
};
struct TLongSubfolder {
  size_t NameStart;
  size_t NameLength;
  TFileId Id;
};
struct TLongWork {
  std::unique_ptr<platform::IFolderListing> Listing;
  TFolderChain Chain;
  std::vector<TLongFrame> Frames;
  std::vector<TLongSubfolder> Subfolders;
  std::string Names;
  std::string Reason;
  TLongPathFound Found = nullptr;
};
TLongWork LongWork;

void Spin() {
  // With the progress line up, the spinner turns in it.
  if (TickProgress()) return;
  auto& st = ScanTotals;
  const char text[2] = {SpinnerChars[st.SpinnerIndex % SpinnerChars.size()], '\b'};
  ErrWriteProgress(std::string_view(text, 2));
  st.SpinnerIndex = static_cast<uint8_t>((st.SpinnerIndex + 1) % 4);
}

// bytes rounded up to whole clusters, saturating.
int64_t ClusterCeiling(int64_t bytes, int64_t& slack) {
  return volumar::ClusterCeiling(bytes, int64_t{ScanTotals.ClusterSize}, slack);
}

// "Path was not found: /x/ (reason)" and the like, the path shown safely.
void ReportFolder(std::string_view text, std::string_view pathWithSeparator,
                  const std::string& reason) {
  std::string line(text);
  line += ShowableText(pathWithSeparator);
  line += " (";
  line += ShowableText(reason);
  line += ')';
  ErrWriteMessage(line);
}

// Accounts one file's bytes to node. With IncludeOffline clear only offline files lose their
// size: the option promises to ignore offline files, not to count nothing else. A file counts
// what it occupies: its size in whole clusters, or the bytes the system allocated to it when
// that is less (sparse and compressed files), without waste; a file of several names counts
// once, at the first name the walk meets.
void AccountFile(TDirEntry& node, const platform::TListEntry& e) {
  if (!AddFileBytes(e, Work.Rules, node.Local, node.Waste) && Work.SeenLinks.insert(e.Id).second)
    AddOccupiedBytes(node.Local, node.Waste, e.Size, e.Allocated, Work.Rules.Cluster);
}

void ReleaseScanWork() {
  Work.Listing.reset();
  Work.Chain.Clear();
  Work.Frames.clear();
  Work.Frames.shrink_to_fit();
  Work.ToInsert.clear();
  Work.ToInsert.shrink_to_fit();
  Work.PendingIds.clear();
  Work.PendingIds.shrink_to_fit();
  Work.SeenLinks = {};
  LongWork = TLongWork{};
}

void Free(TDirEntry* node) {
  CollapseChildren(*node);
  delete node;
}

// Frees what a walk held however it ends, an error thrown half-way included; the nodes still
// pending go with it.
struct TWalkRelease {
  ~TWalkRelease() {
    for (TScanFrame& f : Work.Frames) {
      while (TDirEntry* p = f.Pending) {
        f.Pending = p->Next;
        delete p;
      }
      if (f.Visited != nullptr) Free(f.Visited);
    }
    for (TDirEntry* p : Work.ToInsert) Free(p);
    ReleaseScanWork();
  }
};

void FreeList(TDirEntry* head) {
  while (head != nullptr) {
    TDirEntry* next = head->Next;
    delete head;
    head = next;
  }
}

// Reads the innermost open folder's entries into node: its files counted, its subfolders
// made nodes waiting in *pending. Nothing is counted when the entries cannot all be read.
TListOpen ReadListing(TDirEntry& node, TDirEntry*& pending) {
  auto& st = ScanTotals;
  platform::IFolderListing& listing = *Work.Listing;
  pending = nullptr;
  const TListOpen opened = listing.Open(Work.Chain.Innermost(), &Work.Reason);
  if (opened != TListOpen::loFirst) return opened;
  const size_t idBase = Work.PendingIds.size();
  const int64_t localBefore = node.Local;
  const int64_t wasteBefore = node.Waste;
  // Counted in locals: the listing's calls would otherwise make each count a store per entry.
  int64_t entries = 0;
  int64_t files = 0;
  IScanObserver* const observer = Observer;
  do {
    const platform::TListEntry& e = listing.Entry();
    ++entries;
    if (IsPassedOver(e)) {
      if (observer != nullptr) observer->Entry(e);
      continue;
    }
    if ((e.Attr & platform::faDirectory) != 0) {
      if (IsDotName(e.Name)) continue;
      NewEntry(e.Name, pending);
      Work.PendingIds.push_back(e.Id);
    } else {
      ++files;
      if (observer != nullptr) observer->Entry(e);
      AccountFile(node, e);
    }
  } while (listing.Next());
  const bool failed = listing.Failed(&Work.Reason);
  listing.Close();
  if (failed) {
    FreeList(pending);
    pending = nullptr;
    Work.PendingIds.resize(idBase);
    node.Local = localBefore;
    node.Waste = wasteBefore;
    return TListOpen::loOtherFailure;
  }
  st.EntryCount = entries;
  SatAddTo(node.Files, files);
  SatAddTo(st.TotalFiles, files);
  return TListOpen::loFirst;
}

// The directory entries' own space, unless the folder is the top of a drive.
void AddAllowance(TDirEntry& node, size_t pathLength) {
  auto& st = ScanTotals;
  if (RunSettings.DirMode) return;
  if (!IsDriveTop(std::string_view(st.CurrentPath).substr(0, pathLength))) {
    int64_t slack = 0;
    SatAddTo(node.Local, ClusterCeiling(EntryBytes(st.EntryCount), slack));
    SatAddTo(node.Waste, slack);
  }
  SatAddTo(st.TotalWaste, node.Waste);
}

// A folder is in the tree with its own bytes: what the progress shows.
void CountFolderRead(const TDirEntry& node) {
  ++ScanTotals.FoldersRead;
  SatAddTo(ScanTotals.BytesRead, node.Local);
}

// The observer's account of a folder that was opened as name: its listing read whole, or not.
void ObserveListed(std::string_view name, TListOpen read) {
  if (Observer == nullptr) return;
  if (read == TListOpen::loFirst)
    Observer->FolderListed(ScanTotals.EntryCount);
  else
    Observer->FolderUnread(name);
}

// The observer's account of a folder that could not be opened.
void ObserveUnopened(std::string_view name, TListOpen opened) {
  if (Observer != nullptr && opened == TListOpen::loOtherFailure) Observer->FolderUnread(name);
}

// Reads the innermost open folder and makes it the walk's innermost frame.
TListOpen ReadFolder(TDirEntry& node, size_t pathLength, std::string_view name) {
  TDirEntry* pending = nullptr;
  if (Observer != nullptr) Observer->FolderBegin(name, Work.Chain.Innermost().Id());
  const TListOpen read = ReadListing(node, pending);
  ObserveListed(name, read);
  if (read != TListOpen::loFirst) return read;
  AddAllowance(node, pathLength);
  Work.Frames.push_back({&node, pending, pathLength, Work.ToInsert.size()});
  ScanTotals.Level = static_cast<uint32_t>(Work.Frames.size());
  CountFolderRead(node);
  return read;
}

// Opens and reads the subfolder p of the innermost frame. False when it is left out of the
// tree: it could not be read, it no longer exists, or a link now stands at its name.
bool EnterSubfolder(TScanFrame& frame, TDirEntry& p, const TFileId& id) {
  auto& st = ScanTotals;
  Spin();
  if (frame.Lost) return false;
  bool parentLost = false;
  TListOpen opened = Work.Chain.Enter(p.Name, id, &Work.Reason, &parentLost);
  if (parentLost) {
    frame.Lost = true;
    ObserveUnopened(p.Name, TListOpen::loOtherFailure);
    ++st.UnreadFolders;
    ReportFolder(UnreadableText, std::string_view(st.CurrentPath).substr(0, frame.PathLength),
                 Work.Reason);
    return false;
  }
  AddBackslash(st.CurrentPath);
  if (opened == TListOpen::loFirst) {
    opened = ReadFolder(p, st.CurrentPath.size(), p.Name);
    if (opened != TListOpen::loFirst) Work.Chain.Leave();
  } else {
    ObserveUnopened(p.Name, opened);
  }
  switch (opened) {
    case TListOpen::loFirst:
      return true;
    case TListOpen::loPassedOver:
      return false;
    case TListOpen::loPathNotFound:
      ReportFolder(PathNotFoundText, st.CurrentPath, Work.Reason);
      return false;
    case TListOpen::loOtherFailure:
    default:
      ++st.UnreadFolders;
      ReportFolder(UnreadableText, st.CurrentPath, Work.Reason);
      return false;
  }
}

// Folds the subfolder just visited into frame's folder: its bytes into Subs, its subtree
// folded below the deepest level shown, itself merged when smaller than the smallest shown.
void FoldVisited(TScanFrame& frame) {
  TDirEntry& node = *frame.Node;
  TDirEntry* p = frame.Visited;
  frame.Visited = nullptr;
  const int64_t total = TotalOf(*p);
  SatAddTo(node.Subs, total);
  if (ScanTotals.Level >= RunSettings.MaxDepth && p->FirstChild != nullptr) {
    CollapseChildren(*p);
    MarkTruncated(*p);
  }
  if (RunSettings.MinFolderSize > total) {
    MarkTruncated(node);
    SatAddTo(node.Folded, total);
    MergeInto(p, node);
  } else {
    Work.ToInsert.push_back(p);
  }
}

// The frame's subfolders are all visited: they enter its child list in order.
void FinishFolder(TScanFrame& frame) {
  if (Work.ToInsert.size() > frame.InsertBase) {
    InsertAllSorted(std::span<TDirEntry*>(Work.ToInsert).subspan(frame.InsertBase), *frame.Node,
                    SortMethodOf(RunSettings.SortMethod));
    Work.ToInsert.resize(frame.InsertBase);
  }
  if (Observer != nullptr) Observer->FolderEnd();
  Work.Frames.pop_back();
  if (Work.Chain.Depth() > 0) Work.Chain.Leave();
  ScanTotals.Level = static_cast<uint32_t>(Work.Frames.size());
}

// Visits the next pending subfolder of the innermost frame: reads it as a new frame, or
// leaves it to be folded in as it is (too long a path), or drops it.
void VisitNext(TScanFrame& frame) {
  auto& st = ScanTotals;
  TDirEntry* p = frame.Pending;
  frame.Pending = p->Next;
  p->Next = nullptr;
  const TFileId id = Work.PendingIds.back();
  Work.PendingIds.pop_back();
  st.CurrentPath.resize(frame.PathLength);
  if (!AppendFolderName(*p)) {
    frame.Visited = p;
    return;
  }
  // The frame's reference may not outlive a new frame on the stack.
  const size_t index = Work.Frames.size() - 1;
  if (EnterSubfolder(frame, *p, id)) {
    Work.Frames[index].Visited = p;
  } else {
    delete p;
  }
}

}  // namespace

void ResetScanTotals() {
  CollapseChildren(ScanTotals.Root);
  ScanTotals = TScanTotals{};
  ReleaseScanWork();
}

std::string ExpandRootPath(std::string_view text, platform::TPathStyle style,
                           const std::function<std::string(char)>& currentDirOfDrive) {
  const char sep = platform::SeparatorOf(style);
  const std::string dotSep = std::string(".") + sep;
  const std::string dotDotSep = std::string("..") + sep;
  std::string base;
  std::string rest;
  if (style == platform::TPathStyle::psWindows) {
    if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') return std::string(text);
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') return std::string(text);
    std::string designator;
    if (text.size() >= 2 && text[1] == ':') {
      designator = std::string(text.substr(0, 2));
      rest = std::string(text.substr(2));
    } else {
      std::string cwd = currentDirOfDrive(0);
      designator = std::string(1, cwd.empty() ? 'C' : cwd[0]) + ":";
      rest = std::string(text);
    }
    if (!rest.empty() && rest[0] == '\\') return designator + rest;
    const char letter = platform::AsciiUpper(designator[0]);
    base = currentDirOfDrive(letter);
  } else {
    if (!text.empty() && text[0] == '/') return std::string(text);
    base = currentDirOfDrive(0);
    rest = std::string(text);
  }
  if (base.empty()) return {};  // the current folder has no reliable name
  if (rest == ".")
    rest.clear();
  else if (rest.starts_with(dotSep))
    rest.erase(0, 2);
  while (rest.starts_with(dotDotSep) || rest == "..") {
    rest.erase(0, std::min<size_t>(3, rest.size()));
    base = ParentPath(base, style);
  }
  AddBackslash(base, style);
  return base + rest;
}

std::string ExpandRootPath(std::string_view text) {
  return ExpandRootPath(text, platform::NativePathStyle,
                        [](char drive) { return platform::FileSystem().CurrentDirOfDrive(drive); });
}

bool IsDriveTop(std::string_view pathWithSeparator, platform::TPathStyle style) {
  if (style == platform::TPathStyle::psWindows) return pathWithSeparator.size() <= 3;
  return pathWithSeparator == "/";
}

int64_t RoundToCluster(int64_t& waste, int64_t bytes) {
  int64_t slack = 0;
  const int64_t rounded = ClusterCeiling(bytes, slack);
  SatAddTo(waste, slack);
  return rounded;
}

bool AppendFolderName(const TDirEntry& child) {
  auto& st = ScanTotals;
  if (platform::PathLength(st.CurrentPath) + platform::PathLength(child.Name) + 3 >
      TScanTotals::MaxPathLength) {
    std::string line = "Maximum path length of ";
    line += std::to_string(TScanTotals::MaxPathLength);
    line += " exceeded for folder ";
    line += st.CurrentPath;
    line += child.Name;
    ErrWriteMessage(ShowableText(line));
    ErrWriteMessage("Path skipped");
    return false;
  }
  st.CurrentPath += child.Name;
  return true;
}

namespace {

// The root's outcome when it could not be read: an unreadable root measured as empty would be a
// report of nothing passed off as a result.
void ReportRootUnread(TListOpen opened) {
  ReportFolder(opened == TListOpen::loPathNotFound ? PathNotFoundText : UnreadableText,
               ScanTotals.CurrentPath, Work.Reason);
}

// Runs the walk's frames to the end: visit takes the innermost frame's next pending subfolder,
// finish ends a frame that has none left.
template <typename TVisit, typename TFinish>
void WalkFrames(TVisit visit, TFinish finish) {
  while (!Work.Frames.empty()) {
    TScanFrame& frame = Work.Frames.back();
    if (frame.Visited != nullptr) FoldVisited(frame);
    if (frame.Pending != nullptr)
      visit(frame);
    else
      finish(frame);
  }
}

bool ScanOneThread(TDirEntry& node) {
  auto& st = ScanTotals;
  const TWalkRelease release;
  Work.Listing = platform::FileSystem().NewListing();
  Work.SeenLinks.clear();
  Work.Frames.clear();

  Spin();
  AddBackslash(st.CurrentPath);
  const size_t pathLength = st.CurrentPath.size();
  TListOpen opened = Work.Chain.OpenRoot(st.CurrentPath, &Work.Reason);
  if (opened == TListOpen::loFirst)
    opened = ReadFolder(node, pathLength, st.CurrentPath);
  else
    ObserveUnopened(st.CurrentPath, opened);
  if (opened != TListOpen::loFirst) {
    ReportRootUnread(opened);
    return false;
  }
  WalkFrames(VisitNext, FinishFolder);
  return true;
}

// ---- The walk with several threads ----
//
// Workers read the folders ahead; this thread builds the tree exactly as the one-thread walk
// does, taking each folder's reading in the walk's order: the bytes of a file of several names
// at the name the walk meets first, every message and every observer call in walk order.

// Builds node from what the readers gave for it, opened as name: its figures, its subfolders
// waiting in a new innermost frame. The outcome is the one-thread walk's, with its reason.
TListOpen TakeRead(TDirEntry& node, TReadAhead::TNode* readNode, size_t pathLength,
                   std::string_view name) {
  auto& st = ScanTotals;
  const TFolderRead& r = TReadAhead::ReadOf(readNode);
  if (r.Opened != TListOpen::loFirst) {
    Work.Reason = r.Reason;
    ObserveUnopened(name, r.Opened);
    return r.Opened;
  }
  if (Observer != nullptr) {
    Observer->FolderBegin(name, r.Id);
    platform::TListEntry e;
    for (const TFolderRead::TKept& k : r.Kept) {
      e = k.Entry;
      e.Name = std::string_view(r.Names).substr(k.NameStart, k.Entry.Name.size());
      Observer->Entry(e);
    }
  }
  if (r.Listed != TListOpen::loFirst) {
    Work.Reason = r.Reason;
    if (Observer != nullptr) Observer->FolderUnread(name);
    return r.Listed;
  }
  st.EntryCount = r.Entries;
  if (Observer != nullptr) Observer->FolderListed(r.Entries);
  SatAddTo(node.Local, r.Local);
  SatAddTo(node.Waste, r.Waste);
  for (const TFolderRead::TLinked& f : r.Linked) {
    if (!Work.SeenLinks.insert(f.Id).second) continue;
    AddOccupiedBytes(node.Local, node.Waste, f.Size, f.Allocated, Work.Rules.Cluster);
  }
  SatAddTo(node.Files, r.Files);
  SatAddTo(st.TotalFiles, r.Files);
  TDirEntry* pending = nullptr;
  for (size_t i = 0; i < r.Subfolders.size(); ++i) NewEntry(r.SubfolderName(i), pending);
  AddAllowance(node, pathLength);
  TScanFrame frame{&node, pending, pathLength, Work.ToInsert.size()};
  frame.Read = readNode;
  frame.NextIndex = r.Subfolders.size();
  Work.Frames.push_back(frame);
  st.Level = static_cast<uint32_t>(Work.Frames.size());
  CountFolderRead(node);
  return TListOpen::loFirst;
}

// Visits the next pending subfolder of the innermost frame, as VisitNext and EnterSubfolder do.
void VisitNextRead(TScanFrame& frame, TReadAhead& readers) {
  auto& st = ScanTotals;
  TDirEntry* p = frame.Pending;
  frame.Pending = p->Next;
  p->Next = nullptr;
  const size_t index = --frame.NextIndex;
  st.CurrentPath.resize(frame.PathLength);
  if (!AppendFolderName(*p)) {
    frame.Visited = p;
    return;
  }
  std::unique_ptr<TDirEntry> owned(p);
  Spin();
  if (frame.Lost) return;
  TReadAhead::TNode* child = readers.Take(frame.Read, index);
  if (TReadAhead::ReadOf(child).ParentLost) {
    frame.Lost = true;
    Work.Reason = TReadAhead::ReadOf(child).Reason;
    readers.ReleaseTaken(child);
    ObserveUnopened(p->Name, TListOpen::loOtherFailure);
    ++st.UnreadFolders;
    ReportFolder(UnreadableText, std::string_view(st.CurrentPath).substr(0, frame.PathLength),
                 Work.Reason);
    return;
  }
  AddBackslash(st.CurrentPath);
  // The frame's reference may not outlive a new frame on the stack.
  const size_t frameIndex = Work.Frames.size() - 1;
  const TListOpen opened = TakeRead(*p, child, st.CurrentPath.size(), p->Name);
  if (opened == TListOpen::loFirst) {
    Work.Frames[frameIndex].Visited = owned.release();
    return;
  }
  readers.ReleaseTaken(child);
  switch (opened) {
    case TListOpen::loPassedOver:
      break;
    case TListOpen::loPathNotFound:
      ReportFolder(PathNotFoundText, st.CurrentPath, Work.Reason);
      break;
    case TListOpen::loOtherFailure:
    default:
      ++st.UnreadFolders;
      ReportFolder(UnreadableText, st.CurrentPath, Work.Reason);
      break;
  }
}

bool ScanWithReaders(TDirEntry& node, int32_t threads) {
  auto& st = ScanTotals;
  const TWalkRelease release;
  // Declared after release: the readers stop, and their nodes go, before the walk's frames.
  TReadAhead readers;
  Work.SeenLinks.clear();
  Work.Frames.clear();
  Work.Chain.Clear();

  Spin();
  AddBackslash(st.CurrentPath);
  const size_t pathLength = st.CurrentPath.size();
  platform::TFolderHandle root;
  TListOpen opened = platform::FileSystem().OpenFolder(st.CurrentPath, root, &Work.Reason);
  TReadAhead::TNode* rootRead = nullptr;
  if (opened == TListOpen::loFirst) {
    readers.Start(threads, Work.Rules);
    rootRead = readers.ReadRoot(std::move(root), platform::PathLength(st.CurrentPath));
    opened = TakeRead(node, rootRead, pathLength, st.CurrentPath);
  } else {
    ObserveUnopened(st.CurrentPath, opened);
  }
  if (opened != TListOpen::loFirst) {
    ReportRootUnread(opened);
    return false;
  }
  WalkFrames([&](TScanFrame& frame) { VisitNextRead(frame, readers); },
             [&](TScanFrame& frame) {
               // Its record goes first: a huge folder's would otherwise stay through the sort.
               if (frame.Lost)
                 readers.Release(frame.Read);
               else
                 readers.ReleaseTaken(frame.Read);
               FinishFolder(frame);
             });
  return true;
}

}  // namespace

int32_t DefaultScanThreads() {
  const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(cores * 4, 8, 64);
}

void SetScanObserver(IScanObserver* observer) {
  Observer = observer;
}

IScanObserver* ScanObserver() {
  return Observer;
}

// The walk keeps its own stack of frames rather than recursing, so that no depth of folders
// can exhaust the program's stack; it visits the folders in the order a recursion would.
bool ScanFolder(TDirEntry& node) {
  Work.Rules = {ScanTotals.ClusterSize, RunSettings.DirMode, RunSettings.IncludeOffline,
                Observer != nullptr, TScanTotals::MaxPathLength};
  const int32_t threads = RunSettings.Threads > 0 ? RunSettings.Threads : DefaultScanThreads();
  return threads <= 1 ? ScanOneThread(node) : ScanWithReaders(node, threads);
}

namespace {

// Reads the innermost open folder of the -longest walk and makes it a frame: its subfolders'
// names, in listing order. False when it could not be read.
bool ReadLongFolder(size_t pathLength) {
  auto& w = LongWork;
  platform::IFolderListing& listing = *w.Listing;
  const size_t first = w.Subfolders.size();
  const size_t nameBase = w.Names.size();
  TListOpen opened = listing.Open(w.Chain.Innermost(), &w.Reason);
  if (opened == TListOpen::loFirst) {
    do {
      const platform::TListEntry& e = listing.Entry();
      if (IsPassedOver(e)) continue;
      if ((e.Attr & platform::faDirectory) == 0 || IsDotName(e.Name)) continue;
      w.Subfolders.push_back({w.Names.size(), e.Name.size(), e.Id});
      w.Names += e.Name;
    } while (listing.Next());
    if (listing.Failed(&w.Reason)) opened = TListOpen::loOtherFailure;
    listing.Close();
  }
  if (opened != TListOpen::loFirst) {
    w.Subfolders.resize(first);
    w.Names.resize(nameBase);
    return false;
  }
  w.Frames.push_back({pathLength, first, first, w.Subfolders.size(), nameBase});
  return true;
}

void WriteLongPath(const std::string& path) {
  LongWork.Found(path);
}

// One folder of the -longest walk at path (with its separator), the chain's innermost folder
// when opened is loFirst: printed when its path is too long or it is missing, else read.
void VisitLongFolder(const std::string& path, TListOpen opened) {
  auto& w = LongWork;
  if (opened == TListOpen::loFirst && !ReadLongFolder(path.size())) {
    w.Chain.Leave();
    opened = TListOpen::loOtherFailure;
  }
  switch (opened) {
    case TListOpen::loFirst:
    case TListOpen::loPassedOver:
      break;
    case TListOpen::loPathNotFound:
      WriteLongPath(path);
      break;
    case TListOpen::loOtherFailure:
    default:
      // A folder that could not be opened (no descriptor left, no permission) may hold long
      // paths: the list would be silently incomplete.
      ReportFolder(UnreadableText, path, w.Reason);
      break;
  }
}

}  // namespace

void ListLongPaths(std::string path, TLongPathFound found) {
  auto& w = LongWork;
  struct TRelease {
    ~TRelease() { LongWork = TLongWork{}; }
  } release;
  w.Found = found;
  w.Listing = platform::FileSystem().NewListing();

  Spin();
  AddBackslash(path);
  // A path too long to measure is printed without being opened.
  TListOpen opened = platform::PathLength(path) + 1 > TScanTotals::MaxPathLength
                         ? TListOpen::loPathNotFound
                         : w.Chain.OpenRoot(path, &w.Reason);
  if (opened == TListOpen::loPathNotFound) {
    WriteLongPath(path);
    return;
  }
  VisitLongFolder(path, opened);
  while (!w.Frames.empty()) {
    TLongFrame& frame = w.Frames.back();
    if (frame.Next == frame.End) {
      w.Subfolders.resize(frame.First);
      w.Names.resize(frame.NameBase);
      w.Frames.pop_back();
      w.Chain.Leave();
      continue;
    }
    const TLongSubfolder sub = w.Subfolders[frame.Next++];
    const std::string_view name = std::string_view(w.Names).substr(sub.NameStart, sub.NameLength);
    path.resize(frame.PathLength);
    path += name;
    AddBackslash(path);
    Spin();
    if (platform::PathLength(path) + 1 > TScanTotals::MaxPathLength) {
      WriteLongPath(path);
      continue;
    }
    bool parentLost = false;
    opened = w.Chain.Enter(name, sub.Id, &w.Reason, &parentLost);
    if (parentLost) {
      frame.Next = frame.End;
      ReportFolder(UnreadableText, std::string_view(path).substr(0, frame.PathLength), w.Reason);
      continue;
    }
    VisitLongFolder(path, opened);
  }
}

}  // namespace volumar
