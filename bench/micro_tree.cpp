// Filling wide folders: the one-by-one insertion walk, the batch insertion the scanner uses,
// and the scanner itself on a folder of many subfolders.
#include <benchmark/benchmark.h>

#include <span>

#include "bench_support.h"
#include "platform/folder_listing.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar::bench {
namespace {

const TSortMethodInfo& MethodOf(int64_t which) {
  return SortMethodOf(which == 0 ? smName : smTotal);
}
const char* ComparatorLabel(int64_t which) {
  return which == 0 ? "name" : "total";
}

// One node at a time into an empty folder: a linear walk each, so n squared in all.
void BM_InsertSorted(benchmark::State& state) {
  TProcessScope scope;
  const TSortCompare cmp = MethodOf(state.range(1)).Compare;
  auto nodes = NewNodes(ScatteredNames(static_cast<int>(state.range(0))));
  TDirEntry parent;
  for (auto _ : state) {
    parent.FirstChild = nullptr;
    for (TDirEntry* n : nodes) InsertSorted(n, parent, cmp);
    benchmark::DoNotOptimize(parent.FirstChild);
  }
  for (TDirEntry* n : nodes) delete n;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(ComparatorLabel(state.range(1)));
}
BENCHMARK(BM_InsertSorted)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// All the subfolders of one folder at once, as the scanner hands them over.
void BM_InsertAllSorted(benchmark::State& state) {
  TProcessScope scope;
  const TSortMethodInfo& method = MethodOf(state.range(1));
  auto nodes = NewNodes(ScatteredNames(static_cast<int>(state.range(0))));
  std::vector<TDirEntry*> batch;
  TDirEntry parent;
  for (auto _ : state) {
    batch = nodes;  // the batch is reordered in place
    parent.FirstChild = nullptr;
    InsertAllSorted(std::span<TDirEntry*>(batch), parent, method);
    benchmark::DoNotOptimize(parent.FirstChild);
  }
  for (TDirEntry* n : nodes) delete n;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(ComparatorLabel(state.range(1)));
}
BENCHMARK(BM_InsertAllSorted)
    ->ArgsProduct({{1000, 16000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The scanner on a folder of n empty subfolders listed in scattered order, sorted by name:
// node making, the listing of every subfolder, insertion and freeing.
void BM_ScanWideFolder(benchmark::State& state) {
  TProcessScope scope;
  TWideFileSystem fs(ScatteredNames(static_cast<int>(state.range(0))));
  platform::SetFileSystem(&fs);
  ScanTotals.ClusterSize = 4096;
  for (auto _ : state) {
    ScanTotals.CurrentPath = "/wide/";
    ScanTotals.Root.Name = "/wide/";
    bool ok = ScanFolder(ScanTotals.Root);
    benchmark::DoNotOptimize(ok);
    CollapseChildren(ScanTotals.Root);
  }
  platform::SetFileSystem(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanWideFolder)->Arg(1000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace volumar::bench
