/*
 * Converts between the dump's words and this program's values: `excluded` strings to and from
 * reasons, the type bits of `mode` to a kind, and shard text "K/N" to and from its two numbers.
 */
#include "dump/dump_format.h"

namespace volumar {

namespace {

struct TExcludedName {
  TDumpExcluded Excluded;
  std::string_view Text;
};

// The table serves both directions; None and Other have no row, so DumpExcludedText returns empty
// for them.
constexpr TExcludedName ExcludedNames[] = {
    {TDumpExcluded::Pattern, "pattern"},
    {TDumpExcluded::OtherFs, "othfs"},
    {TDumpExcluded::KernelFs, "kernfs"},
    {TDumpExcluded::FirmLink, "frmlnk"},
};

}  // namespace

std::string_view DumpExcludedText(TDumpExcluded excluded) {
  for (const TExcludedName& n : ExcludedNames)
    if (n.Excluded == excluded) return n.Text;
  return {};
}

TDumpExcluded DumpExcludedFromText(std::string_view text) {
  if (text == "otherfs") return TDumpExcluded::OtherFs;
  for (const TExcludedName& n : ExcludedNames)
    if (n.Text == text) return n.Excluded;
  // Any unlisted text, empty included, reads as Other.
  return TDumpExcluded::Other;
}

TDumpKind DumpKindFromMode(uint32_t mode) {
  // Masking drops the permission bits, so 0100644 becomes 0100000 and reads as Regular.
  switch (mode & DumpModeTypeMask) {
    case 0100000:
      return TDumpKind::Regular;
    case 0040000:
      return TDumpKind::Directory;
    case 0120000:
      return TDumpKind::Symlink;
    case 0010000:
      return TDumpKind::Fifo;
    case 0140000:
      return TDumpKind::Socket;
    case 0020000:
      return TDumpKind::CharDevice;
    case 0060000:
      return TDumpKind::BlockDevice;
    default:
      return TDumpKind::Other;
  }
}

namespace {

// A whole number of at most four digits, without sign or leading zero.
bool ParseShardNumber(std::string_view text, uint32_t& value) {
  // Rejecting a leading zero also rejects "0", so both numbers are at least 1; four digits keep v
  // at most 9999.
  if (text.empty() || text.size() > 4 || text[0] == '0') return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  value = v;
  return true;
}

}  // namespace

bool ParseShardText(std::string_view text, uint32_t& k, uint32_t& n) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  uint32_t shard = 0;
  uint32_t count = 0;
  // This rejects "5/4" (shard above count) and "1/5000" (above MaxShards); k and n are written
  // only after every check passes.
  if (!ParseShardNumber(text.substr(0, slash), shard) ||
      !ParseShardNumber(text.substr(slash + 1), count) || count > MaxShards || shard > count)
    return false;
  k = shard;
  n = count;
  return true;
}

std::string ShardText(uint32_t k, uint32_t n) {
  return std::to_string(k) + "/" + std::to_string(n);
}

}  // namespace volumar
