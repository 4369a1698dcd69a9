// The tab and comma reports: one line per folder with raw byte counts and the full path, for
// spreadsheets and databases.
#include "report/delimited_report.h"

#include <string>
#include <string_view>

#include "app/settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/platform_text.h"
#include "report/format.h"
#include "report/viewer.h"
#include "scan/scanner.h"

namespace volumar {

namespace {

constexpr int32_t HeaderLineCount = 2;
constexpr int ColumnWidth = 14;

// The path as one quoted field. Names are kept byte for byte so that a reader gets back the
// real folder: only the standard doubling of an inner quote, which every CSV reader undoes.
// A line end in a name stays inside the quotes, where CSV readers expect it. On a terminal,
// though, a control character in a name could move the cursor or clear the screen, so there
// it is shown as '?'.
std::string QuotedPath(const TDirEntry& entry) {
  std::string path = ScanTotals.RootPath;
  if (&entry != &ScanTotals.Root) path += entry.Name;
  std::string field = "\"";
  for (char c : path) {
    if (c == '"') field.push_back('"');
    field.push_back(c);
  }
  field.push_back('"');
  if (!ConsoleState.OutputRedirected) return ShowableText(field);
  return field;
}

std::string Caption(std::string_view sep) {
  const auto& rs = RunSettings;
  std::string line = "\"Total with subfolders\"";
  if (rs.ShowWaste) line += std::string(sep) + "\"Wasted space\"";
  line += std::string(sep) + "\"Without subfolders\"";
  if (rs.ShowFiles) line += std::string(sep) + "\"Files\"";
  line += std::string(sep) + "\"Folder name\"";
  return line;
}

int32_t DelimitedHeader(std::string_view sep) {
  auto& vs = ViewState;
  if (vs.ViewLine == -1) return HeaderLineCount;
  if (vs.ViewLine == 0) {
    if (RunSettings.ShowHeader) OutWriteLine(Caption(sep));
    ++vs.ViewLine;
    --vs.ViewBudget;
  }
  if (vs.ViewLine == 1) {
    if (RunSettings.ShowHeader) OutWriteLine("");
    ++vs.ViewLine;
    --vs.ViewBudget;
  }
  vs.ViewCounter = HeaderLineCount;
  return 0;
}

void DelimitedBody(TDirEntry& entry, void (*row)(const TDirEntry&)) {
  auto& vs = ViewState;
  auto& rootPath = ScanTotals.RootPath;
  const size_t start = rootPath.size();
  for (TDirEntry* e = &entry; e != nullptr; e = e->Next) {
    // A header that used up the budget leaves none for a row: the viewer asked for no more.
    if (vs.ViewCounter == vs.ViewLine && vs.ViewBudget > 0) {
      ++vs.ViewLine;
      --vs.ViewBudget;
      row(*e);
    }
    ++vs.ViewCounter;
    if (vs.ViewBudget <= 0) break;
    if (e->FirstChild != nullptr) {
      if (e != &ScanTotals.Root) ExtendRowPath(*e);
      DelimitedBody(*e->FirstChild, row);
      rootPath.resize(start);
      if (vs.ViewBudget <= 0) break;
    }
  }
  rootPath.resize(start);
}

}  // namespace

int32_t TabHeader() {
  return DelimitedHeader("\t");
}
int32_t CommaHeader() {
  return DelimitedHeader(",");
}

void TabBody(TDirEntry& entry) {
  DelimitedBody(entry, TabRow);
}
void CommaBody(TDirEntry& entry) {
  DelimitedBody(entry, CommaRow);
}

void TabRow(const TDirEntry& entry) {
  const auto& rs = RunSettings;
  std::string line = PadLeft(FormatPlain(entry.Local + entry.Subs), ColumnWidth);
  if (rs.ShowWaste) line += "\t" + PadLeft(FormatPlain(entry.Waste), ColumnWidth);
  line += "\t" + PadLeft(FormatPlain(entry.Local), ColumnWidth);
  if (rs.ShowFiles) line += "\t" + FormatPlain(entry.Files);
  line += "\t" + QuotedPath(entry);
  OutWriteLine(line);
}

void CommaRow(const TDirEntry& entry) {
  const auto& rs = RunSettings;
  std::string line = FormatPlain(entry.Local + entry.Subs);
  if (rs.ShowWaste) line += "," + FormatPlain(entry.Waste);
  line += "," + FormatPlain(entry.Local);
  if (rs.ShowFiles) line += "," + FormatPlain(entry.Files);
  line += "," + QuotedPath(entry);
  OutWriteLine(line);
}

void ExtendRowPath(const TDirEntry& entry) {
  ScanTotals.RootPath += entry.Name;
  ScanTotals.RootPath.push_back(platform::NativeSeparator);
}

int32_t DelimitedFooter(int32_t) {
  return 0;
}

}  // namespace volumar
