#include "app/compare.h"

#include <utility>

#include "app/import.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

namespace {

// What a scan adds to the totals of the run, which the earlier side must not.
struct TSavedTotals {
  explicit TSavedTotals(TScanTotals& st)
      : St(st),
        TotalWaste(st.TotalWaste),
        TotalFiles(st.TotalFiles),
        FoldersRead(st.FoldersRead),
        BytesRead(st.BytesRead),
        Unread(st.UnreadFolders),
        Excluded(st.ExcludedEntries),
        Cluster(st.ClusterSize),
        Path(st.CurrentPath) {}
  ~TSavedTotals() {
    St.TotalWaste = TotalWaste;
    St.TotalFiles = TotalFiles;
    St.FoldersRead = FoldersRead;
    St.BytesRead = BytesRead;
    St.UnreadFolders = Unread;
    St.ExcludedEntries = Excluded;
    St.ClusterSize = Cluster;
    St.CurrentPath = std::move(Path);
    St.Level = 0;
  }
  TScanTotals& St;
  int64_t TotalWaste, TotalFiles, FoldersRead, BytesRead, Unread, Excluded;
  int32_t Cluster;
  std::string Path;
};

}  // namespace

TTreeShape WholeTreeShape() {
  TTreeShape shape = RunTreeShape();
  shape.MaxDepth = 255;
  shape.MinFolderSize = 0;
  if (shape.Sort == smChange) shape.Sort = smName;
  return shape;
}

bool TEarlierTree::Load(const std::string& file, TSortMethod sort) {
  TImportedDump dump;
  // The walk needs nothing of a file but its figures, unless excludes are to match names.
  if (!dump.LoadFrom(file, RunSettings.Excludes.empty())) return false;
  dump.Activate();
  Dump = dump.Origin();
  auto& st = ScanTotals;
  const TSavedTotals saved(st);
  st.ClusterSize = dump.ClusterSize();
  st.CurrentPath = dump.RootPath();
  CollapseChildren(Root);
  Root = TDirEntry{};
  Root.Name = dump.RootPath();
  TTreeShape shape;
  shape.Sort = sort == smChange ? smName : sort;
  Loaded = ScanFolderShaped(Root, shape);
  return Loaded;
}

}  // namespace volumar
