#include "app/options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "app/errortrap.h"
#include "app/launch.h"
#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
#include "dump/dump_format.h"
#include "platform/platform_text.h"
#include "platform/system_info.h"
#include "scan/exclude.h"
#include "scan/largest_files.h"
#include "scan/tree.h"
#include "settings/settings.h"

namespace volumar {

namespace {

// The longest sort word and size text an option carries; the rest of a longer word is ignored.
constexpr size_t OptionValueLimit = 255;

bool Starts(std::string_view u, std::string_view prefix) {
  return u.substr(0, prefix.size()) == prefix;
}

// "-NAME=value", or "-NAME:value": an equals sign cannot be put in the VOLUMAR variable with
// the SET command, so every option that takes a value takes a colon as well.
bool TakesValue(std::string_view u, std::string_view name) {
  return u.size() > name.size() && Starts(u, name) &&
         (u[name.size()] == '=' || u[name.size()] == ':');
}

std::string_view ValueAfter(std::string_view u, size_t prefixLength) {
  return FirstColumns(u.substr(prefixLength), OptionValueLimit);
}

// -export= and -import=: a file name, or - for the standard stream.
void ApplyDumpFile(std::string& setting, std::string_view file, std::string_view missingText) {
  if (file.empty()) {
    ErrWriteMessage(missingText);
    ExitProgram(esIncomplete);
  }
  setting = std::string(file);
}
void ApplyExportFile(std::string_view file) {
  ApplyDumpFile(RunSettings.ExportFile, file,
                "-export= needs the dump's file name (or - for standard output).");
}

void ApplySortWord(std::string_view sortWord) {
  for (const TSortMethodInfo& m : SortMethods) {
    if (sortWord == m.Word) {
      RunSettings.SortMethod = m.Method;
      return;
    }
  }
  WriteNotice("Invalid sorting method specified - " + ShowableText(sortWord));
  WriteNotice("(Valid methods are: name,local,total,waste,files,none)");
}

// "-threads=N": 1 to 1024 readers. Anything else keeps the number set before, with a notice.
void ApplyThreadCount(std::string_view text) {
  int32_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
  if (ec == std::errc() && end == text.data() + text.size() && number >= 1 && number <= 1024) {
    RunSettings.Threads = number;
    return;
  }
  const int32_t kept = RunSettings.Threads;
  WriteNotice("Invalid number of threads specified - " + ShowableText(text) + " - using " +
              (kept == 0 ? std::string("the default") : std::to_string(kept)) +
              " instead (valid numbers are 1 to 1024)");
}

// True when word names a launch option, which it then carries out.
bool ApplyLaunchWord(std::string_view word) {
  static constexpr struct {
    std::string_view Word;
    TLaunchKind Kind;
  } launches[] = {{"-SUPPORT", lkSupport}, {"-CONFIG", lkConfig}, {"-MANUAL", lkManual},
                  {"-HELP", lkManual},     {"-ORDER", lkOrder},   {"-PURCHASE", lkPurchase},
                  {"-VOLUMAR", lkProduct}, {"-VANTRIL", lkVendor}};
  for (const auto& l : launches) {
    if (word == l.Word) {
      LaunchOption(l.Kind);
      return true;
    }
  }
  return false;
}

// Each value that is not used as written says what is used in its place.
void ApplyClusterSize(std::string_view sizeText) {
  const TSizeText size = ReadSize(sizeText);
  int64_t v = size.Bytes;
  if (v > 65536) {
    WriteNotice("Invalid cluster size > 64K - using 64K instead.");
    v = 65536;
  } else if (v == 0 && !sizeText.empty()) {
    // 0 stands for the drive's own, as when no -cl= is given; an empty value puts that back.
    WriteNotice("Invalid cluster size " + ShowableText(sizeText) +
                " - using the drive's cluster size instead.");
  } else if (!size.AsGiven && !sizeText.empty()) {
    WriteNotice("Invalid cluster size " + ShowableText(sizeText) + " - using " +
                std::to_string(v) + " instead.");
  }
  RunSettings.ClusterOverride = static_cast<int32_t>(v);
}

// Where a listing cannot tell a mounted volume from a link to a folder (Windows), the scan stays
// on the folder's volume and says so: the option may come from DefaultParams shared by systems.
void ApplyMounts() {
  if (platform::EntersMounts)
    RunSettings.EnterMounts = true;
  else
    WriteNotice("-mounts is not available on Windows: volume mount points are passed over, as junctions are.");
}

// -size= and -changed=: a size, said when it is not used as written.
void ApplyMinimumSize(std::string_view sizeText, int64_t& setting) {
  const TSizeText size = ReadSize(sizeText);
  // An empty value puts back the default, no smallest size.
  if (!size.AsGiven && !sizeText.empty())
    WriteNotice("Invalid size " + ShowableText(sizeText) + " - using " +
                std::to_string(size.Bytes) + " instead.");
  setting = size.Bytes;
}

// The file name keeps its case: only the option word is read without it.
void ApplyImportFile(std::string_view file) {
  std::string name;
  ApplyDumpFile(name, file, "-import= needs the dump's file name (or - for standard input).");
  RunSettings.ImportFiles.push_back(std::move(name));
}

// Bad input among the options ends the run before anything is measured: a scan without the
// excludes or the list asked for would look like the one asked for.
[[noreturn]] void RefuseOption(std::string_view message) {
  ErrWriteMessage(message);
  ExitProgram(esIncomplete);
}

// Adds pattern to the run's excludes once it is known to be one.
void AddExclude(std::string_view pattern, std::string_view where = {}) {
  TExcludes check;
  std::string problem;
  if (!check.Add(pattern, &problem)) RefuseOption(ShowableText(problem) + std::string(where));
  RunSettings.Excludes.emplace_back(pattern);
}

void ApplyExclude(std::string_view pattern) {
  if (pattern.empty()) RefuseOption("-exclude= needs a pattern of the names to leave out.");
  AddExclude(pattern);
}

// The lines of a file given with an option, each as it stands but for its line end, with their
// numbers; empty lines, lines of blanks and lines beginning with # are passed over. A file that
// cannot be read refuses the option with what reading it is for.
template <typename TTake>
void ReadOptionLines(const std::string& name, std::string_view what, TTake take) {
  const auto unreadable = [&](int err) {
    RefuseOption(std::string(what) + " could not be read: " + ShowableText(name) + " (" +
                 ShowableText(std::strerror(err)) + ")");
  };
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) unreadable(errno);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) unreadable(err != 0 ? err : EIO);
  size_t lineNumber = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#')) continue;
    take(line, lineNumber);
  }
}

// -exclude-from=FILE: one pattern a line as it stands, but for its line end; empty lines, lines
// of blanks and lines beginning with # are passed over.
void ApplyExcludeFile(std::string_view file) {
  if (file.empty()) RefuseOption("-exclude-from= needs the name of a file of patterns.");
  const std::string name(file);
  ReadOptionLines(name, "Exclude file", [&](std::string_view line, size_t lineNumber) {
    AddExclude(line, " (" + ShowableText(name) + ", line " + std::to_string(lineNumber) + ")");
  });
}

// -import-from=FILE: one dump's file name a line, as -import= gives them.
// A list that names no dump is refused: the run would measure the current folder in place of
// the dumps asked for.
void ApplyImportList(std::string_view file) {
  if (file.empty()) RefuseOption("-import-from= needs the name of a file listing dumps.");
  const std::string name(file);
  size_t listed = 0;
  ReadOptionLines(name, "Dump list", [&listed](std::string_view line, size_t) {
    RunSettings.ImportFiles.emplace_back(line);
    ++listed;
  });
  if (listed == 0) RefuseOption("Dump list " + ShowableText(name) + " names no dump.");
}

// -shard=K/N: K from 1 to N.
void ApplyShard(std::string_view text) {
  uint32_t k = 0;
  uint32_t n = 0;
  if (!ParseShardText(text, k, n))
    RefuseOption("Invalid shard specified - " + ShowableText(text) +
                 " (give K/N, K from 1 to N, N from 1 to " + std::to_string(MaxShards) + ")");
  RunSettings.Shard = k;
  RunSettings.ShardCount = n;
}

// -files=N: 1 to MaxLargestFiles.
void ApplyFileCount(std::string_view text) {
  int32_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
  if (ec == std::errc() && end == text.data() + text.size() && number >= 1 &&
      number <= MaxLargestFiles) {
    RunSettings.LargestFiles = number;
    return;
  }
  RefuseOption(text.empty() ? "-files= needs the number of files to list (1 to 100,000)."
                            : "Invalid number of files specified - " + ShowableText(text) +
                                  " (valid numbers are 1 to 100,000)");
}

// A real number in the one form sizes are written in: an optional sign, digits, an optional
// point and fraction, an optional exponent. Nothing else ("INF", hex, blanks) is a number.
bool ParseReal(std::string_view t, double& value) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  std::string_view intDigits = t.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < t.size() && t[i] == '.') {
    const size_t fracStart = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    fracDigits = t.substr(fracStart, i - fracStart);
  }
  if (intDigits.empty() && fracDigits.empty()) return false;
  int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
    const size_t expStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      // Saturates: an exponent this large already puts the number far out of every range.
      if (exponent < 1000000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (i == expStart) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != t.size()) return false;

  std::string_view number = t.substr(intStart);
  double magnitude = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the decimal position of the first non-zero digit
    // tells which.
    int64_t position = 0;
    size_t nz = intDigits.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      position = static_cast<int64_t>(intDigits.size() - nz - 1);
    } else {
      nz = fracDigits.find_first_not_of('0');
      position = nz == std::string_view::npos ? -1 : -static_cast<int64_t>(nz) - 1;
    }
    magnitude = position + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != number.data() + number.size()) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// A whole number of bytes from a real: rounded half to even, never negative, at most the
// largest signed 64-bit value.
int64_t WholeBytes(double value) {
  double r = std::fabs(std::nearbyint(value));
  if (!(r < 9223372036854775808.0)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(r);
}

}  // namespace

void ReadDefaultParams() {
  RunSettings.DefaultParamsText = platform::ReadDefaultParamsText();
}

void LoadOptions(const std::vector<std::string>& arguments) {
  // The folders of a later source replace those of an earlier one: a folder on the command
  // line is measured in place of the default parameters' folder, not as well.
  auto& folders = RunSettings.RootFolders;
  std::vector<std::string> earlier;
  const auto beginSource = [&] { earlier = std::exchange(folders, {}); };
  const auto endSource = [&] {
    if (folders.empty()) folders = std::move(earlier);
  };
  ApplyOptionString(RunSettings.DefaultParamsText);
  std::string env = platform::OptionEnvironmentText();
  if (!env.empty()) {
    beginSource();
    ApplyOptionString(env);
    endSource();
  }
  beginSource();
  // An empty argument ("$unset" in a script) names nothing: read as a folder it would be
  // the current one, measured in place of what the script meant.
  for (const auto& argument : arguments)
    if (!argument.empty()) ApplyOption(argument);
  endSource();
}

void ApplyOptionString(std::string_view text) {
  std::string word;
  bool inQuote = false;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == 8 || b == 32 || b == 255) {
      if (inQuote) {
        word += c;
      } else if (!word.empty()) {
        ApplyOption(word);
        word.clear();
      }
    } else if (c == '"') {
      inQuote = !inQuote;
    } else {
      word += c;
    }
  }
  if (!word.empty()) ApplyOption(word);
}

void ApplyOption(std::string_view word) {
  auto& rs = RunSettings;
  const std::string u = UpperText(word);
  if (u == "-C+") {
    rs.TreeChars = GraphicTreeChars;
  } else if (u == "-C-") {
    rs.TreeChars = PlainTreeChars;
  } else if (TakesValue(u, "-SORT")) {
    ApplySortWord(ValueAfter(u, 6));
  } else if (TakesValue(u, "-THREADS")) {
    ApplyThreadCount(ValueAfter(u, 9));
  } else if (u == "-P") {
    ConsoleState.PagingEnabled = false;
  } else if (TakesValue(u, "-SIZE")) {
    ApplyMinimumSize(ValueAfter(u, 6), rs.MinFolderSize);
  } else if (TakesValue(u, "-CL")) {
    ApplyClusterSize(ValueAfter(u, 4));
  } else if (u == "-TAB") {
    rs.ReportFormat = rfTab;
  } else if (u == "-COMMA") {
    rs.ReportFormat = rfComma;
  } else if (u == "-HTML") {
    rs.ReportFormat = rfHtml;
  } else if (u == "-PAGE") {
    rs.ReportFormat = rfPage;
  } else if (u == "-LONGEST") {
    rs.LongestMode = true;
  } else if (u == "-NOWASTE") {
    rs.ShowWaste = false;
  } else if (u == "-NOFILES") {
    rs.ShowFiles = false;
  } else if (u == "-NOSUBS") {
    rs.ShowSubs = false;
  } else if (u == "-NOTOTALS") {
    rs.ShowTotals = false;
  } else if (u == "-NOOFFLINE") {
    rs.IncludeOffline = false;
  } else if (Starts(u, "-NOSTATS")) {
    rs.ShowStats = false;
  } else if (Starts(u, "-NOHEADER")) {
    rs.ShowHeader = false;
  } else if (u == "-ASPER") {
    rs.WasteAsPercent = true;
  } else if (u == "-ASVAL") {
    rs.WasteAsPercent = false;
  } else if (u == "-W") {
    ShowWelcome();
    ExitProgram(0);
  } else if (TakesValue(u, "-EXPORT")) {
    ApplyExportFile(word.substr(8));
  } else if (TakesValue(u, "-IMPORT")) {
    ApplyImportFile(word.substr(8));
  } else if (TakesValue(u, "-IMPORT-FROM")) {
    ApplyImportList(word.substr(13));
  } else if (TakesValue(u, "-NAME")) {
    rs.MergeName = std::string(word.substr(6));
  } else if (TakesValue(u, "-SHARD")) {
    ApplyShard(ValueAfter(u, 7));
  } else if (TakesValue(u, "-COMPARE")) {
    ApplyDumpFile(rs.CompareFile, word.substr(9),
                  "-compare= needs the earlier dump's file name (or - for standard input).");
  } else if (TakesValue(u, "-CHANGED")) {
    ApplyMinimumSize(ValueAfter(u, 9), rs.MinChange);
  } else if (u == "-UTF8") {
    rs.Utf8Output = true;
  } else if (TakesValue(u, "-EXCLUDE")) {
    ApplyExclude(word.substr(9));
  } else if (TakesValue(u, "-EXCLUDE-FROM")) {
    ApplyExcludeFile(word.substr(14));
  } else if (u == "-EXCLUDE-CACHES") {
    rs.ExcludeCaches = true;
  } else if (u == "-MOUNTS") {
    ApplyMounts();
  } else if (TakesValue(u, "-FILES")) {
    ApplyFileCount(ValueAfter(u, 7));
  } else if (u == "-DIR") {
    rs.DirMode = true;
    rs.ShowWaste = false;
  } else if (u == "--HELP" || u == "-H") {
    ShowHelp();
    ExitProgram(0);
  } else if (u == "--VERSION") {
    WriteLine(std::string(ProductName) + " " + std::string(ProductVersion));
    ExitProgram(0);
  } else if (!ApplyLaunchWord(u) && !ParseDepth(u)) {
    rs.RootFolders.emplace_back(word);
  }
}

TSizeText ReadSize(std::string_view upperText) {
  static constexpr std::string_view Suffixes = "KMG";
  static constexpr int64_t Multipliers[] = {1024, 1048576, 1073741824};
  if (upperText.empty()) return {0, false};
  const size_t suffix = Suffixes.find(upperText.back());
  const std::string_view number =
      suffix != std::string_view::npos ? upperText.substr(0, upperText.size() - 1) : upperText;
  double value = 0;
  if (!ParseReal(number, value)) return {0, false};
  // Rounded before the multiplier, so "2.5K" is 2 kilobytes.
  const int64_t units = WholeBytes(value);
  // A negative size counts as its size, and a fraction as the nearest whole number of units:
  // neither is the size as written.
  const bool asGiven = value >= 0 && static_cast<double>(units) == value;
  if (suffix == std::string_view::npos) return {units, asGiven};
  if (units > std::numeric_limits<int64_t>::max() / Multipliers[suffix])
    return {std::numeric_limits<int64_t>::max(), false};
  return {units * Multipliers[suffix], asGiven};
}

int64_t ParseSize(std::string_view upperText) {
  return ReadSize(upperText).Bytes;
}

bool ParseDepth(std::string_view upperWord) {
  if (upperWord.size() <= 1 || upperWord[0] != '-') return false;
  std::string_view rest = upperWord.substr(1);
  const char* first = rest.data();
  const char* last = rest.data() + rest.size();
  // from_chars takes a minus but no plus.
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-') return false;
  }
  int32_t number = 0;
  auto [end, ec] = std::from_chars(first, last, number, 10);
  if (ec != std::errc() || end != last) return false;
  const uint8_t depth = static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFF);
  RunSettings.MaxDepth = depth == 0 ? 255 : depth;
  if (number < 0 || number > 255) {
    // 255 is the depth of no limit, which -0 asks for.
    WriteNotice("Invalid depth " + std::string(rest) + " - " +
                (RunSettings.MaxDepth == 255 ? std::string("showing every level")
                                             : "using " + std::to_string(RunSettings.MaxDepth)) +
                " instead.");
  }
  return true;
}

void ShowHelp() {
  static constexpr std::string_view lines[] = {
      "",
      "Usage: volumar [options] [folder] [options]",
      "",
      "Where [options] is zero or more of",
      "  -#        Only show folders up to # levels deep (1..)",
      "  -size=#   Only show folder if # bytes or larger (use K,M,G suffix",
      "            K=1024  M=1024K  G=1024M e.g. 2M=2 megabytes)",
      "  -cl=#     Show wastage for cluster size of #",
      "  -dir      Give same results as DIR - exclude wastage",
      "  -asper    Show per-folder wastage as a percentage (default)",
      "  -asval    Show per-folder wastage as a number",
      "  -nowaste  Do not show per-folder wasted space information",
      "  -nofiles  Do not show file count",
      "  -nooffline  Ignore sizes of offline files in calculations",
      "  -nosubs   Do not show sub folder counts in square brackets",
      "  -nototals Do not show folder totals on the left hand side",
      "  -nostats  Do not include drive statistics at end of report",
      "  -noheader Do not include report header for CSV or Tab reports",
      "  -tab      Database output, fixed columns",
      "  -comma    Database output, comma delimited",
      "  -html     HTML Output",
      "  -c+       Use graphics chars, even if redirected",
      "  -c-       Use standard chars, even if not redirected",
      "  -p        Do NOT pause between pages if not redirected",
      "  -sort=[name | local | total | waste | files | none]",
      "            Choose sort order",
      platform::LongestHelpLine,
      "  -?        Display this help screen",
      "  -config   To set Volumar's default parameters",
      "  -purchase To purchase Volumar online",
      "  -support  Technical support",
      "  -vantril  To go to the Harbinvale web site",
      "  -volumar  To go to the Volumar home page",
      "  -manual   To display the Volumar user manual",
      "  -help     To display the Volumar user manual",
      "  -order    To display the Volumar order form",
      "  -w        Display welcome/help screen",
      "",
      platform::ConfigHelpLine,
      "standard parameters. These can be overridden by the environment variable",
      "VOLUMAR, for which you should use a colon instead of an equals sign i.e.",
      "-cl:# and -size:#",
  };
  for (std::string_view line : lines) WriteLine(line);
  for (std::string_view line : AddedHelpLines()) WriteLine(line);
}

std::span<const std::string_view> AddedHelpLines() {
  // The options added since, after the lines above so that those stay as they always were.
  static constexpr std::string_view added[] = {
      "",
      "  --help    Display this help screen (also -h)",
      "  --version Display the product name and version",
      "  -threads=# Read folders with # threads (1 to 1024; 1 reads them one by one)",
      "  -export=FILE  Write the scanned tree to FILE as a JSON dump",
      "            (- writes it to standard output in place of the report)",
      "  -import=FILE  Report on a JSON dump written by Volumar, ncdu or gdu",
      "            instead of scanning a folder (- reads standard input)",
      "  -utf8     Write a report that goes to a file or pipe in UTF-8",
      "            (on Windows in place of the ANSI code page)",
      "  -page     One HTML page to look at: a browsable tree and a treemap, with",
      "            everything inside it (redirect it to a file)",
      "  -exclude=PATTERN  Leave out the files and folders PATTERN matches",
      "            (*, ?, [...]): a name at any depth, or with a / a path below",
      "            the folder; may be given several times",
      "  -exclude-from=FILE  Leave out what the patterns in FILE match, one a line",
      "  -exclude-caches  Leave out folders tagged as caches (CACHEDIR.TAG)",
      "  -mounts   Measure the volumes and bind mounts below the folder too",
      "  -files=#  List the # largest files after the report (1 to 100,000)",
      "  -import=FILE may be given several times: the dumps make one tree, merged",
      "            by path, or side by side when from several machines",
      "  -import-from=FILE  Report on the dumps FILE lists, one a line",
      "  -name=TEXT  Name the top row of dumps of several machines (else Dumps)",
      "  -shard=K/N  Measure only the K-th of N shards of the tree (for -export);",
      "            the N dumps imported together report the whole tree",
      "  -compare=DUMP  Show what changed since DUMP, an earlier dump of the folder",
      "            (Volumar, ncdu or gdu; - reads standard input)",
      "  -changed=#  Only show folders whose total changed by # bytes or more",
      "            (use K,M,G suffix; with -compare=)",
      "  -sort=change  Largest growth first, largest shrink last (with -compare=)",
  };
  return added;
}

void ShowWelcome() {
  WriteLine("Volumar is a great utility for finding disk-space hungry applications or");
  WriteLine("network space hogs. It can show you how much of your precious hard disk");
  WriteLine("space is being wasted, and can easily show you how much disk space a set");
  WriteLine("of folders will use when copied elsewhere.");
  WriteLine("");
  WriteLine("Don't forget to visit Harbinvale's homepage on the InterNet:");
  WriteLine("");
  WriteLine(std::string("  ") + VendorHomeAddress);
  WriteLine("");
  WriteLine("Here you can download updates, join mailing lists, leave comments,");
  WriteLine("suggestions or bug reports, as well as try out our other products.");
  WriteLine("Technical support is available at");
  WriteLine("");
  WriteLine(std::string("  ") + SupportPageAddress);
  WriteLine("");
  WriteLine("Type volumar -? for help");
}

}  // namespace volumar
