// What the JSON dump format (major version 1, minor 0 to 2) can say about an entry, shared by
// the writer and the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volumar {

// The kind of a directory entry. The format itself only tells regular files and folders from
// the rest (`notreg`); the exact kind travels in the file-type bits of the extended `mode`.
enum class TDumpKind : uint8_t {
  Regular,
  Directory,
  Symlink,
  Fifo,
  Socket,
  CharDevice,
  BlockDevice,
  Other,  // non-regular, and the dump does not say which kind
};

// Why an entry was passed over; the format's `excluded` values.
enum class TDumpExcluded : uint8_t {
  None,
  Pattern,   // "pattern": an exclusion pattern matched
  OtherFs,   // "othfs": a mount point of another file system
  KernelFs,  // "kernfs": a kernel file system such as /proc
  FirmLink,  // "frmlnk": a macOS firmlink
  Other,     // a value this program does not know
};

// The `excluded` string for a reason; empty for None and Other.
std::string_view DumpExcludedText(TDumpExcluded excluded);
// The reason for an `excluded` string; Other for a value not listed above. "otherfs" is taken
// as "othfs" too, since both spellings appear in descriptions of the format.
TDumpExcluded DumpExcludedFromText(std::string_view text);

// The key of a folder's names as this program counts them for its own entries (peers pass over
// keys they do not know, and the folder's `asize` and `dsize` stay its own), and the metadata's
// key of the cluster size a dump's figures were counted with.
inline constexpr std::string_view DumpNamesKey = "volumar_names";
inline constexpr std::string_view DumpClusterKey = "cluster_size";
// This program's own keys for -mounts: the metadata's, true when the scan entered the volumes
// mounted below its folder, and a folder's cluster size where it differs from its parent's
// (the top of such a volume).
inline constexpr std::string_view DumpMountsKey = "volumar_mounts";
inline constexpr std::string_view DumpFolderClusterKey = "volumar_cluster_size";

// The POSIX file-type bits of `mode` (S_IFMT and its values), fixed by the format rather than
// by the system the program runs on.
inline constexpr uint32_t DumpModeTypeMask = 0170000;
// The kind named by the type bits of mode; Other when they name none of them.
TDumpKind DumpKindFromMode(uint32_t mode);

// One shard of a scan split in several, as the metadata's `shard` and -shard= give it: "K/N",
// K from 1 to N, N from 1 to MaxShards. False, leaving k and n alone, for any other text.
inline constexpr uint32_t MaxShards = 4096;
bool ParseShardText(std::string_view text, uint32_t& k, uint32_t& n);
std::string ShardText(uint32_t k, uint32_t n);

}  // namespace volumar
