/*
 * Writes the text tree report as three stretches of numbered lines (header, folder rows and
 * footer) so that the viewer can draw any slice of it. ViewState.ViewLine is the next line wanted,
 * ViewBudget is how many lines may still be written, and ViewCounter is the line the body walk has
 * reached. When ViewLine is ViewCountLines, the header and footer write nothing and return their
 * line counts. The footer is addressed by a line number k, which FooterLine maps to a rule, the
 * totals row, a statistics line, a comparison line or a largest-files line, using the same
 * counting functions that give the footer's length. FigureCells, the header's labels and TextRule
 * share the column widths, so cells, titles and rules line up.
 */
#include "report/text_report.h"

#include <algorithm>

#include "console/console.h"
#include "console/text.h"
#include "report/format.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

namespace {

constexpr int32_t HeaderLines = 2;
constexpr int32_t FooterLinesWithStats = 9;
constexpr int32_t FooterLinesWithoutStats = 3;
// The largest files: a blank line, the caption and a rule above the rows.
constexpr int32_t FilesLinesAboveRows = 3;

// Each width plus the two-column CellGap equals the length of the header label: "Total + subs    "
// is 16 = 14 + 2, "Wstd  " is 6 = 4 + 2, and " Files  " is 8 = 6 + 2.
constexpr int TotalsWidth = 14;
constexpr int ChangeWidth = 14;
constexpr int PercentWidth = 4;
constexpr int WasteSizeWidth = 14;
constexpr int FilesWidth = 6;
constexpr int RuleTail = 40;
constexpr int StatsWidth = 14;
constexpr std::string_view CellGap = "  ";

// The figure cells of a row or of the totals row, each followed by its gap. The waste
// percentage relates waste to wasteBase.
std::string FigureCells(int64_t total, int64_t change, int64_t waste, int64_t wasteBase,
                        int64_t files) {
  const auto& rs = RunSettings;
  std::string cells;
  if (rs.ShowTotals) {
    cells += PadLeft(FormatSize(total), TotalsWidth);
    cells += CellGap;
  }
  if (ShowsChange()) {
    cells += PadLeft(FormatChange(change), ChangeWidth);
    cells += CellGap;
  }
  if (rs.ShowWaste) {
    // The percentage base comes from the caller: rows pass WasteBaseOf(entry), and the totals row
    // passes the whole tree's total.
    cells += rs.WasteAsPercent ? PadLeft(FormatPercent(waste, wasteBase), PercentWidth)
                               : PadLeft(FormatSize(waste), WasteSizeWidth);
    cells += CellGap;
  }
  if (rs.ShowFiles) {
    cells += PadLeft(FormatCount(files), FilesWidth);
    cells += CellGap;
  }
  return cells;
}

void TotalsRow() {
  const auto& st = ScanTotals;
  const int64_t total = TotalOf(st.Root);
  // The root's total is also its own waste base.
  std::string line = FigureCells(total, st.Root.Change, st.TotalWaste, total, st.TotalFiles);
  line += "Cluster size: " + FormatSize(st.ClusterSize) + "  Wastage: ";
  // The trailer gives the waste in the form the cell does not use.
  line +=
      RunSettings.WasteAsPercent ? FormatSize(st.TotalWaste) : FormatPercent(st.TotalWaste, total);
  OutWriteLine(line);
}

std::string StatsFigure(std::string_view label, int64_t bytes) {
  // The label is written as is, followed by the size right-aligned in 14 columns.
  return std::string(label) + PadLeft(FormatSize(bytes), StatsWidth);
}

// The figures of the volume the scan measured.
void DriveFooterLine(int32_t k) {
  const auto& ds = DriveStats;
  // Only k from 6 to 8 writes anything: these are the three source lines SourceLineCount gives for
  // a volume.
  switch (k) {
    case 6:
      OutWriteLine(StatsFigure("     Free space: ", ds.FreeBytes) + " (" +
                   FormatPercent(ds.FreeBytes, ds.CapacityBytes) + " of capacity is free)");
      break;
    case 7:
      OutWriteLine(StatsFigure("     Used space: ", ds.CapacityBytes - ds.FreeBytes));
      break;
    case 8:
      OutWriteLine(StatsFigure("       Capacity: ", ds.CapacityBytes));
      break;
    default:
      break;
  }
}

// Several dumps: one line each, then their size together.
void MergedFooterLine(int32_t k) {
  const auto& parts = DriveStats.Parts;
  const auto i = static_cast<size_t>(k - 6);
  if (i < parts.size())
    OutWriteLine("  " + ShowableText(DumpPartText(parts[i])));
  else
    OutWriteLine(StatsFigure("      Dump size: ", DriveStats.Dump.Bytes));
}

// In place of the volume's figures, an import says where its figures came from.
void DumpFooterLine(int32_t k) {
  // FooterLine routes here only when Dump.Imported is set, so several parts are listed only for an
  // import.
  if (DriveStats.Parts.size() > 1) {
    MergedFooterLine(k);
    return;
  }
  const auto& dump = DriveStats.Dump;
  switch (k) {
    case 6:
      OutWriteLine("     Written by: " + ShowableText(DumpWriterText(dump.Writer, dump.Format)));
      break;
    case 7:
      OutWriteLine("     Written at: " + ShowableText(DumpTimeText(dump.WrittenAt)));
      break;
    case 8:
      OutWriteLine(StatsFigure("      Dump size: ", dump.Bytes));
      break;
    default:
      break;
  }
}

// The list of the largest files, line j: a blank line, the caption, a rule, then one row a file.
void FilesLine(int32_t j) {
  const std::string_view stroke = RunSettings.TreeChars.Ch[2];
  switch (j) {
    case 0:
      OutWriteLine("");
      break;
    case 1:
      // "Size" takes 4 columns and "Occupied" takes 8, so the padding brings the first title to
      // TotalsWidth before the gap.
      OutWriteLine(std::string(RunSettings.DirMode ? "Size" : "Occupied") +
                   std::string(TotalsWidth - (RunSettings.DirMode ? 4 : 8), ' ') +
                   std::string(CellGap) + "Largest files");
      break;
    case 2: {
      const std::string rule = RepeatChar(TotalsWidth, stroke) + std::string(CellGap) +
                               RepeatChar(RuleTail, stroke);
      // ScreenCols minus one, never below 0, keeps the rule off the screen's last column.
      const int32_t width = std::max<int32_t>(ConsoleState.ScreenCols - 1, 0);
      OutWriteLine(FirstColumns(rule, static_cast<size_t>(width)));
      break;
    }
    default: {
      // j runs from 3 up, so this is row j - 3 of LargestFiles. FooterLineCount counts exactly
      // that many rows, so the index stays inside the list.
      const TLargeFile& file = ScanTotals.LargestFiles[static_cast<size_t>(j - FilesLinesAboveRows)];
      OutWriteLine(PadLeft(FormatSize(file.Bytes), TotalsWidth) + std::string(CellGap) +
                   ShowableText(file.Path));
      break;
    }
  }
}

// A comparison's statistics, line j: where the earlier tree came from, what changed since.
void ComparisonLine(int32_t j) {
  const TComparison& c = DriveStats.Compared;
  if (j == 0)
    OutWriteLine("  Compared with: " +
                 ShowableText(ComparedWithText(c.Dump.File, c.Dump.Writer, c.Dump.Format,
                                               c.Dump.WrittenAt)));
  else
    OutWriteLine("         Change: " +
                 ChangeSummaryText(c.BytesChange, c.FilesChange, c.NewFolders, c.GoneFolders));
}

void FooterLine(int32_t k) {
  const auto& ds = DriveStats;
  if (k >= StatisticsLineCount()) {
    FilesLine(k - StatisticsLineCount());
    return;
  }
  if (k >= ComparisonLinesStart()) {
    ComparisonLine(k - ComparisonLinesStart());
    return;
  }
  const int32_t sourceEnd = 6 + SourceLineCount();
  if (k >= 6 && k < sourceEnd) {
    if (ds.Dump.Imported)
      DumpFooterLine(k);
    else
      DriveFooterLine(k);
    return;
  }
  // Without excludes, ComparisonLinesStart or StatisticsLineCount equals sourceEnd, so an earlier
  // check takes this k; the Excluded line is reached only when ShowsExcluded holds.
  if (k == sourceEnd) {
    OutWriteLine("       Excluded: " + PadLeft(FormatCount(ScanTotals.ExcludedEntries), StatsWidth) +
                 " " + std::string(ExcludedEntriesText(ScanTotals.ExcludedEntries)));
    return;
  }
  switch (k) {
    case 0:
    case 2:
      TextRule();
      break;
    case 1:
      TotalsRow();
      break;
    case 3:
      OutWriteLine("");
      break;
    case 4: {
      // Uses the same three-way choice as the page's heading: several parts, one imported dump, or
      // the volume.
      if (ds.Parts.size() > 1) {
        OutWriteLine(ShowableText(MergedHeadingText(ds.Parts.size(), ScanTotals.Root.Name)));
        break;
      }
      if (ds.Dump.Imported) {
        OutWriteLine(ShowableText(DumpHeadingText(ds.Dump.File)));
        break;
      }
      const std::string volume =
          ShowableText(StatisticsVolume(ScanTotals.CurrentPath, ds.VolumeRoot));
      OutWriteLine("Statistics for " + volume + ":" + ShowableText(ds.VolumeText));
      break;
    }
    case 5:
      OutWriteLine(StatsFigure("   Cluster size: ", ds.DriveClusterSize));
      break;
    default:
      break;
  }
}

}  // namespace

int32_t TextHeader() {
  auto& vs = ViewState;
  const auto& rs = RunSettings;
  // A counting call writes nothing and leaves every field of ViewState as it was.
  if (vs.ViewLine == ViewCountLines) return HeaderLines;
  // Every drawing starts its walk at the root, so the branch prefix starts over.
  vs.TreePrefix.clear();
  // Only header lines at or after ViewLine are written. Each one spends a line of budget even when
  // none is left, so the budget may fall below zero, and the walk then writes no row.
  if (vs.ViewLine == 0) {
    std::string line;
    if (rs.ShowTotals) line += "Total + subs    ";
    if (ShowsChange()) line += "Change          ";
    if (rs.ShowWaste) line += rs.WasteAsPercent ? "Wstd  " : "  Wasted space  ";
    if (rs.ShowFiles) line += " Files  ";
    line += "Folder name  ";
    if (rs.ShowSubs) line += " [Without subfolders]";
    OutWriteLine(line);
    --vs.ViewBudget;
    ++vs.ViewLine;
  }
  if (vs.ViewLine == 1) {
    TextRule();
    --vs.ViewBudget;
    ++vs.ViewLine;
  }
  vs.ViewCounter = HeaderLines;
  return 0;
}

void TextBody(TDirEntry& entry) {
  // The extend step needs only hasNext, so the entry is ignored; being captureless, the lambda
  // converts to WalkReportTree's function pointer.
  WalkReportTree(entry, ViewState.TreePrefix, TextRow,
                 [](const TDirEntry&, bool hasNext) { ExtendTreePrefix(hasNext); });
}

int32_t TextFooter(int32_t total) {
  return FooterStretch(total, FooterLine);
}

bool ShowsExcluded() {
  return !RunSettings.Excludes.empty() || RunSettings.ExcludeCaches;
}

int32_t SourceLineCount() {
  const size_t parts = DriveStats.Parts.size();
  // Several parts give one line each plus a size line, so 2 parts give 3 lines; a volume or a
  // single dump always gives 3.
  return parts > 1 ? static_cast<int32_t>(parts) + 1 : 3;
}

bool ShowsChange() {
  return DriveStats.Compared.Active && RunSettings.ShowChange;
}

int32_t ComparisonLinesStart() {
  // Six fixed lines (0 to 5) come before the source lines, then one Excluded line when it is
  // shown. For example, 4 parts with excludes put the comparison at 6 + 5 + 1 = 12.
  return FooterLinesWithStats - 3 + SourceLineCount() + (ShowsExcluded() ? 1 : 0);
}

int32_t StatisticsLineCount() {
  // Without statistics, the count is just the three fixed lines, and comparison lines are not
  // counted.
  if (!RunSettings.ShowStats) return FooterLinesWithoutStats;
  return ComparisonLinesStart() + (DriveStats.Compared.Active ? ComparisonLineCount : 0);
}

std::string_view StateMark(const TDirEntry& entry) {
  switch (entry.State) {
    case TChangeState::csNew:
      return " (new)";
    case TChangeState::csGone:
      return " (gone)";
    case TChangeState::csSame:
    default:
      return "";
  }
}

int32_t FooterLineCount() {
  // A LargestFiles setting of zero or less drops the section. Otherwise its three lines above the
  // rows stay even when the list is empty.
  if (RunSettings.LargestFiles <= 0) return StatisticsLineCount();
  return StatisticsLineCount() + FilesLinesAboveRows +
         static_cast<int32_t>(ScanTotals.LargestFiles.size());
}

int32_t FooterStretch(int32_t total, void (*writeLine)(int32_t k)) {
  return WriteFooterLines(total, FooterLineCount(), writeLine);
}

void TextRow(const TDirEntry& entry, bool hasNext) {
  const auto& rs = RunSettings;
  std::string line =
      FigureCells(TotalOf(entry), entry.Change, entry.Waste, WasteBaseOf(entry), entry.Files);
  AppendBranch(line, entry, hasNext);
  line += ShowableText(entry.Name);
  line += StateMark(entry);
  line += CellGap;
  // The own size in brackets follows only folders whose Subs is not zero.
  if (rs.ShowSubs && entry.Subs != 0) line += " [" + FormatSize(entry.Local) + "]";
  OutWriteLine(line);
}

void TextRule() {
  const auto& rs = RunSettings;
  const std::string_view stroke = rs.TreeChars.Ch[2];
  std::string rule;
  const auto cell = [&](int width) {
    rule += RepeatChar(width, stroke);
    rule += CellGap;
  };
  if (rs.ShowTotals) cell(TotalsWidth);
  if (ShowsChange()) cell(ChangeWidth);
  if (rs.ShowWaste) cell(rs.WasteAsPercent ? PercentWidth : WasteSizeWidth);
  if (rs.ShowFiles) cell(FilesWidth);
  rule += RepeatChar(RuleTail, stroke);
  const int32_t width = std::max<int32_t>(ConsoleState.ScreenCols - 1, 0);
  OutWriteLine(FirstColumns(rule, static_cast<size_t>(width)));
}

void AppendBranch(std::string& line, const TDirEntry& entry, bool hasNext) {
  const auto& tc = RunSettings.TreeChars.Ch;
  line += ViewState.TreePrefix;
  // The root gets only the prefix, with no branch before its name.
  if (&entry == &ScanTotals.Root) return;
  // tc[1] is used for an entry with later siblings and tc[0] for the last one, followed in both
  // cases by two tc[2] strokes.
  line += hasNext ? tc[1] : tc[0];
  line += tc[2];
  line += tc[2];
}

void ExtendTreePrefix(bool hasNext) {
  const auto& tc = RunSettings.TreeChars.Ch;
  // tc[4] is used when later siblings follow, so the line continues down past this entry's
  // subtree; otherwise tc[3] is used.
  ViewState.TreePrefix += hasNext ? tc[4] : tc[3];
  ViewState.TreePrefix += CellGap;
}

}  // namespace volumar
