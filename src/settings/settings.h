// The run settings: one process-wide record with fixed defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_text.h"

namespace volumar {

// Five tree characters: [0] corner before the last child, [1] tee before a child with later
// siblings, [2] horizontal line, [3] blank, [4] vertical line. Each is one character, which on
// POSIX may take several UTF-8 bytes.
struct TTreeChars {
  std::array<std::string_view, 5> Ch;
  bool operator==(const TTreeChars& other) const { return Ch == other.Ch; }
};

inline constexpr TTreeChars GraphicTreeChars{
    {platform::GraphicTreeCharsText[0], platform::GraphicTreeCharsText[1],
     platform::GraphicTreeCharsText[2], platform::GraphicTreeCharsText[3],
     platform::GraphicTreeCharsText[4]}};
inline constexpr TTreeChars PlainTreeChars{{"+", "|", "-", " ", "|"}};

// rfPage: one self-contained HTML document to look at, with a browsable tree and a treemap.
enum TReportFormat : uint8_t { rfText = 0, rfTab = 1, rfComma = 2, rfHtml = 3, rfPage = 4 };

// The orders a folder's subfolders are listed in; the tree keeps what each one means.
enum TSortMethod : uint8_t { smNone, smName, smLocal, smTotal, smWaste, smFiles, smChange };

struct TRunSettings {
  uint8_t MaxDepth = 255;
  int64_t MinFolderSize = 0;
  int32_t ClusterOverride = 0;
  TReportFormat ReportFormat = rfText;
  TTreeChars TreeChars = GraphicTreeChars;
  bool ShowWaste = true;
  bool WasteAsPercent = true;
  bool ShowFiles = true;
  bool ShowSubs = true;
  bool ShowTotals = true;
  // The Change column of a comparison (-compare=); the viewer's C key switches it.
  bool ShowChange = true;
  bool DirMode = false;
  bool ShowStats = true;
  bool ShowHeader = true;
  bool LongestMode = false;
  bool IncludeOffline = true;
  TSortMethod SortMethod = smName;
  // The folders given, in order, each measured in turn; none given, RootFolder alone.
  std::vector<std::string> RootFolders;
  // Threads that read folders during a scan; 0 for the default, 1 for a one-thread walk.
  int32_t Threads = 0;
  // The folder of the run under way.
  std::string RootFolder = ".";
  // Where the scan is written as a JSON dump while it runs; "-" puts it on standard output in
  // place of the report; empty for no dump.
  std::string ExportFile;
  // -import=FILE, given once or more, and the lines of -import-from=FILE: the dumps the tree is
  // read from in place of a scan ("-": standard input). Several make one tree.
  std::vector<std::string> ImportFiles;
  // -name=TEXT: the top row of dumps of several machines; empty for "Dumps".
  std::string MergeName;
  // -shard=K/N: only the K-th of N shards of the tree is measured (the top folders dealt by
  // their names, the root's own files with the first); 0 and 0 for the whole tree.
  uint32_t Shard = 0;
  uint32_t ShardCount = 0;
  // -compare=FILE: the earlier dump the tree is compared with ("-": standard input); empty for
  // no comparison.
  std::string CompareFile;
  // -changed=SIZE: only the folders whose total changed by at least this many bytes either way
  // are rows (with their parents); 0 for every folder.
  int64_t MinChange = 0;
  // -exclude=PATTERN and the lines of -exclude-from=FILE, from every source in order: the
  // entries left out of the figures.
  std::vector<std::string> Excludes;
  // -exclude-caches: folders tagged as caches (CACHEDIR.TAG) are left out.
  bool ExcludeCaches = false;
  // -mounts: the folders other volumes (and bind mounts) are mounted on are entered, each
  // volume's files rounded to its own cluster size; kernel file systems never are.
  bool EnterMounts = false;
  // -files=N: the N largest files are listed after the report; 0 for none.
  int32_t LargestFiles = 0;
  std::string DefaultParamsText;
  // One character, inserted whole: a locale may use a multi-byte UTF-8 separator.
  std::string ThousandSep = ",";
  // -utf8: a report redirected to a file or a pipe is written in UTF-8 rather than (Windows)
  // the ANSI code page.
  bool Utf8Output = false;

  bool operator==(const TRunSettings&) const = default;
};

extern TRunSettings RunSettings;

// Back to the defaults (tests).
void ResetRunSettings();

}  // namespace volumar
