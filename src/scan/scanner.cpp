#include "scan/scanner.h"

#include <memory>
#include <vector>

#include "console/console.h"
#include "console/text.h"
#include "platform/folder_listing.h"
#include "settings/settings.h"

namespace volumar {

TScanTotals ScanTotals;

namespace {

using platform::TListOpen;

constexpr std::string_view PathNotFoundText =
    "Path was not found (invalid character or maximum path length exceeded?): ";
constexpr std::string_view UnreadableRootText = "Folder could not be read (access denied?): ";

// The one listing a scan reads with, and the nodes waiting to enter their parent's child list.
// Both live for one outermost ScanFolder call so that nothing is allocated per folder beyond its
// node.
struct TScanWork {
  std::unique_ptr<platform::IFolderListing> Listing;
  std::vector<TDirEntry*> ToInsert;
  int Depth = 0;
};
TScanWork Work;

// One listing per level for ListLongPaths, which keeps each open while it descends.
std::vector<std::unique_ptr<platform::IFolderListing>> LongListings;
int LongDepth = 0;

void Spin() {
  auto& st = ScanTotals;
  const char text[2] = {TScanTotals::SpinnerChars[st.SpinnerIndex % 4], '\b'};
  ErrWrite(std::string_view(text, 2));
  st.SpinnerIndex = static_cast<uint8_t>((st.SpinnerIndex + 1) % 4);
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

// Links, mount points and volume labels: neither entered nor counted, though each is an entry.
bool IsPassedOver(const platform::TListEntry& e) {
  return (e.Attr & (platform::faReparsePoint | platform::faVolumeLabel)) != 0;
}

// Accounts one file's bytes to node. With IncludeOffline clear only offline files lose their
// size: the option promises to ignore offline files, not to count nothing else.
void AccountFile(TDirEntry& node, const platform::TListEntry& e) {
  if (!RunSettings.IncludeOffline && (e.Attr & platform::faOffline) != 0) return;
  const auto size = static_cast<int64_t>(e.Size);
  if (RunSettings.DirMode)
    node.Local += size;
  else
    node.Local += RoundToCluster(node.Waste, size);
}

// One level of a recursive walk: counts the depth, and the outermost level frees what the walk
// held when it leaves, however it leaves.
class TWalkLevel {
 public:
  TWalkLevel(int& depth, void (*release)())
      : depth_(depth), release_(depth == 0 ? release : nullptr) {
    ++depth_;
  }
  ~TWalkLevel() {
    --depth_;
    if (release_ != nullptr) release_();
  }
  TWalkLevel(const TWalkLevel&) = delete;
  TWalkLevel& operator=(const TWalkLevel&) = delete;
  bool Outermost() const { return release_ != nullptr; }

 private:
  int& depth_;
  void (*const release_)();
};

void ReleaseScanWork() {
  Work.Listing.reset();
  Work.ToInsert.clear();
  Work.ToInsert.shrink_to_fit();
  LongListings.clear();
}

}  // namespace

void ResetScanTotals() {
  CollapseChildren(ScanTotals.Root);
  ScanTotals = TScanTotals{};
  ReleaseScanWork();
  Work.Depth = 0;
  LongDepth = 0;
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
  const int64_t c = ScanTotals.ClusterSize > 0 ? ScanTotals.ClusterSize : 1;
  const int64_t r = bytes % c;
  if (r == 0) return bytes;
  waste += c - r;
  return bytes + c - r;
}

bool AppendFolderName(const TDirEntry& child) {
  auto& st = ScanTotals;
  if (st.CurrentPath.size() + child.Name.size() + 3 > TScanTotals::MaxPathLength) {
    std::string line = "Maximum path length of ";
    line += std::to_string(TScanTotals::MaxPathLength);
    line += " exceeded for folder ";
    line += st.CurrentPath;
    line += child.Name;
    ErrWriteLine(ShowableText(line));
    ErrWriteLine("Path skipped");
    return false;
  }
  st.CurrentPath += child.Name;
  return true;
}

bool ScanFolder(TDirEntry& node) {
  auto& st = ScanTotals;
  const TWalkLevel level(Work.Depth, ReleaseScanWork);
  if (!Work.Listing) Work.Listing = platform::FileSystem().NewListing();
  platform::IFolderListing& listing = *Work.Listing;

  Spin();
  AddBackslash(st.CurrentPath);
  const size_t pathLength = st.CurrentPath.size();
  st.CurrentPath += '*';
  const TListOpen opened = listing.Open(st.CurrentPath);
  // An unreadable root measured as empty would be a report of nothing passed off as a result.
  const bool notFound = opened == TListOpen::loPathNotFound;
  if (notFound || (opened == TListOpen::loOtherFailure && level.Outermost())) {
    listing.Close();
    st.CurrentPath.resize(pathLength);
    ErrWriteLine(std::string(notFound ? PathNotFoundText : UnreadableRootText) +
                 ShowableText(st.CurrentPath));
    return false;
  }

  ++st.Level;
  TDirEntry* pending = nullptr;
  // Counted in locals: the listing's calls would otherwise make each count a store per entry.
  int32_t entries = 0;
  int32_t files = 0;
  if (opened == TListOpen::loFirst) {
    do {
      const platform::TListEntry& e = listing.Entry();
      ++entries;
      if (IsPassedOver(e)) continue;
      if ((e.Attr & platform::faDirectory) != 0) {
        if (!IsDotName(e.Name)) NewEntry(e.Name, pending);
      } else {
        ++files;
        AccountFile(node, e);
      }
    } while (listing.Next());
  }
  listing.Close();
  st.EntryCount = entries;
  node.Files += files;
  st.TotalFiles += files;

  if (!RunSettings.DirMode) {
    if (!IsDriveTop(std::string_view(st.CurrentPath).substr(0, pathLength)))
      node.Local += RoundToCluster(node.Waste, static_cast<int64_t>(st.EntryCount) * 32);
    st.TotalWaste += node.Waste;
  }

  // The nodes that enter this folder's child list wait above base until the loop ends; deeper
  // folders use the space above them and give it back before the next one is added.
  const size_t base = Work.ToInsert.size();
  while (pending != nullptr) {
    TDirEntry* p = pending;
    st.CurrentPath.resize(pathLength);
    if (AppendFolderName(*p)) {
      ScanFolder(*p);
      node.Subs += p->Local + p->Subs;
      if (st.Level >= RunSettings.MaxDepth && p->FirstChild != nullptr) {
        CollapseChildren(*p);
        MarkTruncated(*p);
      }
    }
    pending = p->Next;
    p->Next = nullptr;
    if (RunSettings.MinFolderSize > p->Local + p->Subs) {
      MarkTruncated(node);
      MergeInto(p, node);
    } else {
      Work.ToInsert.push_back(p);
    }
  }
  if (Work.ToInsert.size() > base) {
    InsertAllSorted(std::span<TDirEntry*>(Work.ToInsert).subspan(base), node,
                    SortMethodOf(RunSettings.SortMethod));
    Work.ToInsert.resize(base);
  }

  --st.Level;
  return true;
}

void ListLongPaths(std::string path, TLongPathFound found) {
  const size_t level = static_cast<size_t>(LongDepth);
  const TWalkLevel walkLevel(LongDepth, [] { LongListings.clear(); });
  if (LongListings.size() <= level) LongListings.resize(level + 1);
  if (!LongListings[level]) LongListings[level] = platform::FileSystem().NewListing();
  platform::IFolderListing& listing = *LongListings[level];

  Spin();
  AddBackslash(path);
  const size_t pathLength = path.size();
  path += '*';
  const TListOpen opened = listing.Open(path);
  path.resize(pathLength);
  if (opened == TListOpen::loPathNotFound || pathLength + 1 > TScanTotals::MaxPathLength) {
    listing.Close();
    found(path);
    return;
  }
  if (opened == TListOpen::loFirst) {
    do {
      const platform::TListEntry& e = listing.Entry();
      if (IsPassedOver(e)) continue;
      if ((e.Attr & platform::faDirectory) == 0 || IsDotName(e.Name)) continue;
      std::string sub = path;
      sub += e.Name;
      AddBackslash(sub);
      ListLongPaths(std::move(sub), found);
    } while (listing.Next());
  }
  listing.Close();
}

}  // namespace volumar
