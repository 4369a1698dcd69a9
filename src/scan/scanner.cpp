#include "scan/scanner.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/text.h"
#include "platform/folder_listing.h"
#include "platform/platform_text.h"
#include "platform/system_info.h"
#include "scan/accounting.h"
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
constexpr std::string_view UnreadItemText = "Item could not be read: ";

// A folder of the walk whose subfolders are being visited.
struct TScanFrame {
  TDirEntry* Node;
  TDirEntry* Pending;            // subfolders still to visit, in the order they are visited
  size_t PathLength;             // CurrentPath's length with this folder's separator
  size_t InsertBase;             // this folder's children wait in ToInsert from here
  int64_t Cluster;               // its volume's cluster size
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
struct TPendingId {
  TFileId Id;
  bool Mount;  // a mount point, entered with -mounts
};
struct TScanWork {
  std::unique_ptr<platform::IFolderListing> Listing;
  TFolderChain Chain;
  std::vector<TScanFrame> Frames;
  std::vector<TDirEntry*> ToInsert;
  std::vector<TPendingId> PendingIds;
  // With an observer: the innermost listing's entries it is told of once the listing is whole.
  TPackedEntries Kept;
  // Kept at its size, for an observer that takes it.
  TPackedEntries Handed;
  // The innermost listing's entries that could not be examined, named once it is read whole.
  std::vector<std::pair<size_t, size_t>> Unread;
  std::string UnreadNames;
  // Files with several names met so far: their bytes count at the first name only.
  TIdSet SeenLinks;
  // The folders entered so far: one renamed during the scan, and so listed twice, counts once.
  // Not kept where the file system gives every folder an identity of its own (a dump).
  bool FoldersOnce = false;
  TIdSet Entered;
  std::vector<TLinkedFile> Linked;  // the innermost listing's files of several names
  std::string Reason;
  TReadRules Rules;  // the run's, taken when the scan starts
  // Set for a whole scan, kept through a walk that falls back to one thread.
  TExcludes Excludes;
  TExcludeScope Scope;     // the innermost listing's, for the path patterns
  TFileCandidates Large;   // the innermost listing's, for the largest files
  TLargestFiles Largest;
  size_t RootLength = 0;  // the root's path with its separator
  TGraftPoint Graft;      // the scan's, where its tree joins a larger one
  TTreeShape Shape;       // the scan's, taken when it starts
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
  bool Mount;  // a mount point, entered with -mounts as the scan enters it
};
struct TLongWork {
  std::unique_ptr<platform::IFolderListing> Listing;
  TFolderChain Chain;
  std::vector<TLongFrame> Frames;
  std::vector<TLongSubfolder> Subfolders;
  std::string Names;
  std::string Reason;
  bool EnterMounts = false;
};
TLongWork LongWork;

void MarkEntered(const TFileId& id) {
  if (!Work.FoldersOnce) Work.Entered.Insert(id);
}

bool EnteredBefore(const TFileId& id) {
  return !Work.FoldersOnce && Work.Entered.Contains(id);
}

void Spin() {
  // With the progress line up, the spinner turns in it.
  if (TickProgress()) return;
  auto& st = ScanTotals;
  const char text[2] = {SpinnerChars[st.SpinnerIndex % SpinnerChars.size()], '\b'};
  ErrWriteProgress(std::string_view(text, 2));
  st.SpinnerIndex = static_cast<uint8_t>((st.SpinnerIndex + 1) % 4);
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

void ReleaseScanWork() {
  Work.Listing.reset();
  Work.Kept.Clear(0);
  Work.Handed.Clear(0);
  Work.Chain.Clear();
  Work.Frames.clear();
  Work.Frames.shrink_to_fit();
  Work.ToInsert.clear();
  Work.ToInsert.shrink_to_fit();
  Work.PendingIds.clear();
  Work.PendingIds.shrink_to_fit();
  Work.SeenLinks.Clear();
  Work.Entered.Clear();
  Work.Linked.clear();
  Work.Linked.shrink_to_fit();
  Work.Scope = TExcludeScope{};
  Work.Large = TFileCandidates{};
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

// A folder's own figures, its listing read whole, into its node (fresh from the listing of its
// parent) and the scan's totals; the multi-name files are folded in the walk's order first, and
// its files that may be among the largest are offered. cluster is its volume's.
void ApplyFigures(TDirEntry& node, TFolderFigures f, std::span<const TLinkedFile> linked,
                  const TFileCandidates& large, size_t pathLength, int64_t cluster) {
  auto& st = ScanTotals;
  const std::string_view folder = std::string_view(st.CurrentPath).substr(0, pathLength);
  for (const TLinkedFile& file : linked) {
    const int64_t bytes = FoldLinked(f, file, cluster, Work.SeenLinks);
    if (bytes >= 0 && Work.Largest.Active())
      Work.Largest.Offer(bytes, folder, large.NameAt(file.NameStart, file.NameLength));
  }
  for (const TFileCandidates::TFile& file : large.Files)
    Work.Largest.Offer(file.Bytes, folder, large.NameAt(file.NameStart, file.NameLength));
  SatAddTo(st.ExcludedEntries, f.Excluded);
  AddAllowance(f, IsDriveTopOfEitherForm(std::string_view(st.CurrentPath).substr(0, pathLength)),
               Work.Rules, cluster);
  st.EntryCount = f.Entries;
  SatAddTo(node.Local, f.Local);
  SatAddTo(node.Waste, f.Waste);
  SatAddTo(node.Files, f.Files);
  SatAddTo(st.TotalFiles, f.Files);
  SatAddTo(st.TotalWaste, f.Waste);
  ++st.FoldersRead;
  SatAddTo(st.BytesRead, node.Local);
}

// An entry of the folder whose path (with its separator) is CurrentPath's first pathLength bytes
// was listed but could not be examined: named, counted, and nothing of it in the figures.
void ReportUnreadItem(size_t pathLength, std::string_view name) {
  auto& st = ScanTotals;
  ++st.UnreadItems;
  std::string line(UnreadItemText);
  line += ShowableText(std::string_view(st.CurrentPath).substr(0, pathLength));
  line += ShowableText(name);
  ErrWriteMessage(line);
}

// An entry the observer is told of once its listing is known whole.
void Keep(const platform::TListEntry& e, bool excluded) {
  Work.Kept.Add(e, excluded);
}

// Reads the innermost open folder's entries into node: its files counted in clusters of cluster
// bytes, its subfolders made nodes waiting in *pending. Nothing is counted, and no file of
// several names is marked as met, when the entries cannot all be read.
TListOpen ReadListing(TDirEntry& node, size_t pathLength, int64_t cluster, TDirEntry*& pending) {
  platform::IFolderListing& listing = *Work.Listing;
  pending = nullptr;
  const TListOpen opened = listing.Open(Work.Chain.Innermost(), &Work.Reason);
  if (opened != TListOpen::loFirst) return opened;
  const size_t idBase = Work.PendingIds.size();
  TFolderFigures f;
  Work.Unread.clear();
  Work.UnreadNames.clear();
  // A huge folder's records are not kept for the rest of the scan.
  Work.Kept.Clear();
  Work.Linked.clear();
  Work.Large.Clear();
  PlaceScope(Work.Rules,
             std::string_view(ScanTotals.CurrentPath)
                 .substr(Work.RootLength, pathLength - std::min(pathLength, Work.RootLength)),
             Work.Frames.size(), Work.Scope);
  IScanObserver* const observer = Observer;
  do {
    const platform::TListEntry& e = listing.Entry();
    ++f.Entries;
    switch (RoleIn(e, Work.Rules, Work.Scope)) {
      case TEntryRole::erDotName:
        break;
      case TEntryRole::erExcluded:
        ++f.Excluded;
        if (observer != nullptr) Keep(e, true);
        break;
      case TEntryRole::erOtherShard:
        if (observer != nullptr) observer->Excluded(e);
        break;
      case TEntryRole::erSubfolder:
        NewEntry(e.Name, pending);
        Work.PendingIds.push_back({e.Id, false});
        break;
      case TEntryRole::erMountPoint:
        NewEntry(e.Name, pending);
        Work.PendingIds.push_back({e.Id, true});
        break;
      case TEntryRole::erSummary:
        FoldSummary(f, e);
        break;
      case TEntryRole::erUnread:
        Work.Unread.emplace_back(Work.UnreadNames.size(), e.Name.size());
        Work.UnreadNames += e.Name;
        break;
      case TEntryRole::erPassedOver:
        if (observer != nullptr) Keep(e, false);
        break;
      case TEntryRole::erFile:
        if (observer != nullptr) Keep(e, false);
        FoldFile(f, e, Work.Rules, cluster, Work.Linked, Work.Large);
        break;
    }
  } while (listing.Next());
  const bool failed = listing.Failed(&Work.Reason);
  const int64_t held = listing.NamesHeld();
  listing.Close();
  if (failed) {
    FreeList(pending);
    pending = nullptr;
    Work.PendingIds.resize(idBase);
    return TListOpen::loOtherFailure;
  }
  if (held >= 0) f.Entries = held;
  for (const auto& [start, length] : Work.Unread)
    ReportUnreadItem(pathLength, std::string_view(Work.UnreadNames).substr(start, length));
  ApplyFigures(node, f, Work.Linked, Work.Large, pathLength, cluster);
  return TListOpen::loFirst;
}

// The observer is told of a folder's entries, its listing read whole; it may take them.
void TellKept(TPackedEntries& kept) {
  if (!kept.Empty()) Observer->Entries(kept);
}

// The observer's account of a folder that was opened as name: its listing read whole, or not.
void ObserveListed(std::string_view name, TListOpen read, int64_t cluster) {
  if (Observer == nullptr) return;
  if (read != TListOpen::loFirst) {
    Observer->FolderUnread(name);
    return;
  }
  Observer->FolderListed(ScanTotals.EntryCount, cluster);
  Work.Handed.TakeFrom(Work.Kept);
  TellKept(Work.Handed);
}

// The observer's account of a folder that could not be opened.
void ObserveUnopened(std::string_view name, TListOpen opened) {
  if (Observer != nullptr && opened == TListOpen::loOtherFailure) Observer->FolderUnread(name);
}

// Reads the innermost open folder, on a volume of cluster bytes a cluster, whose entry in its
// parent's listing was self, and makes it the walk's innermost frame.
TListOpen ReadFolder(TDirEntry& node, size_t pathLength, std::string_view name, int64_t cluster,
                     const platform::TListEntry& self) {
  TDirEntry* pending = nullptr;
  if (Observer != nullptr) Observer->FolderBegin(name, self);
  const TListOpen read = ReadListing(node, pathLength, cluster, pending);
  ObserveListed(name, read, cluster);
  if (read != TListOpen::loFirst) return read;
  Work.Frames.push_back({&node, pending, pathLength, Work.ToInsert.size(), cluster});
  ScanTotals.Level = static_cast<uint32_t>(Work.Frames.size());
  return read;
}

// The message of a subfolder at path (with its separator) that could not be entered: a link or
// mount point in its place says nothing; one gone is reported; one unreadable is reported and
// counted.
void ReportUnentered(TListOpen opened, std::string_view path, const std::string& reason) {
  switch (opened) {
    case TListOpen::loFirst:
    case TListOpen::loPassedOver:
      break;
    case TListOpen::loPathNotFound:
      ReportFolder(PathNotFoundText, path, reason);
      break;
    case TListOpen::loOtherFailure:
    default:
      ++ScanTotals.UnreadFolders;
      ReportFolder(UnreadableText, path, reason);
      break;
  }
}

// The folder of frame could not be opened again to open its subfolder name: it and its
// remaining subfolders are left out.
void ReportParentLost(TScanFrame& frame, std::string_view name) {
  frame.Lost = true;
  ObserveUnopened(name, TListOpen::loOtherFailure);
  ReportUnentered(TListOpen::loOtherFailure,
                  std::string_view(ScanTotals.CurrentPath).substr(0, frame.PathLength),
                  Work.Reason);
}

// The subfolder name, of identity id, is a cache that -exclude-caches leaves out.
void LeaveOutCache(std::string_view name, const TFileId& id) {
  MarkEntered(id);
  ++ScanTotals.ExcludedEntries;
  if (Observer == nullptr) return;
  platform::TListEntry e;
  e.Name = name;
  e.Attr = platform::faDirectory;
  e.Id = id;
  e.Kind = platform::TEntryKind::ekDirectory;
  Observer->Excluded(e);
}

// Opens and reads the subfolder p of the innermost frame. False when it is left out of the
// tree: it could not be read, it no longer exists, a link or mount point now stands at its
// name, it was entered already under another name (it moved during the scan, or a bind mount
// shows it again), it is a cache left out, or the kernel's own file system is mounted there.
bool EnterSubfolder(TScanFrame& frame, TDirEntry& p, const TPendingId& pendingId,
                    const platform::TListEntry& self) {
  auto& st = ScanTotals;
  const TFileId& id = pendingId.Id;
  Spin();
  if (frame.Lost || EnteredBefore(id)) return false;
  bool parentLost = false;
  int64_t cluster = frame.Cluster;
  TListOpen opened = Work.Chain.Enter(p.Name, id, &Work.Reason, &parentLost,
                                      pendingId.Mount ? &cluster : nullptr);
  if (!Work.Rules.VolumeClusters) cluster = frame.Cluster;
  if (parentLost) {
    ReportParentLost(frame, p.Name);
    return false;
  }
  AddBackslash(st.CurrentPath);
  if (opened == TListOpen::loFirst && Work.Rules.ExcludeCaches &&
      IsCacheFolder(Work.Chain.Innermost())) {
    Work.Chain.Leave();
    LeaveOutCache(p.Name, id);
    return false;
  }
  if (opened == TListOpen::loFirst) {
    MarkEntered(id);
    if (Observer == nullptr) {
      opened = ReadFolder(p, st.CurrentPath.size(), p.Name, cluster, self);
    } else {
      // Its own figures from the folder open, which costs no lookup by name.
      platform::TListEntry examined = self;
      platform::FileSystem().ExamineFolder(Work.Chain.Innermost(), examined);
      opened = ReadFolder(p, st.CurrentPath.size(), p.Name, cluster, examined);
    }
    if (opened != TListOpen::loFirst) Work.Chain.Leave();
  } else {
    ObserveUnopened(p.Name, opened);
  }
  ReportUnentered(opened, st.CurrentPath, Work.Reason);
  return opened == TListOpen::loFirst;
}

// Folds the subfolder just visited into frame's folder: its bytes into Subs, its subtree
// folded below the deepest level shown, itself merged when smaller than the smallest shown.
void FoldVisited(TScanFrame& frame) {
  TDirEntry& node = *frame.Node;
  TDirEntry* p = frame.Visited;
  frame.Visited = nullptr;
  SatAddTo(node.Subs, TotalOf(*p));
  // The caller of a graft folds the root's subfolders by size itself, once it knows the root's
  // own figures from those of the folders below.
  const bool keepAll = Work.Graft.KeepTop && Work.Frames.size() == 1;
  if (KeepShown(node, p, ScanTotals.Level + Work.Graft.Levels, Work.Shape.MaxDepth,
                keepAll ? 0 : Work.Shape.MinFolderSize))
    Work.ToInsert.push_back(p);
}

// The frame's subfolders are all visited: they enter its child list in order.
void FinishFolder(TScanFrame& frame) {
  if (Work.ToInsert.size() > frame.InsertBase) {
    InsertAllSorted(std::span<TDirEntry*>(Work.ToInsert).subspan(frame.InsertBase), *frame.Node,
                    SortMethodOf(Work.Shape.Sort));
    Work.ToInsert.resize(frame.InsertBase);
  }
  if (Observer != nullptr) Observer->FolderEnd();
  Work.Frames.pop_back();
  if (Work.Chain.Depth() > 0) Work.Chain.Leave();
  ScanTotals.Level = static_cast<uint32_t>(Work.Frames.size());
}

// Appends child's name to CurrentPath, the path of its folder with its separator, unless the
// path rule skips it: then it stays in the tree as it is, empty, and counts as a folder not read.
bool AppendFolderName(const TDirEntry& child) {
  auto& st = ScanTotals;
  if (PassesPathLimit(platform::PathLength(st.CurrentPath), platform::PathLength(child.Name),
                      st.PathLimit)) {
    std::string line = "Maximum path length of ";
    line += std::to_string(st.PathLimit);
    line += " exceeded for folder ";
    line += st.CurrentPath;
    line += child.Name;
    ErrWriteMessage(ShowableText(line));
    ErrWriteMessage("Path skipped");
    ++st.UnreadFolders;
    return false;
  }
  st.CurrentPath += child.Name;
  return true;
}

// Visits the next pending subfolder of the innermost frame: reads it as a new frame, or
// leaves it to be folded in as it is (too long a path), or drops it.
void VisitNext(TScanFrame& frame) {
  auto& st = ScanTotals;
  TDirEntry* p = frame.Pending;
  frame.Pending = p->Next;
  p->Next = nullptr;
  const TPendingId id = Work.PendingIds.back();
  Work.PendingIds.pop_back();
  const platform::TListEntry self = FolderSelf(id.Id);
  st.CurrentPath.resize(frame.PathLength);
  if (!AppendFolderName(*p)) {
    frame.Visited = p;
    return;
  }
  // The frame's reference may not outlive a new frame on the stack.
  const size_t index = Work.Frames.size() - 1;
  if (EnterSubfolder(frame, *p, id, self)) {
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
  Work.Excludes = TExcludes{};
  Work.Largest.Start(0);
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

bool IsDriveTopOfEitherForm(std::string_view pathWithSeparator) {
  // By the form alone: a Linux dump's "/q" is no top on Windows, though it is three bytes long.
  std::string_view core = pathWithSeparator;
  while (!core.empty() && (core.back() == '/' || core.back() == '\\')) core.remove_suffix(1);
  if (core.size() == pathWithSeparator.size()) return false;
  return core.empty() || (core.size() == 2 && core[1] == ':' &&
                          platform::AsciiUpper(core[0]) >= 'A' && platform::AsciiUpper(core[0]) <= 'Z');
}

int64_t RoundToCluster(int64_t& waste, int64_t bytes) {
  int64_t slack = 0;
  const int64_t rounded = ClusterCeiling(bytes, ScanTotals.ClusterSize, slack);
  SatAddTo(waste, slack);
  return rounded;
}

bool IsLongPath(size_t pathLength) {
  // POSIX: PATH_MAX counts the path's closing NUL, which stands where the separator does here.
  return platform::MeasuresLongPaths ? pathLength > platform::MaxPathLength
                                     : pathLength + 1 > platform::MaxPathLength;
}

namespace {

// The root's outcome when it could not be read: an unreadable root measured as empty would be a
// report of nothing passed off as a result.
void ReportRootUnread(TListOpen opened, std::string_view path, const std::string& reason) {
  ReportFolder(opened == TListOpen::loPathNotFound ? PathNotFoundText : UnreadableText, path,
               reason);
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
  Work.Listing->ExamineFolders(Observer != nullptr);
  Work.Frames.clear();

  Spin();
  AddBackslash(st.CurrentPath);
  const size_t pathLength = st.CurrentPath.size();
  TListOpen opened = Work.Chain.OpenRoot(st.CurrentPath, &Work.Reason);
  if (opened == TListOpen::loFirst) {
    MarkEntered(Work.Chain.Innermost().Id());
    platform::PauseWhereTestsAsk();
    platform::TListEntry self = FolderSelf(Work.Chain.Innermost().Id());
    if (Observer != nullptr) platform::FileSystem().ExamineFolder(Work.Chain.Innermost(), self);
    opened = ReadFolder(node, pathLength, st.CurrentPath, Work.Rules.Cluster, self);
  } else {
    ObserveUnopened(st.CurrentPath, opened);
  }
  if (opened != TListOpen::loFirst) {
    ReportRootUnread(opened, st.CurrentPath, Work.Reason);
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
TListOpen TakeRead(TReadAhead& readers, TDirEntry& node, TReadAhead::TNode* readNode,
                   size_t pathLength, std::string_view name) {
  auto& st = ScanTotals;
  const TFolderRead& r = TReadAhead::ReadOf(readNode);
  if (r.Opened != TListOpen::loFirst) {
    Work.Reason = r.Reason;
    ObserveUnopened(name, r.Opened);
    return r.Opened;
  }
  MarkEntered(r.Id);
  if (r.Listed != TListOpen::loFirst) {
    Work.Reason = r.Reason;
    if (Observer != nullptr) {
      Observer->FolderBegin(name, r.Self);
      Observer->FolderUnread(name);
    }
    return r.Listed;
  }
  for (size_t i = 0; i < r.Unread.size(); ++i) ReportUnreadItem(pathLength, r.UnreadName(i));
  ApplyFigures(node, r.Figures, r.Linked, r.Large, pathLength, r.Cluster);
  // The reader packed the folder's own entry and figures with its entries: told here at once,
  // what the observer hears is the one-thread walk's FolderBegin, FolderListed and entries.
  if (Observer != nullptr) {
    Observer->FolderRead(name, TReadAhead::ReadOf(readNode).Kept);
    readers.DropKept(readNode);
  }
  TDirEntry* pending = nullptr;
  for (size_t i = 0; i < r.Subfolders.size(); ++i) NewEntry(r.SubfolderName(i), pending);
  TScanFrame frame{&node, pending, pathLength, Work.ToInsert.size(), r.Cluster};
  frame.Read = readNode;
  frame.NextIndex = r.Subfolders.size();
  Work.Frames.push_back(frame);
  st.Level = static_cast<uint32_t>(Work.Frames.size());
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
  const TFolderRead& read = TReadAhead::ReadOf(child);
  if (EnteredBefore(read.Id)) {
    readers.ReleaseTaken(child);
    return;
  }
  if (read.ParentLost) {
    Work.Reason = read.Reason;
    readers.ReleaseTaken(child);
    ReportParentLost(frame, p->Name);
    return;
  }
  if (read.Cache) {
    readers.ReleaseTaken(child);
    LeaveOutCache(p->Name, read.Id);
    return;
  }
  AddBackslash(st.CurrentPath);
  // The frame's reference may not outlive a new frame on the stack.
  const size_t frameIndex = Work.Frames.size() - 1;
  const TListOpen opened = TakeRead(readers, *p, child, st.CurrentPath.size(), p->Name);
  if (opened == TListOpen::loFirst) {
    Work.Frames[frameIndex].Visited = owned.release();
    return;
  }
  readers.ReleaseTaken(child);
  ReportUnentered(opened, st.CurrentPath, Work.Reason);
}

// The scan with reader threads; started false, and nothing opened or observed, when not one
// reader could be started.
bool ScanWithReaders(TDirEntry& node, int32_t threads, bool& started) {
  auto& st = ScanTotals;
  const TWalkRelease release;
  // Declared after release: the readers stop, and their nodes go, before the walk's frames.
  TReadAhead readers;
  Work.Frames.clear();
  Work.Chain.Clear();
  started = readers.Start(threads, Work.Rules) > 0;
  if (!started) return false;

  Spin();
  AddBackslash(st.CurrentPath);
  const size_t pathLength = st.CurrentPath.size();
  platform::TFolderHandle root;
  TListOpen opened = platform::FileSystem().OpenFolder(st.CurrentPath, root, &Work.Reason);
  TReadAhead::TNode* rootRead = nullptr;
  if (opened == TListOpen::loFirst) {
    platform::PauseWhereTestsAsk();
    rootRead = readers.ReadRoot(std::move(root), platform::PathLength(st.CurrentPath));
    opened = TakeRead(readers, node, rootRead, pathLength, st.CurrentPath);
  } else {
    ObserveUnopened(st.CurrentPath, opened);
  }
  if (opened != TListOpen::loFirst) {
    ReportRootUnread(opened, st.CurrentPath, Work.Reason);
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
  // Eight hide most of a cold disk's wait; past that the readers wait on each other more than
  // on the disk: on 15 cores, 16, 32 and 64 readers took 1.1, 1.7 and 2.3 times as long as 8
  // over a warm /usr, and 1.2, 2.4 and 4.4 times over a tree with a folder of 100,000
  // subfolders; 16 gained a quarter only cold.
  return 8;
}

void SetScanObserver(IScanObserver* observer) {
  Observer = observer;
}

IScanObserver* ScanObserver() {
  return Observer;
}

// The walk keeps its own stack of frames rather than recursing, so that no depth of folders
// can exhaust the program's stack; it visits the folders in the order a recursion would.
TTreeShape RunTreeShape() {
  const auto& rs = RunSettings;
  return {rs.MaxDepth, rs.MinFolderSize, rs.SortMethod, rs.LargestFiles};
}

bool ScanFolder(TDirEntry& node, const TGraftPoint& graft) {
  return ScanFolderShaped(node, RunTreeShape(), graft);
}

bool ScanFolderShaped(TDirEntry& node, const TTreeShape& shape, const TGraftPoint& graft) {
  Work.Graft = graft;
  Work.Shape = shape;
  std::string problem;
  if (!CompileExcludes(RunSettings.Excludes, Work.Excludes, &problem)) {
    ErrWriteMessage(ShowableText(problem));
    return false;
  }
  Work.Largest.Start(static_cast<size_t>(std::max(shape.LargestFiles, 0)));
  Work.Rules = {ScanTotals.ClusterSize, RunSettings.DirMode, RunSettings.IncludeOffline,
                Observer != nullptr, ScanTotals.PathLimit};
  Work.Rules.Excludes = Work.Excludes.Empty() ? nullptr : &Work.Excludes;
  Work.Rules.ExcludeCaches = RunSettings.ExcludeCaches;
  Work.Rules.Largest = Work.Largest.Active() ? &Work.Largest : nullptr;
  Work.Rules.EnterMounts = platform::FileSystem().EntersMounts(RunSettings.EnterMounts);
  Work.Rules.VolumeClusters = RunSettings.ClusterOverride == 0;
  Work.FoldersOnce = platform::FileSystem().FolderIdsUnique();
  Work.Rules.Shard = RunSettings.Shard;
  Work.Rules.ShardCount = RunSettings.ShardCount;
  Work.RootLength = ScanTotals.CurrentPath.size();
  if (!ScanTotals.CurrentPath.empty() && ScanTotals.CurrentPath.back() != platform::NativeSeparator)
    ++Work.RootLength;
  // A file system in memory (a dump) lists faster than threads can hand folders over.
  const int32_t preferred = platform::FileSystem().PreferredThreads();
  const int32_t threads = RunSettings.Threads > 0 ? RunSettings.Threads
                          : preferred > 0         ? preferred
                                                  : DefaultScanThreads();
  bool scanned = false;
  bool started = false;
  // Threads are a speed-up: where none can be started, this thread walks alone.
  if (threads > 1) scanned = ScanWithReaders(node, threads, started);
  if (!started) scanned = ScanOneThread(node);
  ScanTotals.LargestFiles = Work.Largest.Take();
  return scanned;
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
      const TEntryRole role = RoleOf(e);
      const bool mount = role == TEntryRole::erPassedOver && e.MountPoint && w.EnterMounts;
      if (role != TEntryRole::erSubfolder && !mount) continue;
      w.Subfolders.push_back({w.Names.size(), e.Name.size(), e.Id, mount});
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

// One folder of the -longest walk at path (with its separator), the chain's innermost folder
// when opened is loFirst: listed when its path is long, read when it can be, and otherwise
// reported as a scan reports it.
void VisitLongFolder(const std::string& path, TListOpen opened) {
  auto& w = LongWork;
  if (opened == TListOpen::loFirst && !ReadLongFolder(path.size())) {
    w.Chain.Leave();
    opened = TListOpen::loOtherFailure;
  }
  // A folder that could not be opened (no descriptor left, no permission) may hold long paths:
  // the list is incomplete, and says so.
  ReportUnentered(opened, path, w.Reason);
}

}  // namespace

bool ListLongPaths(std::string path, TLongPathFound found) {
  auto& w = LongWork;
  struct TRelease {
    ~TRelease() { LongWork = TLongWork{}; }
  } release;
  w.Listing = platform::FileSystem().NewListing();
  w.EnterMounts = platform::FileSystem().EntersMounts(RunSettings.EnterMounts);

  Spin();
  AddBackslash(path);
  if (IsLongPath(platform::PathLength(path))) {
    found(path);
    // Where the scan would skip it, it is not opened.
    if (!platform::MeasuresLongPaths) return true;
  }
  TListOpen opened = w.Chain.OpenRoot(path, &w.Reason);
  if (opened == TListOpen::loFirst && !ReadLongFolder(path.size())) {
    w.Chain.Leave();
    opened = TListOpen::loOtherFailure;
  }
  if (opened != TListOpen::loFirst) {
    ReportRootUnread(opened, path, w.Reason);
    return false;
  }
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
    if (IsLongPath(platform::PathLength(path))) {
      found(path);
      if (!platform::MeasuresLongPaths) continue;
    }
    bool parentLost = false;
    int64_t cluster = 0;  // what the scan would round to: not needed here
    opened = w.Chain.Enter(name, sub.Id, &w.Reason, &parentLost, sub.Mount ? &cluster : nullptr);
    if (parentLost) {
      frame.Next = frame.End;
      ReportUnentered(TListOpen::loOtherFailure,
                      std::string_view(path).substr(0, frame.PathLength), w.Reason);
      continue;
    }
    VisitLongFolder(path, opened);
  }
  return true;
}

}  // namespace volumar
