// Reads a JSON dump (format 1.0 to 1.2, as Volumar, ncdu with or without -e, and gdu write
// it) into a compact tree.
//
// Reading streams the input in blocks and keeps an explicit stack, so the depth and the size
// of a dump are limited by memory only. A malformed dump gives one message naming the byte
// offset (counted from 0) of the fault, and the tree is left as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_format.h"
#include "scan/accounting.h"

namespace volumar {

// Where the dump comes from: a file, standard input, or a test buffer.
class TDumpSource {
 public:
  virtual ~TDumpSource() = default;
  // Reads up to n bytes into buf and returns how many; 0 at the end of the input, or on a
  // failure, which sets *reason to the system's reason (never empty).
  virtual size_t Read(char* buf, size_t n, std::string* reason) = 0;
};

// The dump's bytes from an open file or standard input, counted for the statistics.
class TFileDumpSource : public TDumpSource {
 public:
  explicit TFileDumpSource(std::FILE* file) : File(file) {}
  size_t Read(char* buf, size_t n, std::string* reason) override;
  int64_t Count = 0;

 private:
  std::FILE* File;
};

inline constexpr uint32_t DumpNoFolder = UINT32_MAX;

// One entry of a folder: a file, an entry passed over, or a subfolder.
struct TDumpEntry {
  enum : uint8_t {
    FlagReadError = 1,   // `read_error`: the folder (or entry) could not be read
    FlagNotRegular = 2,  // `notreg`: neither a regular file nor a folder
    // `hlnkc`: the file has several names. ncdu marks every name so; gdu marks only the names
    // after the first it met, and leaves the first a plain file.
    FlagHardLink = 4,
  };
  uint64_t Asize = 0;  // the listed size
  uint64_t Dsize = 0;  // the bytes it occupies
  uint64_t Dev = 0;    // the device; where the dump leaves it out, the folder's
  uint64_t Ino = 0;    // 0 where the dump does not give it
  uint64_t NameOffset = 0;
  uint32_t NameLength = 0;
  // The number of names: `nlink`; 2 where only `hlnkc` says there are several (format 1.0
  // and 1.1, and gdu); 1 otherwise. Clamped to UINT32_MAX.
  uint32_t Nlink = 1;
  uint32_t Folder = DumpNoFolder;  // the folder's index for a subfolder, else DumpNoFolder
  // From the type bits of `mode` where the dump has them (ncdu -e); else Directory for a
  // folder, Other for an entry marked `notreg` or `excluded`, Regular for the rest.
  TDumpKind Kind = TDumpKind::Regular;
  TDumpExcluded Excluded = TDumpExcluded::None;
  uint8_t Flags = 0;

  bool IsFolder() const { return Folder != DumpNoFolder; }
  bool ReadError() const { return (Flags & FlagReadError) != 0; }
  bool NotRegular() const { return (Flags & FlagNotRegular) != 0; }
  bool HardLinkMark() const { return (Flags & FlagHardLink) != 0; }
};

// What ncdu -e and this program (on POSIX) write of an entry beyond its sizes: the whole mode,
// owner, group and time. Mode 0 where the dump gives none.
struct TDumpExtended {
  uint32_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t Mtime = 0;
};

struct TDumpMeta {
  int Major = 0;
  int Minor = 0;
  std::string Progname;  // as the dump names its writer; empty when it does not
  std::string Progver;
  int64_t Timestamp = 0;  // seconds since 1970; 0 when the dump gives no whole number
  // The cluster size the writer counted with (this program's `cluster_size`); 0 when the dump
  // does not say, or gives no whole number from 1 to 2^31 - 1.
  int64_t ClusterSize = 0;
  std::string Host;  // the machine the dump was made on; empty when it does not say
  // For one shard of a scan split in several (this program's `shard`, "2/4"), its number and
  // their count; 0 and 0 for a whole scan or a shard text that is not of that form.
  uint32_t Shard = 0;
  uint32_t ShardCount = 0;
  // The scan entered the volumes mounted below its folder (this program's `volumar_mounts`).
  bool Mounts = false;
};

// The folders of a dump, in the dump's order (a folder before its subfolders; the root is
// folder 0), each with its own entry and its items in the dump's order. Names live in one
// byte arena; an entry costs 56 bytes beside its name, less than the dump spends on it.
class TDumpTree {
 public:
  const TDumpMeta& Meta() const { return Meta_; }
  uint32_t FolderCount() const { return static_cast<uint32_t>(Folders.size()); }
  // The folder's own entry; for the root, Name is the full path the dump was made of.
  const TDumpEntry& FolderEntry(uint32_t folder) const { return Folders[folder].Self; }
  // The folder that holds folder; DumpNoFolder for the root.
  uint32_t Parent(uint32_t folder) const { return Folders[folder].Parent; }
  // The names the folder held when this program wrote the dump (its own key), from which its
  // own entries' bytes follow; -1 when the dump does not say.
  int64_t Names(uint32_t folder) const { return Folders[folder].Names; }
  // The cluster size this program counted the folder's files with, where it differs from its
  // parent's (the top of a volume entered with -mounts); 0 when the dump does not say.
  int64_t Cluster(uint32_t folder) const { return Folders[folder].Cluster; }
  // The items of folder in the dump's order; subfolders among them have IsFolder().
  std::span<const TDumpEntry> Items(uint32_t folder) const {
    const TFolder& f = Folders[folder];
    return {Entries.data() + f.FirstItem, f.ItemCount};
  }
  // The entry's name, byte for byte as the dump gives it after JSON unescaping.
  std::string_view Name(const TDumpEntry& entry) const {
    return {Arena.data() + entry.NameOffset, entry.NameLength};
  }
  // The extended fields of an item of Items(), or of a folder's own entry, where the dump was
  // read with them (ReadDump with keepExtended: a dump written again keeps them).
  TDumpExtended Extended(const TDumpEntry& item) const {
    const auto index = static_cast<size_t>(&item - Entries.data());
    return index < ItemExtended.size() ? ItemExtended[index] : TDumpExtended{};
  }
  TDumpExtended FolderExtended(uint32_t folder) const {
    return folder < OwnExtended.size() ? OwnExtended[folder] : TDumpExtended{};
  }
  // The plain files of folder that were folded as the dump was read (ReadDump with fold rules):
  // counted by those rules, and not among its items.
  struct TFolded {
    int64_t Files = 0;
    int64_t Local = 0;
    int64_t Waste = 0;
  };
  const TFolded& Folded(uint32_t folder) const { return Folders[folder].Folded; }
  // All items of all folders (the root's own entry not included).
  size_t ItemCount() const { return Entries.size(); }
  // The bytes the tree holds, for checking that it stays near the dump's own size.
  size_t MemoryBytes() const {
    return Folders.capacity() * sizeof(TFolder) + Entries.capacity() * sizeof(TDumpEntry) +
           Arena.capacity() +
           (ItemExtended.capacity() + OwnExtended.capacity()) * sizeof(TDumpExtended);
  }

 private:
  friend class TDumpParser;
  struct TFolder {
    TDumpEntry Self;
    uint64_t FirstItem = 0;
    uint64_t ItemCount = 0;
    int64_t Names = -1;
    int64_t Cluster = 0;
    TFolded Folded;
    uint32_t Parent = DumpNoFolder;
  };
  TDumpMeta Meta_;
  std::vector<TFolder> Folders;
  std::vector<TDumpEntry> Entries;  // each folder's items are one run
  std::string Arena;
  // Beside Entries and Folders, index for index, when read with them.
  std::vector<TDumpExtended> ItemExtended;
  std::vector<TDumpExtended> OwnExtended;
};

// Reads the whole of source into tree. On a fault returns false with a message such as
// "Dump is not valid at byte 1234: expected ',' or ']'" and leaves tree untouched.
//
// Accepted beyond what JSON strictly allows: bytes that are not valid UTF-8 in strings (ncdu
// writes names so), kept byte for byte. Refused: raw control bytes in strings, a lone UTF-16
// surrogate in a \u escape, a name holding NUL (\u0000), empty, ".", ".." or holding '/'
// (only the root's name is a path), numbers for sizes, devices, inodes, links and modes that
// are negative, fractional or above 18446744073709551615 (refused rather than saturated:
// such a figure is a damaged dump, not a large disk), and any format version but 1.0 to 1.2.
//
// With fold, every plain file (a regular file of one name, with no mark) is counted into its
// folder's Folded figures as it is read, by the rules the walk will count with, and kept nowhere
// else: the tree then costs memory by its folders, not by its files. Only a walk that needs
// nothing of a file but its figures may read a dump so (no excludes, no list of the largest
// files, no dump written).
struct TDumpFold {
  // -cl=; 0: the dump's own cluster size (a folder's where it records one, for it and the
  // folders below), else DefaultCluster
  int64_t ClusterGiven = 0;
  int64_t DefaultCluster = 4096;
  bool DirMode = false;
};
//
// With keepExtended, each entry's extended fields are kept too (24 bytes more an entry), for a
// run that writes the tree as a dump again.
bool ReadDump(TDumpSource& source, TDumpTree& tree, std::string* message,
              const TDumpFold* fold = nullptr, bool keepExtended = false);

}  // namespace volumar
