/*
 * Writes the page as a template cut in two at a data marker, with JSON blocks between the halves.
 * PageWriteOpening sends the first half and a facts block about the program and its command line.
 * PageWriteTree sends one block for the tree in ScanTotals, and PageWriteClosing sends the second
 * half. A tree block holds its totals and statistics first, then one array per figure, all taken
 * from a single ReportOrder walk, so index i means the same folder in every array and in "marked".
 * Text is made UTF-8 and escaped so that no name can end the script element, and the buffer goes
 * out through OutWrite in pieces of about FlushSize.
 */
#include "report/page_report.h"

#include <charconv>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
#include "page_assets.h"
#include "platform/platform_text.h"
#include "platform/utf8.h"
#include "report/format.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

namespace {

// A 300,000-folder tree makes several megabytes of data: it leaves in pieces of this size.
constexpr size_t FlushSize = 1 << 16;

// Numbers beyond this are not exact in a script's double.
constexpr int64_t ExactInScript = int64_t{1} << 53;

// A name or path as it may show on the page: UTF-8 (each byte that is not becomes U+FFFD),
// with control characters as '?' as in every report.
std::string PageText(std::string_view text) {
  return ShowableText(platform::ValidUtf8(text));
}

// The key goes out unescaped, so it must be a plain literal like every key in this file.
void AppendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// The trailing comma means a string field is never the last member of an object: another member
// must follow before the closing brace.
void AppendStringField(std::string& out, std::string_view key, std::string_view text) {
  AppendKey(out, key);
  AppendJsonString(out, PageText(text));
  out += ',';
}

// The folders in report order with their depths: each column is written from this one walk.
struct TPageRow {
  // Points into the tree in ScanTotals, so the rows are usable only while that tree lives.
  const TDirEntry* Entry;
  // 0 for the root, one more for each level below it.
  int32_t Depth;
};

// A preorder depth-first walk with an explicit stack, so a deep tree does not deepen the call
// stack, and only the root's subtree is listed because the root's own Next is never followed.
// Example: root R has children A and B, and A has child A1. Popping R pushes A; popping A pushes B
// and then A1 on top. The rows come out as R, A, A1, B with depths 0, 1, 2, 1.
std::vector<TPageRow> ReportOrder(const TDirEntry& root) {
  std::vector<TPageRow> rows;
  std::vector<TPageRow> pending{{&root, 0}};
  while (!pending.empty()) {
    const TPageRow row = pending.back();
    pending.pop_back();
    rows.push_back(row);
    // The later sibling waits below the first child, so the child's subtree comes first.
    if (row.Entry != &root && row.Entry->Next != nullptr)
      pending.push_back({row.Entry->Next, row.Depth});
    if (row.Entry->FirstChild != nullptr) pending.push_back({row.Entry->FirstChild, row.Depth + 1});
  }
  return rows;
}

// The text leaves whenever it has grown past FlushSize, so memory stays flat however large
// the tree.
void FlushIfFull(std::string& out) {
  // The size is checked after each element, so a piece may pass FlushSize by one element; the
  // cleared string keeps being filled by the same caller, which sends the rest itself.
  if (out.size() < FlushSize) return;
  OutWrite(out);
  out.clear();
}

// Writes "key":[v0,v1,...], calling value(out, entry, depth) once per row in order. It ends with a
// comma, so another member must follow.
template <typename TValue>
void AppendColumn(std::string& out, std::string_view key, const std::vector<TPageRow>& rows,
                  TValue value) {
  AppendKey(out, key);
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    value(out, *rows[i].Entry, rows[i].Depth);
    FlushIfFull(out);
  }
  out += "],\n";
}

// A captureless lambda converts to this function pointer only when its return type is exactly
// int64_t, which is why some callers spell it out.
void AppendNumberColumn(std::string& out, std::string_view key, const std::vector<TPageRow>& rows,
                        int64_t (*figure)(const TDirEntry&)) {
  AppendColumn(out, key, rows, [figure](std::string& o, const TDirEntry& e, int32_t) {
    AppendJsonNumber(o, figure(e));
  });
}

// The indexes are positions in rows, so they point into the other arrays of the same block. No
// comma follows, because this is the block's last member.
void AppendMarked(std::string& out, const std::vector<TPageRow>& rows) {
  AppendKey(out, "marked");
  out += '[';
  bool first = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].Entry->Marked) continue;
    if (!first) out += ',';
    first = false;
    AppendJsonNumber(out, static_cast<int64_t>(i));
  }
  out += "]";
}

// The label is a literal and is only escaped; the value is made UTF-8 first. Each line ends with a
// comma, which AppendStatistics turns into the closing bracket after the last one.
void AppendStatisticsLine(std::string& out, std::string_view label, const std::string& value) {
  out += '[';
  AppendJsonString(out, label);
  out += ',';
  AppendJsonString(out, PageText(value));
  out += "],";
}

// The statistics the text report ends with: the volume's figures, or where a dump's came from.
void AppendStatistics(std::string& out) {
  // The heading and the lines choose among three sources in the same order: more than one dump
  // part first, then a single imported dump, then the measured volume.
  const auto& ds = DriveStats;
  AppendKey(out, "statistics");
  out += '{';
  AppendStringField(out, "heading",
                    ds.Parts.size() > 1 ? MergedHeadingText(ds.Parts.size(), ScanTotals.Root.Name)
                    : ds.Dump.Imported
                        ? DumpHeadingText(ds.Dump.File)
                        : "Statistics for " +
                              StatisticsVolume(ScanTotals.CurrentPath, ds.VolumeRoot) + ":" +
                              ds.VolumeText);
  AppendKey(out, "lines");
  out += '[';
  AppendStatisticsLine(out, "Cluster size", FormatSize(ds.DriveClusterSize));
  if (ds.Parts.size() > 1) {
    for (size_t i = 0; i < ds.Parts.size(); ++i)
      AppendStatisticsLine(out, "Dump " + std::to_string(i + 1), DumpPartText(ds.Parts[i]));
    AppendStatisticsLine(out, "Dump size", FormatSize(ds.Dump.Bytes));
  } else if (ds.Dump.Imported) {
    AppendStatisticsLine(out, "Written by", DumpWriterText(ds.Dump.Writer, ds.Dump.Format));
    AppendStatisticsLine(out, "Written at", DumpTimeText(ds.Dump.WrittenAt));
    AppendStatisticsLine(out, "Dump size", FormatSize(ds.Dump.Bytes));
  } else {
    AppendStatisticsLine(out, "Free space",
                         FormatSize(ds.FreeBytes) + " (" +
                             FormatPercent(ds.FreeBytes, ds.CapacityBytes) +
                             " of capacity is free)");
    // Used space is derived: a capacity of 500 GB with 120 GB free shows 380 GB.
    AppendStatisticsLine(out, "Used space", FormatSize(ds.CapacityBytes - ds.FreeBytes));
    AppendStatisticsLine(out, "Capacity", FormatSize(ds.CapacityBytes));
  }
  if (ShowsExcluded())
    AppendStatisticsLine(out, "Excluded",
                         FormatCount(ScanTotals.ExcludedEntries) + " " +
                             std::string(ExcludedEntriesText(ScanTotals.ExcludedEntries)));
  // The comparison's two lines come after any Excluded line, in the same order as the text
  // report's footer.
  if (const TComparison& c = ds.Compared; c.Active) {
    AppendStatisticsLine(
        out, "Compared with",
        ComparedWithText(c.Dump.File, c.Dump.Writer, c.Dump.Format, c.Dump.WrittenAt));
    AppendStatisticsLine(
        out, "Change",
        ChangeSummaryText(c.BytesChange, c.FilesChange, c.NewFolders, c.GoneFolders));
  }
  // The "Cluster size" line is always appended, so the last character here is a comma and becomes
  // the array's closing bracket.
  out.back() = ']';
  out += "},\n";
}

// What the page needs besides the folders: where the paths start, how figures are shown, the
// totals row and the statistics.
void AppendTreeFacts(std::string& out) {
  const auto& rs = RunSettings;
  const auto& st = ScanTotals;
  AppendStringField(out, "path", st.RootPath);
  // The separator travels as a one-character string.
  AppendStringField(out, "sep", std::string(1, platform::NativeSeparator));
  AppendStringField(out, "made", HtmlFacts.DateTime);
  AppendKey(out, "wasteAsPercent");
  out += rs.WasteAsPercent ? "true," : "false,";
  AppendKey(out, "totals");
  out += "{\"total\":";
  AppendJsonNumber(out, TotalOf(st.Root));
  out += ",\"waste\":";
  AppendJsonNumber(out, st.TotalWaste);
  out += ",\"files\":";
  AppendJsonNumber(out, st.TotalFiles);
  out += ",\"cluster\":";
  AppendJsonNumber(out, st.ClusterSize);
  out += "},\n";
  AppendKey(out, "unread");
  AppendJsonNumber(out, st.UnreadFolders);
  out += ",\n";
  // The statistics member ends with a comma and newline, so the folder arrays can follow it.
  if (rs.ShowStats) AppendStatistics(out);
}

void AppendFolders(std::string& out) {
  const auto& rs = RunSettings;
  // One walk serves every column, so each array has rows.size() entries.
  const std::vector<TPageRow> rows = ReportOrder(ScanTotals.Root);
  AppendColumn(out, "depth", rows, [](std::string& o, const TDirEntry&, int32_t depth) {
    AppendJsonNumber(o, depth);
  });
  AppendColumn(out, "name", rows, [](std::string& o, const TDirEntry& e, int32_t) {
    AppendJsonString(o, PageText(RealName(e)));
  });
  AppendNumberColumn(out, "total", rows, [](const TDirEntry& e) { return TotalOf(e); });
  AppendNumberColumn(out, "own", rows, [](const TDirEntry& e) { return e.Local; });
  if (rs.ShowFiles)
    AppendNumberColumn(out, "files", rows, [](const TDirEntry& e) { return e.Files; });
  if (rs.ShowWaste)
    AppendNumberColumn(out, "waste", rows, [](const TDirEntry& e) { return e.Waste; });
  if (DriveStats.Compared.Active) {
    AppendNumberColumn(out, "change", rows, [](const TDirEntry& e) { return e.Change; });
    // The explicit int64_t return type lets this lambda convert to AppendNumberColumn's function
    // pointer, whatever type FilesChange has.
    AppendNumberColumn(out, "filesChange", rows,
                       [](const TDirEntry& e) -> int64_t { return e.FilesChange; });
    AppendNumberColumn(out, "state", rows,
                       [](const TDirEntry& e) { return static_cast<int64_t>(e.State); });
  }
  AppendMarked(out, rows);
}

// The page's skeleton is split where the data blocks go.
constexpr std::string_view DataMarker = "<!--@PAGE_DATA@-->";

// Finds the marker afresh on each call and splits at its first occurrence. Subtracting one from
// sizeof drops the array's terminating NUL.
std::pair<std::string_view, std::string_view> PageHalves() {
  const std::string_view page(PageTemplate, sizeof PageTemplate - 1);
  const size_t at = page.find(DataMarker);
  return {page.substr(0, at), page.substr(at + DataMarker.size())};
}

}  // namespace

// Bytes 0x80 and above pass through unchanged, apart from the U+2028 and U+2029 sequences, so the
// text should already be UTF-8 (PageText makes it so).
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += Hex[c >> 4];
      out += Hex[c & 15];
    } else if (c == 0xE2 && text.substr(i + 1, 1) == "\x80" && i + 2 < text.size() &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older script parsers.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes; with the loop's ++i, the whole three-byte sequence E2 80
      // A8 or E2 80 A9 is consumed.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// 24 bytes hold any int64_t, which needs at most 19 digits and a sign. The exact range is open at
// both ends: 9007199254740991 is written bare, while 9007199254740992 (2^53) is written in quotes,
// and negatives are treated the same way.
void AppendJsonNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const bool exact = value < ExactInScript && value > -ExactInScript;
  if (!exact) out += '"';
  out.append(digits, result.ptr);
  if (!exact) out += '"';
}

void PageWriteOpening() {
  OutWrite(PageHalves().first);
  // The facts block closes with "]}" after the command array, so "command" must stay its last
  // member.
  std::string facts = "<script type=\"application/json\" id=\"vm-facts\">{";
  AppendStringField(facts, "program", ProductName);
  AppendStringField(facts, "version", ProductVersion);
  AppendStringField(facts, "thousands", RunSettings.ThousandSep);
  // The order the rows come in, which the page shows as the sort until another is chosen.
  std::string sort(SortMethodOf(RunSettings.SortMethod).Word);
  // Each character is shifted by 'a' - 'A', turning capitals into small letters: 'S' (0x53)
  // becomes 's' (0x73).
  for (char& c : sort) c = static_cast<char>(c - 'A' + 'a');
  AppendStringField(facts, "sort", sort);
  AppendKey(facts, "command");
  facts += '[';
  for (size_t i = 0; i < HtmlFacts.CommandLine.size(); ++i) {
    if (i > 0) facts += ',';
    // Each argument, starting with the program's path, goes through PageText like any name.
    AppendJsonString(facts, PageText(HtmlFacts.CommandLine[i]));
  }
  facts += "]}</script>\n";
  OutWrite(facts);
}

void PageWriteTree() {
  std::string out = "<script type=\"application/json\" class=\"vm-tree\">{";
  AppendTreeFacts(out);
  AppendFolders(out);
  out += "}</script>\n";
  // Whatever FlushIfFull has not yet sent goes out here, together with the closing tag, in one
  // last write.
  OutWrite(out);
}

void PageWriteClosing() {
  OutWrite(PageHalves().second);
}

}  // namespace volumar
