/*
 * Reads JSON dumps and lets the scanner walk them as if they were folders. TImportedDump loads one
 * dump into a TDumpTree and a TDumpFileSystem. That file system becomes the process's one scan
 * file system only after Activate, and stays so until the object is destroyed. TMergedDumps loads
 * every dump first and has PlanMerge give each one a place. Build then activates, scans and
 * releases each dump in turn, and grafts the resulting trees into one root. Both classes share
 * RunSettings, ScanTotals and DriveStats.
 */
#include "app/import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/text.h"
#include "platform/system_info.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

namespace {

// Messages name standard input in words when the file is "-"; any other name passes through
// ShowableText.
std::string WhereFrom(const std::string& file) {
  return file == "-" ? std::string("standard input") : ShowableText(file);
}

}  // namespace

// Only an activated dump clears the process's file system, so a dump that was loaded but never
// activated leaves the current one in place.
TImportedDump::~TImportedDump() {
  if (Activated) platform::SetFileSystem(nullptr);
}

// Reads only the first name in RunSettings.ImportFiles, which must not be empty. Activation
// happens only after a successful read.
bool TImportedDump::Load(bool foldFiles) {
  if (!LoadFrom(RunSettings.ImportFiles.front(), foldFiles)) return false;
  Activate();
  return true;
}

void TImportedDump::Activate() {
  // Does nothing before a successful LoadFrom, and does nothing when called a second time.
  if (Fs == nullptr || Activated) return;
  platform::SetFileSystem(Fs.get());
  Activated = true;
}

int32_t TImportedDump::ClusterSize() const {
  // Priority is -cl=, then the dump's positive cluster size, then 4096. For example, with no -cl=
  // and a dump that records 0, the result is 4096.
  if (RunSettings.ClusterOverride != 0) return RunSettings.ClusterOverride;
  const int64_t own = Dump.Meta().ClusterSize;
  return own > 0 ? static_cast<int32_t>(own) : ImportClusterSize;
}

bool TImportedDump::LoadFrom(const std::string& file, bool foldFiles) {
  std::FILE* f = nullptr;
  if (file == "-") {
    // Standard input is never closed here.
    platform::SetStandardInputBinary();
    f = stdin;
  } else {
    f = platform::OpenNamedFile(file, "rb");
  }
  if (f == nullptr) {
    // errno is read right after the failed open, before later calls can change it.
    const std::string reason = std::strerror(errno);
    ErrWriteMessage("Dump could not be read from " + WhereFrom(file) + ": " + ShowableText(reason));
    return false;
  }
  TFileDumpSource source(f);
  std::string message;
  TDumpFold fold;
  // The fold is passed to ReadDump only when foldFiles is set. It counts plain files with -cl=,
  // the default cluster size and -dir as they stand at load time.
  fold.ClusterGiven = RunSettings.ClusterOverride;
  fold.DefaultCluster = ImportClusterSize;
  fold.DirMode = RunSettings.DirMode;
  // A dump written again from it keeps what the dump says of each entry beyond its sizes.
  const bool read = ReadDump(source, Dump, &message, foldFiles ? &fold : nullptr,
                             !RunSettings.ExportFile.empty());
  // The file is closed before the result is checked, so it is closed on both outcomes.
  if (f != stdin) std::fclose(f);
  if (!read) {
    ErrWriteMessage(ShowableText(message));
    return false;
  }
  // These members change only after a successful read. Bytes is the count the source read, which
  // Origin reports.
  Bytes = source.Count;
  File = file;
  Root = std::string(Dump.Name(Dump.FolderEntry(0)));
  Fs = std::make_unique<TDumpFileSystem>(Dump);
  return true;
}

void TImportedDump::FillDriveStats() const {
  auto& ds = DriveStats;
  const TDumpMeta& meta = Dump.Meta();
  // The dump's own cluster size stands for the drive's: its figures were counted with it.
  ds.DriveClusterSize = meta.ClusterSize > 0 ? static_cast<int32_t>(meta.ClusterSize)
                        : RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride
                                                           : ImportClusterSize;
  // A dump has no volume behind it, so capacity and free space are zero and the volume text is
  // empty.
  ds.CapacityBytes = 0;
  ds.FreeBytes = 0;
  ds.VolumeText.clear();
  ds.Dump = Origin();
}

TDumpOrigin TImportedDump::Origin() const {
  const TDumpMeta& meta = Dump.Meta();
  TDumpOrigin origin;
  origin.Imported = true;
  origin.File = File;
  origin.Writer = meta.Progname;
  // A space separates name and version only when both are present. A version without a name stands
  // alone.
  if (!meta.Progver.empty()) origin.Writer += (meta.Progname.empty() ? "" : " ") + meta.Progver;
  origin.Format = std::to_string(meta.Major) + "." + std::to_string(meta.Minor);
  // A timestamp of zero or less gives an empty time text.
  origin.WrittenAt = meta.Timestamp > 0 ? platform::NativeDateTimeText(meta.Timestamp) : "";
  origin.Bytes = Bytes;
  origin.Host = meta.Host;
  origin.ClusterSize = ClusterSize();
  return origin;
}

bool TMergedDumps::Load(const std::vector<std::string>& files, std::string_view topName,
                        bool foldFiles) {
  // Everything is built in locals, and Parts is replaced only on success, so a failed load keeps
  // nothing.
  std::vector<std::unique_ptr<TPart>> parts;
  std::vector<TDumpPlace> where;
  for (const std::string& file : files) {
    auto part = std::make_unique<TPart>();
    part->Dump = std::make_unique<TImportedDump>();
    // A single unreadable dump ends the load. The parts read so far are freed with the local
    // vector.
    if (!part->Dump->LoadFrom(file, foldFiles)) return false;
    const TImportedDump& dump = *part->Dump;
    part->Origin = dump.Origin();
    part->Where = {file, dump.Meta().Host, dump.RootPath(), dump.Meta().Shard,
                   dump.Meta().ShardCount};
    // The device of the root entry; ExportRefusal compares it across parts.
    part->Device = dump.Tree().FolderEntry(0).Dev;
    where.push_back(part->Where);
    parts.push_back(std::move(part));
  }
  TopName = topName.empty() ? std::string("Dumps") : std::string(topName);
  std::vector<std::vector<std::string>> places;
  std::string message;
  // PlanMerge returns one place per entry of where, in the same order, so places[i] belongs to
  // parts[i].
  if (!PlanMerge(where, TopName, places, &message)) {
    ErrWriteMessage(message);
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) parts[i]->Place = std::move(places[i]);
  Parts = std::move(parts);
  return true;
}

void TMergedDumps::FillDriveStats() const {
  auto& ds = DriveStats;
  ds.DriveClusterSize = ClusterSize();
  ds.CapacityBytes = 0;
  ds.FreeBytes = 0;
  ds.VolumeText.clear();
  ds.Parts.clear();
  // The parts' byte counts are added with saturation.
  int64_t bytes = 0;
  for (const auto& part : Parts) {
    ds.Parts.push_back(part->Origin);
    SatAddTo(bytes, part->Origin.Bytes);
  }
  // The whole origin is reset, so only Imported, File (the top name) and Bytes are set.
  ds.Dump = TDumpOrigin{};
  ds.Dump.Imported = true;
  ds.Dump.File = TopName;
  ds.Dump.Bytes = bytes;
}

std::string TMergedDumps::ExportRefusal() const {
  // Dumps stand side by side when the first part's place starts with the top name and goes deeper
  // than it. Parts must not be empty.
  if (Parts.front()->Place.front() == TopName && Parts.front()->Place.size() > 1)
    return "-export writes one machine's folder: these dumps stand side by side, and a dump "
           "cannot hold them so";
  for (const auto& part : Parts) {
    // Every part is checked against the first part's cluster size and device.
    if (part->Origin.ClusterSize != ClusterSize())
      return "-export writes the figures of one cluster size: these dumps have several";
    if (part->Device != RootDevice())
      return "-export writes the tree of one file system: these dumps are of several, which a "
             "dump would take for mount points";
  }
  return {};
}

bool TMergedDumps::EntersMounts() const {
  // Build resets each part's Dump, so the null check is needed. After Build only -mounts on a
  // platform that enters mounts can give true.
  for (const auto& part : Parts)
    if (part->Dump != nullptr && part->Dump->Meta().Mounts) return true;
  return RunSettings.EnterMounts && platform::EntersMounts;
}

std::string TMergedDumps::CommonHost() const {
  // Any host that differs from the first gives an empty result; all-empty hosts also give an empty
  // result.
  for (const auto& part : Parts)
    if (part->Where.Host != Parts.front()->Where.Host) return {};
  return Parts.front()->Where.Host;
}

std::vector<std::string> TMergedDumps::OtherShardsFolders(const TPart& first) const {
  std::vector<std::string> names;
  // Build walks shard 1 of each place first, so the other shards of that place are still loaded
  // when their top-level folders are read here.
  if (first.Where.Shard != 1) return names;
  for (const auto& part : Parts) {
    if (part.get() == &first || part->Place != first.Place) continue;
    const TDumpTree& tree = part->Dump->Tree();
    for (const TDumpEntry& e : tree.Items(0))
      if (e.IsFolder()) names.emplace_back(tree.Name(e));
  }
  return names;
}

bool TMergedDumps::Build(TDirEntry& root, const TTreeShape& shape, TGraftObserver* graft) {
  auto& st = ScanTotals;
  // The walks go in the order of their places, a scan's shards the first first: then one walk
  // of the merged tree can be told from them.
  std::vector<TPart*> order;
  for (const auto& part : Parts) order.push_back(part.get());
  // Sorts by place, then by shard. Parts with equal keys keep their file order.
  std::stable_sort(order.begin(), order.end(), [](const TPart* a, const TPart* b) {
    return a->Place != b->Place ? a->Place < b->Place : a->Where.Shard < b->Where.Shard;
  });
  std::vector<TMergePart> trees;
  // The guard deletes every tree still held in trees on each exit, including the early false
  // return. It collapses each tree's children first.
  struct TFree {
    std::vector<TMergePart>& Trees;
    ~TFree() {
      for (TMergePart& t : Trees)
        if (t.Tree != nullptr) {
          CollapseChildren(*t.Tree);
          delete t.Tree;
        }
    }
  } release{trees};
  std::vector<TLargeFile> largest;
  // Each part sets its own cluster size for its walk; the saved value is restored after the loop.
  const int32_t cluster = st.ClusterSize;
  for (TPart* part : order) {
    // Dumps side by side name their files below the top row and the machine.
    std::string prefix;
    // For example, with top name "Dumps", host "alpha" and '/' as separator, a side-by-side part's
    // largest files are prefixed with "Dumps/alpha:".
    if (part->Place.size() > 1 && part->Place.front() == TopName) {
      prefix = TopName + std::string(1, platform::NativeSeparator);
      if (!part->Where.Host.empty()) prefix += part->Where.Host + ":";
    }
    trees.push_back({part->Place, new TDirEntry, part->Where.Shard});
    TDirEntry& tree = *trees.back().Tree;
    tree.Name = part->Where.Root;
    // The order matters. Activation makes this dump the walked file system, and the reset after
    // the scan restores the system's one before the next part activates.
    part->Dump->Activate();
    st.ClusterSize = part->Origin.ClusterSize;
    st.CurrentPath = part->Where.Root;
    if (graft != nullptr) graft->Enter(part->Place, part->Where.Shard, OtherShardsFolders(*part));
    const bool scanned = ScanFolderShaped(
        tree, shape, {static_cast<uint32_t>(part->Place.size() - 1), /*KeepTop=*/true});
    // Gives the scan back the system's file system, and the dump's memory back.
    part->Dump.reset();
    // On failure the guard frees the trees built so far, and root is never grafted.
    if (!scanned) return false;
    // Negative shape.LargestFiles is treated as 0 in the merge.
    for (TLargeFile& file : st.LargestFiles) file.Path.insert(0, prefix);
    MergeLargestFiles(largest, std::move(st.LargestFiles),
                      static_cast<size_t>(std::max(shape.LargestFiles, 0)));
  }
  if (graft != nullptr) graft->Finish();
  st.ClusterSize = cluster;
  st.CurrentPath = RootPath();
  GraftTrees(trees, root, {shape.MaxDepth, shape.MinFolderSize, &SortMethodOf(shape.Sort)});
  // Totals are recomputed from the grafted root rather than summed per walk.
  SumFigures(root, st.TotalFiles, st.TotalWaste);
  st.LargestFiles = std::move(largest);
  return true;
}

}  // namespace volumar
