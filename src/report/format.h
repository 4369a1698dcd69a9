// Number texts of the reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/drive.h"

namespace volumar {

// Decimal half-up rounding of the magnitude, grouped with RunSettings.ThousandSep.
std::string FormatNumber(int32_t decimals, double value);
// A count of files or folders, grouped.
std::string FormatCount(int64_t count);
// Bytes scaled to bytes, KB, MB or GB.
std::string FormatSize(int64_t bytes);
// part of total as a whole percentage, halves to even: "0%", "  7%", "100%".
std::string FormatPercent(int64_t part, int64_t total);
std::string FormatPlain(int64_t value);

// The volume the statistics heading names, from the path measured and the root its volume was
// found at: Windows "Drive " and the first character of the path, upper-cased (letters a to z
// only); POSIX, whose roots begin with '/', the mount point holding the path ("/dev/shm").
std::string StatisticsVolume(std::string_view path, std::string_view volumeRoot);

// What the statistics' count of excluded entries counts: "files and folders" (or the singular).
std::string_view ExcludedEntriesText(int64_t count);

// The statistics of an import name the dump: its file ("standard input" for "-"), who wrote
// it and when. Each text as it is shown, before the escaping of its output.
std::string DumpHeadingText(std::string_view file);
std::string DumpWriterText(std::string_view writer, std::string_view format);
std::string DumpTimeText(std::string_view writtenAt);
// "Statistics for the 4 dumps of /srv:", the heading of several dumps made one tree.
std::string MergedHeadingText(size_t count, std::string_view root);
// One dump of several, on one line: "s1.json (web1): volumar 5.0, format 1.2, written at ...,
// cluster size 4 KB, 1.2 MB".
std::string DumpPartText(const TDumpOrigin& part);

// A change of bytes as the Change column shows it: "+1.2 GB", "-340 KB", empty for none.
std::string FormatChange(int64_t bytes);
// A signed count: "+3", "-1,024", "0".
std::string FormatSignedCount(int64_t count);
// The statistics of a comparison: "Compared with: <dump> (written by …, at …)" without its
// label, and "+N bytes in M files; K folders new, L gone". Texts as shown, before escaping.
std::string ComparedWithText(std::string_view file, std::string_view writer,
                             std::string_view format, std::string_view writtenAt);
std::string ChangeSummaryText(int64_t bytes, int64_t files, int64_t newFolders,
                              int64_t goneFolders);

}  // namespace volumar
