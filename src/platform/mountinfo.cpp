/*
 * Turns the text of the Linux mount table into entries and answers which entry holds a path.
 * ParseMountInfo cuts the text into lines and SplitFields cuts each line at blanks. It then takes
 * the fixed fields and the two after the "-" separator, reads major:minor with ParseDevice and
 * restores escaped bytes with DecodeOctalEscapes. MountHolding searches the parsed list and takes
 * the longest mount point that holds the path.
 */
#include "platform/mountinfo.h"

namespace volumar::platform {

namespace {

int OctalDigit(char c) {
  return c >= '0' && c <= '7' ? c - '0' : -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs of blanks count as one separator, and leading or trailing blanks give no empty field; only
// ' ' separates.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool ParseDevice(std::string_view text, unsigned& major, unsigned& minor) {
  size_t colon = text.find(':');
  // A colon at either end is refused; "8:1" gives major 8 and minor 1, and any non-digit on either
  // side fails.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  auto number = [](std::string_view digits, unsigned& out) {
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  return number(text.substr(0, colon), major) && number(text.substr(colon + 1), minor);
}

}  // namespace

std::string DecodeOctalEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Three characters must follow the backslash; a shorter or malformed escape is copied byte by
    // byte.
    if (text[i] == '\\' && i + 3 < text.size()) {
      int a = OctalDigit(text[i + 1]);
      int b = OctalDigit(text[i + 2]);
      int c = OctalDigit(text[i + 3]);
      // A first digit of at most 3 keeps the value within a byte: "\040" is 0*64+4*8+0 = 32, a
      // blank, and "\377" is 255.
      if (a >= 0 && b >= 0 && c >= 0 && a <= 3) {
        out += static_cast<char>(a * 64 + b * 8 + c);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string DecodeHexEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "\x20" gives 2*16+0 = 32; a backslash not followed by x and two hex digits stays as it is.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      int hi = HexDigit(text[i + 2]);
      int lo = HexDigit(text[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  std::vector<TMountEntry> mounts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A last line without '\n' ends at the text's end, and start then passes size, ending the
    // loop.
    start = end + 1;
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::vector<std::string_view> f = SplitFields(line);
    if (f.size() < 7) continue;
    // Optional fields begin at index 6, so the search for the lone "-" starts there.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Both the file system type and the source must follow the dash: a dash at 6 needs at least 9
    // fields.
    if (dash + 2 >= f.size()) continue;
    TMountEntry m;
    if (!ParseDevice(f[2], m.Major, m.Minor)) continue;
    m.MountPoint = DecodeOctalEscapes(f[4]);
    // Only absolute mount points are kept; the next step trims trailing '/' but leaves "/" itself.
    if (m.MountPoint.empty() || m.MountPoint[0] != '/') continue;
    while (m.MountPoint.size() > 1 && m.MountPoint.back() == '/') m.MountPoint.pop_back();
    m.FsType = DecodeOctalEscapes(f[dash + 1]);
    m.Source = DecodeOctalEscapes(f[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

const TMountEntry* MountHolding(const std::vector<TMountEntry>& mounts, std::string_view path) {
  const TMountEntry* best = nullptr;
  for (const TMountEntry& m : mounts) {
    // "/mnt" holds "/mnt" and "/mnt/a" but not "/mntx": the path must go on with '/' right after
    // the mount point.
    const std::string& mp = m.MountPoint;
    bool holds = mp == "/" || path == mp ||
                 (path.size() > mp.size() && path.starts_with(mp) && path[mp.size()] == '/');
    // With >=, a later entry of equal length replaces an earlier one, so the last mounted wins.
    if (holds && (best == nullptr || mp.size() >= best->MountPoint.size())) best = &m;
  }
  return best;
}

bool IsKernelFileSystem(std::string_view fsType) {
  // Names match whole only: "cgroup2" needs its own entry, and "procfs" would not match.
  static constexpr std::string_view Kernel[] = {
      "proc",   "sysfs",  "cgroup", "cgroup2", "debugfs",  "tracefs", "securityfs",
      "pstore", "bpf",    "devpts", "mqueue",  "configfs", "fusectl"};
  for (std::string_view k : Kernel)
    if (fsType == k) return true;
  return false;
}

}  // namespace volumar::platform
