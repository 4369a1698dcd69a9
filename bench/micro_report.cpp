// Whole reports of a large in-memory tree, written to a redirected console as the program
// writes to a file: the counting pass and the single pass of every row.
#include <benchmark/benchmark.h>

#include "settings/settings.h"
#include "bench_support.h"
#include "console/console.h"
#include "report/delimited_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/scanner.h"

namespace volumar::bench {
namespace {

struct TFormat {
  const char* Label;
  TReportFormat Format;
  TReportProducer Producer;
};

const TFormat Formats[] = {
    {"comma", rfComma, {CommaHeader, CommaBody, CommaFooter}},
    {"tab", rfTab, {TabHeader, TabBody, TabFooter}},
    {"text", rfText, {TextHeader, TextBody, TextFooter}},
    {"html", rfHtml, {HtmlHeader, HtmlBody, HtmlFooter}},
};

void BM_Report(benchmark::State& state) {
  const TFormat& f = Formats[state.range(0)];
  const auto folders = static_cast<int>(state.range(1));
  TProcessScope scope;
  RunSettings.ReportFormat = f.Format;
  ScanTotals.ClusterSize = 4096;
  ScanTotals.Root.Name = "/srv/data/archive/";
  ScanTotals.CurrentPath = ScanTotals.Root.Name;
  ScanTotals.RootPath = ScanTotals.Root.Name;
  BuildTree(ScanTotals.Root, folders);
  for (auto _ : state) ViewReport(f.Producer);
  OutFlush();
  state.SetItemsProcessed(state.iterations() * folders);
  state.SetBytesProcessed(scope.Console.OutBytes);
  state.SetLabel(f.Label);
}
BENCHMARK(BM_Report)->ArgsProduct({{0, 1, 2, 3}, {100000}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace volumar::bench
