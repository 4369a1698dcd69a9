#include "dump/dump_format.h"

namespace volumar {

namespace {

struct TExcludedName {
  TDumpExcluded Excluded;
  std::string_view Text;
};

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
  return TDumpExcluded::Other;
}

TDumpKind DumpKindFromMode(uint32_t mode) {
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

}  // namespace volumar
