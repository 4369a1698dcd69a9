#include "report/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/text.h"
#include "settings/settings.h"

namespace volumar {

namespace {

constexpr size_t MaxResultLength = 20;

// Stands in for the thousands separator while the text is cut and grouped, so that a
// separator of several UTF-8 bytes counts as the one character it shows as.
constexpr char SeparatorMark = '\x01';

// The magnitude in fixed point with every digit printf gives at 18 significant digits
// (17 decimal places below 1): "1234.55999999999995", "0.04000000000000000".
std::string ExpandedDigits(double magnitude) {
  char buf[64];
  if (magnitude < 1.0) {
    std::snprintf(buf, sizeof buf, "%.17f", magnitude);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17e", magnitude);
  // d.ddddddddddddddddde+XX: move the point right by the exponent.
  std::string text(buf);
  const size_t ePos = text.find('e');
  const int exponent = std::atoi(text.c_str() + ePos + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  const size_t intLength = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= intLength) return digits + std::string(intLength - digits.size(), '0');
  return digits.substr(0, intLength) + "." + digits.substr(intLength);
}

// Keeps decimals places of a fixed-point digit text, a following digit of 5 or more
// rounding up: decimal half-up, so that 2.5 gives 3 whatever the binary value's parity.
std::string RoundHalfUp(const std::string& fixed, int32_t decimals) {
  const size_t point = fixed.find('.');
  std::string intPart = fixed.substr(0, point);
  std::string fracPart = point == std::string::npos ? "" : fixed.substr(point + 1);
  const size_t keep = static_cast<size_t>(decimals);
  const char next = fracPart.size() > keep ? fracPart[keep] : '0';
  fracPart.resize(keep, '0');
  std::string kept = intPart + fracPart;
  if (next >= '5') {
    size_t i = kept.size();
    while (i > 0) {
      --i;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
      if (i == 0) kept.insert(kept.begin(), '1');
    }
  }
  if (keep == 0) return kept;
  return kept.substr(0, kept.size() - keep) + "." + kept.substr(kept.size() - keep);
}

void CutTo(std::string& text, size_t length) {
  if (text.size() > length) text.resize(length);
}

// Whole numbers below 2^53 are exact in a double, and printf's digits of them are the
// number's own digits followed by zeros, so rounding to no decimals leaves them as they are.
bool IsPlainWhole(double magnitude) {
  return magnitude < 9007199254740992.0 && magnitude == std::floor(magnitude);
}

std::string WholeDigits(uint64_t whole) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, whole);
  return std::string(digits, result.ptr);
}

// The digits of a number grouped with the thousands separator, with its sign, cut as the
// number texts are.
std::string GroupAndSign(std::string text, int32_t decimals, bool negative) {
  CutTo(text, MaxResultLength);

  const std::string& separator = RunSettings.ThousandSep;
  if (!separator.empty()) {
    // Positions counted from 1, as the first to insert before: L - 2 - 2 * decimals.
    for (long pos = static_cast<long>(text.size()) - 2 - 2L * decimals; pos > 1; pos -= 3) {
      text.insert(static_cast<size_t>(pos - 1), 1, SeparatorMark);
      CutTo(text, MaxResultLength);
    }
  }
  if (negative) {
    text.insert(text.begin(), '-');
    CutTo(text, MaxResultLength);
  }

  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == SeparatorMark)
      out += separator;
    else
      out += c;
  }
  return out;
}

// A byte count in units of 2^shift bytes, rounded half up to decimals (0 or 1) places, as
// FormatNumber gives bytes / 2^shift: the quotient is exact in a double and its printf digits
// stand too far from any rounding step to round differently, so whole-number arithmetic
// gives the same digits without printf.
std::string UnitDigits(int64_t bytes, int shift, int32_t decimals) {
  const uint64_t scaled = static_cast<uint64_t>(bytes) * (decimals == 1 ? 10u : 1u);
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t rounded = (scaled >> shift) + ((scaled & ((half << 1) - 1)) >= half ? 1 : 0);
  if (decimals == 0) return WholeDigits(rounded);
  std::string text = WholeDigits(rounded / 10);
  text += '.';
  text += static_cast<char>('0' + rounded % 10);
  return text;
}

}  // namespace

std::string FormatNumber(int32_t decimals, double value) {
  if (decimals < 0) decimals = 0;
  const double magnitude = std::fabs(value);
  std::string text;
  if (decimals == 0 && IsPlainWhole(magnitude)) {
    text = WholeDigits(static_cast<uint64_t>(magnitude));
  } else if (std::isfinite(magnitude)) {
    text = RoundHalfUp(ExpandedDigits(magnitude), decimals);
  } else {
    text = std::isnan(magnitude) ? "nan" : "inf";
  }
  return GroupAndSign(std::move(text), decimals, value < 0);
}

std::string FormatCount(int64_t count) {
  return FormatNumber(0, static_cast<double>(count));
}

std::string FormatSize(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  std::string text;
  if (bytes < 1024) {
    text = FormatNumber(0, static_cast<double>(bytes)) + " bytes";
  } else if (bytes < 1048576) {
    text = GroupAndSign(UnitDigits(bytes, 10, 0), 0, false) + " KB";
  } else if (bytes < 1073741824) {
    text = GroupAndSign(UnitDigits(bytes, 20, 1), 1, false) + " MB";
  } else if (bytes < (int64_t{1} << 53)) {
    text = GroupAndSign(UnitDigits(bytes, 30, 1), 1, false) + " GB";
  } else {
    text = FormatNumber(1, static_cast<double>(bytes) / 1073741824.0) + " GB";
  }
  return std::string(FirstColumns(text, MaxResultLength));
}

std::string FormatPercent(int64_t part, int64_t total) {
  if (total == 0) return "0%";
  // nearbyint under the default rounding mode sends exact halves to the even neighbour.
  const double whole =
      std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(total));
  if (whole >= 100.0) return "100%";
  if (whole <= -100.0) return "-99%";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d%%", static_cast<int>(whole));
  return buf;
}

std::string FormatPlain(int64_t value) {
  return std::to_string(value);
}

std::string StatisticsVolume(std::string_view path, std::string_view volumeRoot) {
  if (!volumeRoot.empty() && volumeRoot.front() == '/') {
    if (volumeRoot.size() > 1 && volumeRoot.back() == '/') volumeRoot.remove_suffix(1);
    return std::string(volumeRoot);
  }
  if (path.empty()) return "Drive ";
  return "Drive " + std::string(1, platform::AsciiUpper(path[0]));
}

std::string DumpHeadingText(std::string_view file) {
  if (file == "-") return "Statistics for the dump read from standard input:";
  return "Statistics for the dump " + std::string(file) + ":";
}

std::string DumpWriterText(std::string_view writer, std::string_view format) {
  return (writer.empty() ? std::string("a program it does not name") : std::string(writer)) +
         ", format " + std::string(format);
}

std::string DumpTimeText(std::string_view writtenAt) {
  return writtenAt.empty() ? std::string("not given in the dump") : std::string(writtenAt);
}

std::string MergedHeadingText(size_t count, std::string_view root) {
  return "Statistics for the " + std::to_string(count) + " dumps of " + std::string(root) + ":";
}

std::string DumpPartText(const TDumpOrigin& part) {
  std::string text = part.File == "-" ? std::string("standard input") : part.File;
  if (!part.Host.empty()) text += " (" + part.Host + ")";
  text += ": " + DumpWriterText(part.Writer, part.Format);
  if (!part.WrittenAt.empty()) text += ", written at " + part.WrittenAt;
  text += ", cluster size " + FormatSize(part.ClusterSize) + ", " + FormatSize(part.Bytes);
  return text;
}

std::string_view ExcludedEntriesText(int64_t count) {
  return count == 1 ? "file or folder left out" : "files and folders left out";
}

namespace {

// The magnitude of a change: the most negative value has none that fits.
int64_t Magnitude(int64_t value) {
  return value == INT64_MIN ? INT64_MAX : (value < 0 ? -value : value);
}

}  // namespace

std::string FormatChange(int64_t bytes) {
  if (bytes == 0) return "";
  return (bytes > 0 ? "+" : "-") + FormatSize(Magnitude(bytes));
}

std::string FormatSignedCount(int64_t count) {
  if (count == 0) return "0";
  return (count > 0 ? "+" : "-") + FormatCount(Magnitude(count));
}

std::string ComparedWithText(std::string_view file, std::string_view writer,
                             std::string_view format, std::string_view writtenAt) {
  const std::string name = file == "-" ? std::string("standard input") : std::string(file);
  return name + " (written by " + DumpWriterText(writer, format) + ", at " +
         DumpTimeText(writtenAt) + ")";
}

std::string ChangeSummaryText(int64_t bytes, int64_t files, int64_t newFolders,
                              int64_t goneFolders) {
  return FormatSignedCount(bytes) + (Magnitude(bytes) == 1 ? " byte in " : " bytes in ") +
         FormatSignedCount(files) + (Magnitude(files) == 1 ? " file; " : " files; ") +
         FormatCount(newFolders) + (newFolders == 1 ? " folder new, " : " folders new, ") +
         FormatCount(goneFolders) + " gone";
}

}  // namespace volumar
