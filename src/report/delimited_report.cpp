// The tab and comma reports: one line per folder with raw byte counts and the full path, for
// spreadsheets and databases.
#include "report/delimited_report.h"

#include <charconv>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/platform_text.h"
#include "report/format.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/scanner.h"

namespace volumar {

namespace {

constexpr int32_t HeaderLineCount = 2;
constexpr int ColumnWidth = 14;

// Each row is built in this one buffer, so that a row costs no allocation once the longest
// row has fitted: reports of a million folders are written at the speed of the scan.
std::string RowText;

// The number right-aligned in width columns (0: no padding); a longer one is not cut.
void AppendPadded(std::string& out, int64_t value, size_t width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<size_t>(result.ptr - digits);
  if (length < width) out.append(width - length, ' ');
  out.append(digits, length);
}

void AppendDoublingQuotes(std::string& out, std::string_view text) {
  for (;;) {
    const size_t quote = text.find('"');
    if (quote == std::string_view::npos) break;
    out.append(text.substr(0, quote + 1));
    out.push_back('"');
    text.remove_prefix(quote + 1);
  }
  out.append(text);
}

// The path as one quoted field. Names are kept byte for byte so that a reader gets back the
// real folder: only the standard doubling of an inner quote, which every CSV reader undoes.
// A line end in a name stays inside the quotes, where CSV readers expect it. On a terminal,
// though, a control character in a name could move the cursor or clear the screen, so there
// it is shown as '?'.
void AppendQuotedPath(std::string& out, const TDirEntry& entry) {
  const size_t start = out.size();
  out.push_back('"');
  AppendDoublingQuotes(out, ScanTotals.RootPath);
  if (&entry != &ScanTotals.Root) AppendDoublingQuotes(out, entry.Name);
  out.push_back('"');
  if (!ConsoleState.OutputRedirected)
    out.replace(start, std::string::npos, ShowableText(std::string_view(out).substr(start)));
}

std::string_view StateWord(TChangeState state) {
  switch (state) {
    case TChangeState::csNew:
      return "new";
    case TChangeState::csGone:
      return "gone";
    case TChangeState::csSame:
    default:
      return "";
  }
}

// One row, fields split by sep; the byte counts right-aligned in width columns (the file
// count never is).
void WriteRow(const TDirEntry& entry, char sep, size_t width) {
  std::string& line = RowText;
  line.clear();
  AppendPadded(line, TotalOf(entry), width);
  if (RunSettings.ShowWaste) {
    line.push_back(sep);
    AppendPadded(line, entry.Waste, width);
  }
  line.push_back(sep);
  AppendPadded(line, entry.Local, width);
  if (RunSettings.ShowFiles) {
    line.push_back(sep);
    AppendPadded(line, entry.Files, 0);
  }
  if (ShowsChange()) {
    line.push_back(sep);
    AppendPadded(line, entry.Change, width);
    line.push_back(sep);
    AppendPadded(line, entry.FilesChange, 0);
    line.push_back(sep);
    line += StateWord(entry.State);
  }
  line.push_back(sep);
  AppendQuotedPath(line, entry);
  OutWriteLine(line);
}

std::string Caption(std::string_view sep) {
  const auto& rs = RunSettings;
  std::string line = "\"Total with subfolders\"";
  if (rs.ShowWaste) line += std::string(sep) + "\"Wasted space\"";
  line += std::string(sep) + "\"Without subfolders\"";
  if (rs.ShowFiles) line += std::string(sep) + "\"Files\"";
  if (ShowsChange())
    line += std::string(sep) + "\"Change in total\"" + std::string(sep) + "\"Change in files\"" +
            std::string(sep) + "\"State\"";
  line += std::string(sep) + "\"Folder name\"";
  return line;
}

int32_t DelimitedHeader(std::string_view sep) {
  auto& vs = ViewState;
  if (vs.ViewLine == ViewCountLines) return HeaderLineCount;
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

}  // namespace

int32_t TabHeader() {
  return DelimitedHeader("\t");
}
int32_t CommaHeader() {
  return DelimitedHeader(",");
}

void TabBody(TDirEntry& entry) {
  WalkReportTree(
      entry, ScanTotals.RootPath, [](const TDirEntry& e, bool) { TabRow(e); },
      [](const TDirEntry& e, bool) { ExtendRowPath(e); });
}
void CommaBody(TDirEntry& entry) {
  WalkReportTree(
      entry, ScanTotals.RootPath, [](const TDirEntry& e, bool) { CommaRow(e); },
      [](const TDirEntry& e, bool) { ExtendRowPath(e); });
}

void TabRow(const TDirEntry& entry) {
  WriteRow(entry, '\t', ColumnWidth);
}

void CommaRow(const TDirEntry& entry) {
  WriteRow(entry, ',', 0);
}

// The rows below a folder marked as folded name the real folders: the marker is not part of
// their paths.
void ExtendRowPath(const TDirEntry& entry) {
  ScanTotals.RootPath += RealName(entry);
  ScanTotals.RootPath.push_back(platform::NativeSeparator);
}

namespace {

// A row of the largest files: the field File, the bytes the file occupies and its path.
void WriteFileRow(const TLargeFile& file, char sep, size_t width) {
  std::string& line = RowText;
  line.clear();
  line += "File";
  line.push_back(sep);
  AppendPadded(line, file.Bytes, width);
  line.push_back(sep);
  const size_t start = line.size();
  line.push_back('"');
  AppendDoublingQuotes(line, file.Path);
  line.push_back('"');
  if (!ConsoleState.OutputRedirected)
    line.replace(start, std::string::npos, ShowableText(std::string_view(line).substr(start)));
  OutWriteLine(line);
}

int32_t FilesFooter(int32_t total, void (*writeLine)(int32_t k)) {
  const int32_t rows = RunSettings.LargestFiles > 0
                           ? static_cast<int32_t>(ScanTotals.LargestFiles.size())
                           : 0;
  return WriteFooterLines(total, rows, writeLine);
}

}  // namespace

int32_t TabFooter(int32_t total) {
  return FilesFooter(total, [](int32_t k) {
    WriteFileRow(ScanTotals.LargestFiles[static_cast<size_t>(k)], '\t', ColumnWidth);
  });
}

int32_t CommaFooter(int32_t total) {
  return FilesFooter(total, [](int32_t k) {
    WriteFileRow(ScanTotals.LargestFiles[static_cast<size_t>(k)], ',', 0);
  });
}

}  // namespace volumar
