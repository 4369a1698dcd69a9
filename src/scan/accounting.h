// What an entry adds to its folder's figures: the rules every walk keeps, whoever lists the
// entries (the one-thread walk, the reader threads, a dump read back), so that they cannot
// disagree.
//
// The vocabulary is pure: a folder's own figures (TFolderFigures) grow by FoldFile for each file
// of it, by FoldLinked for each file of several names once the folder's listing is whole, and by
// AddAllowance for its own entries. Which names of a multi-name file have been met is kept in a
// TIdSet the caller owns for its run: nothing here is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "scan/exclude.h"
#include "scan/largest_files.h"
#include "scan/tree.h"

namespace volumar {

inline bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

// A folder's own entry as a walk knows it before the folder is open: its identity alone. Once it
// is open, an observer's walk examines the folder itself for the rest (which costs no lookup by
// name), so the listing's entries of subfolders need not be kept meanwhile.
inline platform::TListEntry FolderSelf(const platform::TFileId& id) {
  platform::TListEntry self;
  self.Id = id;
  self.Attr = platform::faDirectory;
  self.Kind = platform::TEntryKind::ekDirectory;
  return self;
}

// Links, mount points and volume labels: neither entered nor counted, though each is an entry.
inline bool IsPassedOver(const platform::TListEntry& e) {
  return (e.Attr & (platform::faReparsePoint | platform::faVolumeLabel)) != 0;
}

// What a walk does with an entry of a listing.
enum class TEntryRole : uint8_t {
  erDotName,     // "." or "..": counted among the entries only
  erPassedOver,  // counted among the entries only (IsPassedOver)
  erSubfolder,   // a folder to enter
  erFile,        // counted: a file, whatever its kind
  erExcluded,    // a file or subfolder the run leaves out: counted among the entries only
  erMountPoint,  // a subfolder on a mount of its own, entered with -mounts (OpenMount)
  erUnread,      // listed but not examined (faUnreadable): counted among the entries, and named
  erSummary,     // files counted already (faSummary): their figures are added as they are
  // A top entry that another shard of the scan measures (-shard=K/N): counted among the
  // entries only, and not among those the excludes left out.
  erOtherShard,
};

inline TEntryRole RoleOf(const platform::TListEntry& e) {
  if ((e.Attr & platform::faUnreadable) != 0) return TEntryRole::erUnread;
  if ((e.Attr & platform::faSummary) != 0) return TEntryRole::erSummary;
  if (IsPassedOver(e)) return TEntryRole::erPassedOver;
  if ((e.Attr & platform::faDirectory) == 0) return TEntryRole::erFile;
  return IsDotName(e.Name) ? TEntryRole::erDotName : TEntryRole::erSubfolder;
}

inline int64_t ClampedBytes(uint64_t bytes) {
  return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

// bytes rounded up to whole clusters of cluster bytes, saturating; the slack in slack.
inline int64_t ClusterCeiling(int64_t bytes, int64_t cluster, int64_t& slack) {
  const int64_t c = cluster > 0 ? cluster : 1;
  const int64_t r = bytes % c;
  slack = r == 0 ? 0 : c - r;
  return SatAdd(bytes, slack);
}

// A file counts what it occupies: its size in whole clusters, or the bytes the system
// allocated to it when that is less (sparse and compressed files), without waste.
inline void AddOccupiedBytes(int64_t& local, int64_t& waste, uint64_t size, uint64_t allocated,
                             int64_t cluster) {
  int64_t slack = 0;
  const int64_t occupied = ClusterCeiling(ClampedBytes(size), cluster, slack);
  if (allocated < size) {
    int64_t unused = 0;
    const int64_t used = ClusterCeiling(ClampedBytes(allocated), cluster, unused);
    if (used < occupied) {
      SatAddTo(local, used);
      return;
    }
  }
  SatAddTo(local, occupied);
  SatAddTo(waste, slack);
}

// How a run counts: its settings, fixed for a scan.
struct TReadRules {
  int64_t Cluster = 1;  // the root's volume's; a folder's own is its TFolderRead's or frame's
  bool DirMode = false;
  bool IncludeOffline = true;
  bool KeepEntries = false;  // an observer wants every entry replayed
  // A subfolder whose path would pass it is skipped (PassesPathLimit); 0: none is.
  size_t PathLimit = 0;
  // The patterns of what is left out; nullptr when there are none.
  const TExcludes* Excludes = nullptr;
  // -exclude-caches: a subfolder holding a cache tag is left out.
  bool ExcludeCaches = false;
  // -files=N: the list whose threshold tells which files may enter it; nullptr without one.
  const TLargestFiles* Largest = nullptr;
  // -mounts: the folders that are mount points (TListEntry::MountPoint) are entered.
  bool EnterMounts = false;
  // Each volume entered rounds its files to its own cluster size; not when -cl= set one.
  bool VolumeClusters = true;
  // -shard=K/N: the shard measured and the count of shards; 0 and 0 for the whole tree.
  uint32_t Shard = 0;
  uint32_t ShardCount = 0;
};

// The shard (1 to count) that measures the top folder of that name: a hash of the name's bytes
// (64-bit FNV-1a), the same on every machine and every run, so that the shards of one tree made
// on several machines hold each folder once.
inline uint32_t ShardOfName(std::string_view name, uint32_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return count == 0 ? 0 : static_cast<uint32_t>(hash % count) + 1;
}

// Whether the shard of the run measures an entry of the root of the role given: the root's own
// files go with the first shard, each subfolder with the one its name is dealt to.
inline bool InShard(const platform::TListEntry& e, TEntryRole role, const TReadRules& rules) {
  if (rules.ShardCount == 0) return true;
  if (role == TEntryRole::erSubfolder || role == TEntryRole::erMountPoint)
    return ShardOfName(e.Name, rules.ShardCount) == rules.Shard;
  return (role != TEntryRole::erFile && role != TEntryRole::erSummary) || rules.Shard == 1;
}

// Makes scope the one of a folder depth levels below the root (the root 0) at relativePath
// (without the root's path), for RoleIn: deeper than any path pattern reaches, nothing is split.
inline void PlaceScope(const TReadRules& rules, std::string_view relativePath, size_t depth,
                       TExcludeScope& scope) {
  scope.Top = depth == 0;
  if (rules.Excludes == nullptr) return;
  if (static_cast<int64_t>(depth) > rules.Excludes->PathDepth())
    TExcludes::EnterDeep(scope);
  else
    rules.Excludes->Enter(relativePath, platform::NativeSeparator, scope);
}

// The entry's role in the folder of scope, the run's shard and excludes applied to its files
// and subfolders.
inline TEntryRole RoleIn(const platform::TListEntry& e, const TReadRules& rules,
                         const TExcludeScope& scope) {
  TEntryRole role = RoleOf(e);
  if (role == TEntryRole::erPassedOver && e.MountPoint && rules.EnterMounts)
    role = TEntryRole::erMountPoint;
  // Files a dump's import counted already are the root's own files, which the first shard holds.
  if (role == TEntryRole::erSummary)
    return scope.Top && !InShard(e, role, rules) ? TEntryRole::erOtherShard : role;
  if (role != TEntryRole::erFile && role != TEntryRole::erSubfolder &&
      role != TEntryRole::erMountPoint)
    return role;
  if (scope.Top && !InShard(e, role, rules)) return TEntryRole::erOtherShard;
  if (rules.Excludes == nullptr) return role;
  return rules.Excludes->Excludes(scope, e.Name, role != TEntryRole::erFile)
             ? TEntryRole::erExcluded
             : role;
}

// The path rule: a subfolder named nameLength bytes, of a folder whose path with its separator
// is parentLength bytes, is skipped when its path would pass the limit (room kept for a
// separator and a listing pattern). No limit (0) skips nothing.
inline bool PassesPathLimit(size_t parentLength, size_t nameLength, size_t limit) {
  return limit != 0 && parentLength + nameLength + 3 > limit;
}

// Adds a listed file's bytes to local and waste as the rules count them (an offline file left
// out when asked, the listed size with -dir, else what it occupies in clusters of cluster
// bytes). False for a file of several names, whose bytes count only at the name the walk meets
// first: the caller decides.
inline bool AddFileBytes(const platform::TListEntry& e, const TReadRules& rules, int64_t cluster,
                         int64_t& local, int64_t& waste) {
  if (!rules.IncludeOffline && (e.Attr & platform::faOffline) != 0) return true;
  if (rules.DirMode) {
    SatAddTo(local, ClampedBytes(e.Size));
    return true;
  }
  if (e.Links > 1) return false;
  AddOccupiedBytes(local, waste, e.Size, e.Allocated, cluster);
  return true;
}

// A set of file identities, flat, for the millions: the names of multi-name files met in a run,
// the folders entered in a scan. An identity of zeros (a system that gives none) is never in it.
class TIdSet {
 public:
  // True when id was not in the set, and is now.
  bool Insert(const platform::TFileId& id);
  bool Contains(const platform::TFileId& id) const;
  size_t Size() const { return size_; }
  // Empties the set and gives its memory back.
  void Clear();

 private:
  size_t Slot(const platform::TFileId& id) const;
  void Grow();

  std::unique_ptr<platform::TFileId[]> slots_;  // {0, 0}: free
  size_t capacity_ = 0;                         // a power of two, or 0
  size_t size_ = 0;
};

// A file of several names as a listing gave it: its bytes wait until the walk knows whether
// this is the first of its names met.
struct TLinkedFile {
  platform::TFileId Id;
  uint64_t Size;
  uint64_t Allocated;
  uint32_t NameStart = 0;  // its name in the folder's TFileCandidates, with -files=N
  uint32_t NameLength = 0;
};

// A folder's files that may enter the list of the largest files (at least its threshold when
// listed), kept until the folder's listing is read whole: a folder whose listing fails lists
// nothing. The names of its files of several names are kept here too.
struct TFileCandidates {
  struct TFile {
    int64_t Bytes;
    uint32_t NameStart;
    uint32_t NameLength;
  };
  std::vector<TFile> Files;
  std::string Names;

  void Clear() {
    Files.clear();
    Names.clear();
  }
  std::string_view NameAt(uint32_t start, uint32_t length) const {
    return std::string_view(Names).substr(start, length);
  }
  uint32_t AddName(std::string_view name) {
    const auto start = static_cast<uint32_t>(Names.size());
    Names += name;
    return start;
  }
};

// A folder's own figures: its entries, its files and their bytes. A folder's bytes are its
// files' and its own entries' (AddAllowance).
struct TFolderFigures {
  int64_t Entries = 0;  // every name listed, "." and ".." included
  int64_t Files = 0;
  int64_t Local = 0;
  int64_t Waste = 0;
  int64_t Excluded = 0;  // files and subfolders left out (erExcluded)
};

// Folds a file (RoleOf erFile) into its folder's figures, with its volume's cluster size; a
// file of several names is kept in linked, for FoldLinked once the folder's listing is whole.
// With -files=N a file that may enter the list is kept in large.
inline void FoldFile(TFolderFigures& f, const platform::TListEntry& e, const TReadRules& rules,
                     int64_t cluster, std::vector<TLinkedFile>& linked, TFileCandidates& large) {
  ++f.Files;
  int64_t bytes = 0;
  int64_t waste = 0;
  if (!AddFileBytes(e, rules, cluster, bytes, waste)) {
    TLinkedFile file{e.Id, e.Size, e.Allocated};
    if (rules.Largest != nullptr) {
      file.NameStart = large.AddName(e.Name);
      file.NameLength = static_cast<uint32_t>(e.Name.size());
    }
    linked.push_back(file);
    return;
  }
  SatAddTo(f.Local, bytes);
  SatAddTo(f.Waste, waste);
  if (rules.Largest != nullptr && bytes >= rules.Largest->Threshold())
    large.Files.push_back({bytes, large.AddName(e.Name), static_cast<uint32_t>(e.Name.size())});
}

// Folds a run of files counted already (RoleOf erSummary) into its folder's figures.
inline void FoldSummary(TFolderFigures& f, const platform::TListEntry& e) {
  SatAddTo(f.Files, ClampedBytes(e.Links));
  SatAddTo(f.Local, ClampedBytes(e.Size));
  SatAddTo(f.Waste, ClampedBytes(e.Allocated));
}

// A file of several names counts its bytes once per run, at the first of its names met: seen
// holds those met so far. Called in the one-thread walk's order, after the folder's listing was
// read whole, so that a listing that fails marks nothing. The bytes it added; -1 when another
// of its names counted them.
inline int64_t FoldLinked(TFolderFigures& f, const TLinkedFile& file, int64_t cluster,
                          TIdSet& seen) {
  if (!seen.Insert(file.Id)) return -1;
  int64_t bytes = 0;
  int64_t waste = 0;
  AddOccupiedBytes(bytes, waste, file.Size, file.Allocated, cluster);
  SatAddTo(f.Local, bytes);
  SatAddTo(f.Waste, waste);
  return bytes;
}

// What a folder's own entries occupy before rounding to clusters: 32 bytes for each name it
// lists, "." and ".." included; saturating.
inline int64_t EntryBytes(int64_t entries) {
  return entries > INT64_MAX / 32 ? INT64_MAX : entries * 32;
}

// The folder's own entries, in whole clusters of its volume, unless the folder is the top of a
// drive (which has no directory entry of its own) or -dir counts only what the listing shows.
inline void AddAllowance(TFolderFigures& f, bool driveTop, const TReadRules& rules,
                         int64_t cluster) {
  if (rules.DirMode || driveTop) return;
  int64_t slack = 0;
  SatAddTo(f.Local, ClusterCeiling(EntryBytes(f.Entries), cluster, slack));
  SatAddTo(f.Waste, slack);
}

}  // namespace volumar
