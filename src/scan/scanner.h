// The folder scanner: root path expansion, the walk of a folder tree, the long-path listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_text.h"
#include "scan/largest_files.h"
#include "scan/tree.h"

namespace volumar {

struct TScanTotals {
  TDirEntry Root;
  int64_t TotalWaste = 0;
  int64_t TotalFiles = 0;
  // The folders read so far and the bytes of their own files and entries, for the progress line.
  int64_t FoldersRead = 0;
  int64_t BytesRead = 0;
  // Depth of the folder being read (the root 1); wide enough for the deepest path.
  uint32_t Level = 0;
  int64_t EntryCount = 0;
  int32_t ClusterSize = 1;
  std::string CurrentPath;
  std::string RootPath;
  uint8_t SpinnerIndex = 0;
  // Folders below the root that could not be read: left out of the report.
  int64_t UnreadFolders = 0;
  // Entries listed but not examined (a dump's file marked read_error): named, left out.
  int64_t UnreadItems = 0;
  // The scan's path rule (PassesPathLimit): a subfolder whose path would pass it is skipped and
  // counted among the unread. None (0) where the system measures every path.
  size_t PathLimit = platform::MeasuresLongPaths ? 0 : platform::MaxPathLength;
  // Files and folders that -exclude and -exclude-caches left out.
  int64_t ExcludedEntries = 0;
  // -files=N: the tree's largest files, largest first.
  std::vector<TLargeFile> LargestFiles;
};

extern TScanTotals ScanTotals;

// Back to the start values, freeing any tree left under Root (tests).
void ResetScanTotals();

// The folder text as the user gave it, made a full path (the style's rules; currentDirOfDrive
// gives the current directory of a drive letter, 0 for the process's own). Empty when the
// text is relative and currentDirOfDrive gives no name.
std::string ExpandRootPath(std::string_view text, platform::TPathStyle style,
                           const std::function<std::string(char)>& currentDirOfDrive);
// The same with the native style and the file system's current directories.
std::string ExpandRootPath(std::string_view text);

// True when a folder path with its separator is the top of a drive (C:\ or /), which gets
// no directory-entry allowance.
bool IsDriveTop(std::string_view pathWithSeparator,
                platform::TPathStyle style = platform::NativePathStyle);
// As IsDriveTop, by the path's own form whichever system runs: "/" and "C:\" (whatever
// separators follow) are both tops of a drive, and "/q" neither, so that a dump's root counts
// alike on both.
bool IsDriveTopOfEitherForm(std::string_view pathWithSeparator);

// Where the tree a scan makes joins a larger one (several dumps made one tree): the depth rule
// counts the levels above its root, and with KeepTop the root's subfolders are not folded into
// it by the size rule (the caller applies it once it has put roots together).
struct TGraftPoint {
  uint32_t Levels = 0;
  bool KeepTop = false;
};

// Scans the folder in ScanTotals.CurrentPath into node; false, with the reason on the error
// handle, when it could not be read. A folder below it that could not be read is reported
// there too, left out of the tree and counted in UnreadFolders.
// RunSettings.Threads reads the folders (0: DefaultScanThreads()); 1 is the walk of this
// thread alone. Every number of threads gives the same tree, messages and observer calls.
bool ScanFolder(TDirEntry& node, const TGraftPoint& graft = {});
// How a scan shapes the tree it builds: the depth and size limits, the order of siblings, the
// largest files kept. RunTreeShape is the run's own (the options'); a scan that is only one side of a comparison
// builds the whole tree.
struct TTreeShape {
  uint8_t MaxDepth = 255;
  int64_t MinFolderSize = 0;
  TSortMethod Sort = smName;
  int32_t LargestFiles = 0;
};
TTreeShape RunTreeShape();
bool ScanFolderShaped(TDirEntry& node, const TTreeShape& shape, const TGraftPoint& graft = {});
// The readers of a scan when the user names no number: enough folders in flight to hide a
// disk's wait, and few enough that they seldom wait on each other, whatever the cores.
int32_t DefaultScanThreads();
int64_t RoundToCluster(int64_t& waste, int64_t bytes);
// Whether -longest lists a folder whose path with its separator is pathLength long (as
// platform::PathLength counts it): on Windows a folder the scan skips, on POSIX one whose path
// no system call can name.
bool IsLongPath(size_t pathLength);
// The "-longest" mode: hands found each folder at or below path whose path is long (IsLongPath),
// with its separator; the caller decides how a name is shown. False, with the reason on the
// error handle, when path could not be read; a folder below it that could not be read is
// reported there too and counted in UnreadFolders, as a scan does.
using TLongPathFound = void (*)(std::string_view path);
bool ListLongPaths(std::string path, TLongPathFound found);

}  // namespace volumar
