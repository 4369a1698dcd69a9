// The HTML report: one page on standard output, meant to be redirected into a file and read
// in a browser with the style sheet that ships beside the program.
#include "report/html_report.h"

#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/console_io.h"
#include "platform/platform_text.h"
#include "platform/utf8.h"
#include "report/format.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

THtmlFacts HtmlFacts;

void ResetHtmlFacts() {
  // Assigning a value-initialised THtmlFacts empties every field at once, so nothing from an
  // earlier report carries over.
  HtmlFacts = THtmlFacts{};
}

namespace {

// Header ordinals 0 to 10, one WriteHeaderLine call each. Ordinal 3 writes two output lines, so
// the count is of calls, not of lines on the page.
constexpr int32_t HeaderLineCount = 11;

// The style-sheet link is a URL as well as an attribute: a '#', '?' or '%' in the folder
// would cut the path short or be decoded, so those are percent-encoded before the HTML
// escape. Ordinary folders come out unchanged.
std::string StyleSheetHref(std::string_view folder) {
  // c is an unsigned char, so c >> 4 and c & 15 both stay within 0 to 15 and index this table
  // safely.
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string url;
  while (!folder.empty()) {
    // A control sequence has every one of its bytes encoded. Any other character is copied as it
    // is, unless it is '#', '?' or '%'. For example, "C:\50%\" becomes "C:\50%25\".
    const size_t control = ControlLength(folder);
    const size_t length = control > 0 ? control : CharLength(folder);
    for (char ch : folder.substr(0, length)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c == '#' || c == '?' || c == '%' || control > 0) {
        url.push_back('%');
        url.push_back(Hex[c >> 4]);
        url.push_back(Hex[c & 15]);
      } else {
        url.push_back(ch);
      }
    }
    folder.remove_prefix(length);
  }
  // The URL is HTML-escaped after the percent-encoding. Because the encoding already removed the
  // control bytes, HtmlEscape finds none of them to turn into '?'.
  return HtmlEscape(url);
}

void WriteHeaderLine(int32_t ordinal) {
  const auto& rs = RunSettings;
  switch (ordinal) {
    case 0:
      OutWriteLine("<h1>" + std::string(ProductName) + " v" + std::string(ProductVersion) +
                   " Report</h1>");
      break;
    case 2:
      // This paragraph is left open and closed by the "report, created at" line of ordinal 3.
      OutWriteLine("<p><a href=\"" + HtmlEscape(ProductPageAddress) + "\">Volumar</a>");
      break;
    case 3: {
      OutWriteLine("report, created at " + HtmlEscape(HtmlFacts.DateTime) + "</p>");
      std::string params = "<p>Parameters: <tt>";
      // Each argument is escaped on its own and followed by a space, so the text inside <tt> ends
      // with one trailing space.
      for (const auto& arg : HtmlFacts.CommandLine) params += HtmlEscape(arg) + " ";
      OutWriteLine(params + "</tt></p>");
      break;
    }
    case 4:
      OutWriteLine("<table class=\"report\">");
      break;
    case 5:
      // This header row's cells (ordinals 5 to 8) must keep the same order as the cells HtmlRow
      // writes: totals, change, waste, files, name.
      OutWriteLine(std::string(rs.ShowTotals ? "<tr><th>Total with subfolders</th>" : "<tr>") +
                   (ShowsChange() ? "<th>Change</th>" : ""));
      break;
    case 6:
      if (rs.ShowWaste)
        OutWriteLine(rs.WasteAsPercent ? "    <th>% Wasted</th>" : "    <th>Wasted space</th>");
      break;
    case 7:
      if (rs.ShowFiles) OutWriteLine("    <th>File count</th>");
      break;
    case 8:
      OutWriteLine(rs.ShowSubs ? "    <th>Folder name [Without subfolders]</th>"
                               : "    <th>Folder name</th>");
      break;
    case 9:
      OutWriteLine("</tr>");
      break;
    case 1:
    case 10:
    // Ordinals 1 and 10, and any ordinal outside the switch, write an empty line, so every ordinal
    // produces output.
    default:
      OutWriteLine("");
      break;
  }
}

std::string TotalsCell(std::string_view text) {
  // The text goes into the cell unescaped. Callers pass only number texts from the format
  // functions.
  return "<td class=\"totals\">" + std::string(text) + "</td>";
}

// The statistics table closes after their last line, k being the one written.
std::string_view SummaryEnd(int32_t k) {
  // The statistics table can end on the excluded line, a comparison line or a dump line. Each of
  // these appends this, and only the last one gets "</table>".
  return k + 1 == StatisticsLineCount() ? "</table>" : "";
}

// The list of the largest files, line j: a heading, a table of one row a file.
void WriteFilesLine(int32_t j) {
  const auto& files = ScanTotals.LargestFiles;
  // j = 0 writes the heading and j = 1 the column heads. Then comes one row per file, and the
  // first j past the files closes the table. With 3 files, j = 5 writes "</table>".
  if (j == 0) {
    OutWriteLine("<h2>Largest files</h2>");
  } else if (j == 1) {
    OutWriteLine(std::string("<table class=\"report files\"><tr><th>") +
                 (RunSettings.DirMode ? "Size" : "Occupied") + "</th><th>File name</th></tr>");
  } else if (static_cast<size_t>(j - 2) < files.size()) {
    const TLargeFile& file = files[static_cast<size_t>(j - 2)];
    OutWriteLine("<tr><td>" + FormatSize(file.Bytes) + "</td><td class=\"l\">" +
                 HtmlEscape(file.Path) + "</td></tr>");
  } else {
    OutWriteLine("</table>");
  }
}

// The figures of the volume the scan measured.
void WriteDriveFooterLine(int32_t k) {
  const auto& ds = DriveStats;
  switch (k) {
    case 6:
      // FormatPercent gives "0%" when the capacity is 0, so a volume that reports no capacity does
      // not divide by zero.
      OutWriteLine("<tr><td>Free space:</td><td>" + FormatSize(ds.FreeBytes) + " ( " +
                   FormatPercent(ds.FreeBytes, ds.CapacityBytes) +
                   " of capacity is free)</td></tr>");
      break;
    case 7:
      OutWriteLine("<tr><td>Used space: </td><td>" + FormatSize(ds.CapacityBytes - ds.FreeBytes) +
                   "</td></tr>");
      break;
    case 8:
      OutWriteLine("<tr><td>Capacity: </td><td>" + FormatSize(ds.CapacityBytes) + "</td></tr>" +
                   std::string(SummaryEnd(8)));
      break;
    default:
      break;
  }
}

// In place of the volume's figures, an import says where its figures came from; several
// dumps one line each, then their size together.
void WriteDumpFooterLine(int32_t k) {
  const auto& parts = DriveStats.Parts;
  // Several dumps: lines k = 6 onward name parts[k - 6], and the first k past them writes the
  // combined size. With 3 parts, k = 9 is "Dump size:".
  if (parts.size() > 1) {
    const auto i = static_cast<size_t>(k - 6);
    if (i < parts.size())
      OutWriteLine("<tr><td>Dump " + std::to_string(i + 1) + ":</td><td>" +
                   HtmlEscape(DumpPartText(parts[i])) + "</td></tr>");
    else
      OutWriteLine("<tr><td>Dump size:</td><td>" + FormatSize(DriveStats.Dump.Bytes) +
                   "</td></tr>" + std::string(SummaryEnd(k)));
    return;
  }
  const auto& dump = DriveStats.Dump;
  switch (k) {
    case 6:
      OutWriteLine("<tr><td>Written by:</td><td>" +
                   HtmlEscape(DumpWriterText(dump.Writer, dump.Format)) + "</td></tr>");
      break;
    case 7:
      OutWriteLine("<tr><td>Written at:</td><td>" + HtmlEscape(DumpTimeText(dump.WrittenAt)) +
                   "</td></tr>");
      break;
    case 8:
      OutWriteLine("<tr><td>Dump size:</td><td>" + FormatSize(dump.Bytes) + "</td></tr>" +
                   std::string(SummaryEnd(8)));
      break;
    default:
      break;
  }
}

// A comparison's statistics, line j: where the earlier tree came from, what changed since.
void WriteComparisonLine(int32_t j, int32_t k) {
  const TComparison& c = DriveStats.Compared;
  const std::string text =
      j == 0
          ? "<tr><td>Compared with:</td><td>" +
                HtmlEscape(
                    ComparedWithText(c.Dump.File, c.Dump.Writer, c.Dump.Format, c.Dump.WrittenAt))
          : "<tr><td>Change:</td><td>" + HtmlEscape(ChangeSummaryText(c.BytesChange, c.FilesChange,
                                                                      c.NewFolders, c.GoneFolders));
  OutWriteLine(text + "</td></tr>" + std::string(SummaryEnd(k)));
}

void WriteFooterLine(int32_t k) {
  const auto& rs = RunSettings;
  const auto& st = ScanTotals;
  const auto& ds = DriveStats;
  const int64_t total = TotalOf(st.Root);
  // The ranges are tested from the highest down, so each test needs only its lower bound. This
  // works only if the files follow the statistics, the comparison lines follow the excluded line,
  // and the source lines begin at 6.
  if (k >= StatisticsLineCount()) {
    WriteFilesLine(k - StatisticsLineCount());
    return;
  }
  if (k >= ComparisonLinesStart()) {
    WriteComparisonLine(k - ComparisonLinesStart(), k);
    return;
  }
  const int32_t sourceEnd = 6 + SourceLineCount();
  if (k >= 6 && k < sourceEnd) {
    if (ds.Dump.Imported)
      WriteDumpFooterLine(k);
    else
      WriteDriveFooterLine(k);
    return;
  }
  if (k == sourceEnd) {
    OutWriteLine("<tr><td>Excluded:</td><td>" + FormatCount(st.ExcludedEntries) + " " +
                 std::string(ExcludedEntriesText(st.ExcludedEntries)) + "</td></tr>" +
                 std::string(SummaryEnd(k)));
    return;
  }
  switch (k) {
    case 0:
      OutWriteLine("<tr>");
      break;
    case 1: {
      std::string line;
      if (rs.ShowTotals) line += TotalsCell(FormatSize(total));
      if (ShowsChange()) line += TotalsCell(FormatChange(st.Root.Change));
      if (rs.ShowWaste)
        line += TotalsCell(rs.WasteAsPercent ? FormatPercent(st.TotalWaste, total)
                                             : FormatSize(st.TotalWaste));
      if (rs.ShowFiles) line += TotalsCell(FormatCount(st.TotalFiles));
      // The last cell gives the waste in the form the waste column does not use.
      line +=
          "<td class=\"totals\">Cluster size: " + FormatSize(st.ClusterSize) + " Wastage: " +
          (rs.WasteAsPercent ? FormatSize(st.TotalWaste) : FormatPercent(st.TotalWaste, total)) +
          "</td></tr>";
      OutWriteLine(line);
      break;
    }
    case 2:
      OutWriteLine("</table>");
      break;
    case 3:
      OutWriteLine("");
      break;
    case 4: {
      // The heading is chosen in order of precedence: merged dumps first, then a single imported
      // dump, then the measured volume.
      if (ds.Parts.size() > 1) {
        OutWriteLine("<h2>" + HtmlEscape(MergedHeadingText(ds.Parts.size(), st.Root.Name)) +
                     "</h2>");
        break;
      }
      if (ds.Dump.Imported) {
        OutWriteLine("<h2>" + HtmlEscape(DumpHeadingText(ds.Dump.File)) + "</h2>");
        break;
      }
      const std::string volume = HtmlEscape(StatisticsVolume(st.CurrentPath, ds.VolumeRoot));
      OutWriteLine("<h2>Statistics for " + volume + ":<i>" + HtmlEscape(ds.VolumeText) +
                   "</i></h2>");
      break;
    }
    case 5:
      // This opens the summary table, which SummaryEnd closes on whichever line is the last
      // statistics line.
      OutWriteLine("<table class=\"summary\"><tr><td>Cluster size:</td><td>" +
                   FormatSize(ds.DriveClusterSize) + "</td></tr>");
      break;
    default:
      break;
  }
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    // The page declares UTF-8: a byte of a name that is not part of UTF-8 would make it a page
    // that strict readers refuse, and show as some other character in the rest.
    char32_t cp = 0;
    // A byte at or above 0x80 that does not start a valid UTF-8 sequence is replaced by one U+FFFD
    // and only that byte is consumed. Decoding then resumes at the next byte, so each stray byte
    // gives one replacement.
    if (platform::NamesAreAnyBytes && static_cast<unsigned char>(rest[0]) >= 0x80 &&
        platform::DecodeUtf8(rest, 0, cp) == 0) {
      out += "&#xFFFD;";
      ++at;
      continue;
    }
    // A control sequence of any length becomes a single '?'.
    if (const size_t control = ControlLength(rest); control > 0) {
      out.push_back('?');
      at += control;
      continue;
    }
    // Characters other than the four escaped ones are copied whole, using CharLength, so a
    // multi-byte character is never split.
    const size_t length = CharLength(rest);
    switch (rest[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(rest.substr(0, length));
        break;
    }
    at += length;
  }
  return out;
}

void HtmlWriteOpeningLines() {
  // The declared charset comes from the console output's charset, so it matches the bytes this run
  // writes.
  OutWriteLine("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
               platform::ConsoleIo().OutputCharset() + "\">");
  OutWriteLine("<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
               StyleSheetHref(HtmlFacts.ProgramFolder) + "vm_style.css\">");
}

int32_t HtmlHeader() {
  auto& vs = ViewState;
  // When asked only for the line count, the function writes nothing and returns 11.
  if (vs.ViewLine == ViewCountLines) return HeaderLineCount;
  vs.TreePrefix = "  ";
  // Writing starts at ViewLine and stops when the budget runs out. A later call with a fresh
  // budget continues from the next ordinal.
  while (vs.ViewLine >= 0 && vs.ViewLine < HeaderLineCount && vs.ViewBudget > 0) {
    WriteHeaderLine(vs.ViewLine);
    ++vs.ViewLine;
    --vs.ViewBudget;
  }
  vs.ViewCounter = HeaderLineCount;
  return 0;
}

void HtmlBody(TDirEntry& entry) {
  // Rows are written by HtmlRow. When the walk moves below a folder, the second callback extends
  // ViewState.TreePrefix through ExtendTreePrefix.
  WalkReportTree(entry, ViewState.TreePrefix, HtmlRow,
                 [](const TDirEntry&, bool hasNext) { ExtendTreePrefix(hasNext); });
}

void HtmlRow(const TDirEntry& entry, bool hasNext) {
  const auto& rs = RunSettings;
  std::string line = "<tr>";
  if (rs.ShowTotals) line += "<td>" + FormatSize(TotalOf(entry)) + "</td>";
  if (ShowsChange()) line += "<td>" + FormatChange(entry.Change) + "</td>";
  if (rs.ShowWaste)
    line += "<td>" +
            (rs.WasteAsPercent ? FormatPercent(entry.Waste, WasteBaseOf(entry))
                               : FormatSize(entry.Waste)) +
            "</td>";
  if (rs.ShowFiles) line += "<td>" + FormatCount(entry.Files) + "</td>";
  line += "<td class=\"l\">";
  // Only the name is escaped. The branch text from AppendBranch is appended as it comes.
  AppendBranch(line, entry, hasNext);
  line += HtmlEscape(entry.Name);
  line += StateMark(entry);
  // The size without subfolders is shown only for folders that have subfolders, since for the
  // others it would equal the total.
  if (rs.ShowSubs && entry.Subs != 0) line += "   [" + FormatSize(entry.Local) + "]";
  line += "</td></tr>";
  OutWriteLine(line);
}

int32_t HtmlFooter(int32_t total) {
  // FooterStretch calls WriteFooterLine for each footer line k.
  return FooterStretch(total, WriteFooterLine);
}

}  // namespace volumar
