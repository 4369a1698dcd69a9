// The figures of the scan's progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace volumar {

// "Reading 1,234 folders, 56,789 files, 1.2 GB, 0:05 - [Ctrl+C] to cancel": the counts and the
// bytes as the reports write them, the time as minutes:seconds (hours:minutes:seconds from an
// hour on).
std::string ProgressText(int64_t folders, int64_t files, int64_t bytes,
                         std::chrono::seconds elapsed);

// The line's figures for the scan under way, from the scan totals.
std::string ScanProgressFigures(std::chrono::seconds elapsed);

}  // namespace volumar
