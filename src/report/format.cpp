// Placeholder until number formatting lands.
#include "report/format.h"

namespace volumar {
std::string FormatNumber(int32_t, double value) { return std::to_string(value); }
std::string FormatCount(double value) { return FormatNumber(0, value); }
std::string FormatSize(int64_t bytes) { return std::to_string(bytes); }
std::string FormatPercent(int64_t, int64_t) { return "0%"; }
std::string FormatPlain(int64_t value) { return std::to_string(value); }
}  // namespace volumar
