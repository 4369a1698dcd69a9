// Writes a scanned tree as a JSON dump, format 1.2, while the scan runs.
//
// The scan reports each folder depth-first: BeginFolder with the folder's own entry, then its
// files (Item) and subfolders (BeginFolder ... EndFolder) in any order, then EndFolder. The
// writer holds only the folders in flight and one output block; nothing is kept per file.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/dump_format.h"

namespace volumar {

// Where the dump goes: a file, standard output, or a test buffer.
class TDumpSink {
 public:
  virtual ~TDumpSink() = default;
  // Writes all of data; false with the system's reason in *reason when it could not.
  virtual bool Write(std::string_view data, std::string* reason) = 0;
};

// One entry as the scan saw it. Name points at the caller's bytes for the call only.
struct TDumpItem {
  std::string_view Name;  // the root folder's full path; every other entry's own name
  uint64_t Asize = 0;     // the listed size
  uint64_t Dsize = 0;     // the bytes it occupies
  uint64_t Dev = 0;       // the device; used only when DevKnown
  bool DevKnown = false;
  uint64_t Ino = 0;    // written, with Nlink, only for entries with several names
  uint64_t Nlink = 1;  // the number of names; above 1 the reader counts the file once by Ino
  // The full st_mode where the scan has it (0: not known). Written as the extended `mode`,
  // which is the only place the format keeps the kind of a non-regular entry; a whole mode
  // (permission bits or an owner known) comes with `uid`, `gid` and `mtime`, as ncdu -e writes.
  uint32_t Mode = 0;
  bool Extended = false;  // Uid, Gid and Mtime are known
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t Mtime = 0;
  // A folder's names as this program counts them for its own entries (32 bytes each), written
  // under a key of its own beside the folder's own sizes; -1: not a folder, or not known.
  int64_t Names = -1;
  // A folder's cluster size where it differs from its parent's (a volume entered with -mounts;
  // for the root, from the metadata's), under a key of its own; 0: as its parent's.
  int64_t Cluster = 0;
  TDumpKind Kind = TDumpKind::Regular;  // anything but Regular and Directory gets `notreg`
  TDumpExcluded Excluded = TDumpExcluded::None;
  bool ReadError = false;  // the folder (or entry) could not be read
};

class TDumpWriter {
 public:
  // Output is handed to sink in blocks of about blockSize bytes.
  explicit TDumpWriter(TDumpSink& sink, size_t blockSize = 1 << 20);

  // A text member of the metadata beyond the format's own: its key and its value.
  using TMetaText = std::pair<std::string_view, std::string_view>;
  // The header: format version 1.2 and the metadata, with the cluster size the figures were
  // counted with (0: left out), whether the scan entered the volumes mounted below its folder
  // (-mounts, under a key of its own), and the texts after the format's own members (readers
  // skip members they do not know). Called once, first.
  void Begin(std::string_view progname, std::string_view progver, int64_t timestamp,
             int64_t clusterSize = 0, std::span<const TMetaText> texts = {}, bool mounts = false);
  // Opens a folder: the root once after Begin, then subfolders of the folder in flight.
  void BeginFolder(const TDumpItem& folder);
  // A file, or an entry passed over (a mount point with Excluded, a link), of the open folder.
  void Item(const TDumpItem& item);
  // Closes the innermost open folder.
  void EndFolder();
  // Closes the dump and hands the rest to the sink. False, with the reason, when a write
  // failed or the calls did not describe one whole tree (a scan cut short): then the dump is
  // left without its closing bracket, so that no reader takes it for a complete one.
  bool Finish(std::string* reason);

  // True once the calls have described one whole tree and nothing failed.
  bool Complete() const { return RootWritten && Devs.empty() && !WriteFailed; }
  // True once a write has failed; later output is dropped, the first reason is kept.
  bool Failed() const { return WriteFailed; }

 private:
  void Entry(const TDumpItem& item, bool folder);
  // Writes the entry at out, which has room for it; gives the end of what it wrote.
  char* PutEntry(char* out, const TDumpItem& item, bool folder);
  void Name(std::string_view name);
  // `,"key":value`, for the unsigned and signed fields alike.
  template <typename TInt>
  void Number(std::string_view key, TInt value);
  // Room for bound bytes at the end of what is written, growing the buffer where it must.
  char* Room(size_t bound);
  void Append(std::string_view text);
  void Fail(std::string reason);
  void FlushIfFull();
  void Flush();

  TDumpSink& Sink;
  size_t BlockSize;
  std::string Buffer;  // its first Used bytes are written; the rest is room
  size_t Used = 0;
  // The device of each open folder, root first: an entry's `dev` is written only where it
  // differs from its folder's, as the format allows.
  std::vector<uint64_t> Devs;
  // The text of the last owner, group and mode written, for the entries that share them.
  struct TOwnerText {
    bool Valid = false;
    uint32_t Uid = 0;
    uint32_t Gid = 0;
    uint32_t Mode = 0;
    size_t Size = 0;
    char Text[64];
  };
  TOwnerText Owner;
  bool Begun = false;
  bool RootWritten = false;
  bool WriteFailed = false;
  std::string Reason;
};

}  // namespace volumar
