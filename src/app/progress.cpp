/*
 * Builds the scan's progress line by joining the folder and file counts, the byte total and the
 * elapsed time, with the scan totals read at each call.
 */
#include "app/progress.h"

#include <cstdio>

#include "report/format.h"
#include "scan/scanner.h"

namespace volumar {

namespace {

std::string Counted(int64_t count, const char* one, const char* many) {
  // Only a count of exactly 1 takes the singular, so 0 reads "0 files".
  return FormatCount(count) + " " + (count == 1 ? one : many);
}

std::string ElapsedText(std::chrono::seconds elapsed) {
  // A negative duration shows as 0:00.
  const int64_t total = elapsed.count() < 0 ? 0 : elapsed.count();
  const int64_t hours = total / 3600;
  // For 3725 seconds: hours 1, minutes 62 % 60 = 2, seconds 5, giving "1:02:05"; 125 seconds gives
  // "2:05".
  const int64_t minutes = total / 60 % 60;
  const int64_t seconds = total % 60;
  char buf[48];
  if (hours > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds));
  }
  return buf;
}

}  // namespace

std::string ProgressText(int64_t folders, int64_t files, int64_t bytes,
                         std::chrono::seconds elapsed) {
  return "Reading " + Counted(folders, "folder", "folders") + ", " +
         Counted(files, "file", "files") + ", " + FormatSize(bytes) + ", " + ElapsedText(elapsed) +
         " - [Ctrl+C] to cancel";
}

std::string ScanProgressFigures(std::chrono::seconds elapsed) {
  const auto& st = ScanTotals;
  return ProgressText(st.FoldersRead, st.TotalFiles, st.BytesRead, elapsed);
}

}  // namespace volumar
