#include "dump/dump_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "dump/dump_file_system.h"
#include "platform/system_info.h"
#include "scan/accounting.h"
#include "scan/scanner.h"

namespace volumar {

namespace {

using platform::TEntryKind;

// The format keeps the kind of a non-regular entry only in the type bits of its mode, whose
// values the format fixes (they are the POSIX ones on every system).
struct TKindOfEntry {
  TDumpKind Kind;
  uint32_t ModeType;
};

TKindOfEntry KindOf(TEntryKind kind) {
  switch (kind) {
    case TEntryKind::ekRegular:
      return {TDumpKind::Regular, 0};
    case TEntryKind::ekDirectory:
      return {TDumpKind::Directory, 0};
    case TEntryKind::ekSymlink:
      return {TDumpKind::Symlink, 0120000};
    case TEntryKind::ekFifo:
      return {TDumpKind::Fifo, 0010000};
    case TEntryKind::ekSocket:
      return {TDumpKind::Socket, 0140000};
    case TEntryKind::ekCharDevice:
      return {TDumpKind::CharDevice, 0020000};
    case TEntryKind::ekBlockDevice:
      return {TDumpKind::BlockDevice, 0060000};
    case TEntryKind::ekOther:
    default:
      return {TDumpKind::Other, 0};
  }
}

bool KnowsDevices(const platform::TFileId& id) {
  return id.Device != 0 || id.Inode != 0;
}

// The extended fields, where the examining call gave them: the whole mode, owner and time.
void AddExtended(TDumpItem& item, const platform::TListEntry& e) {
  if (e.Mode == 0) return;
  item.Mode = e.Mode;
  item.Extended = true;
  item.Uid = e.Uid;
  item.Gid = e.Gid;
  item.Mtime = e.Mtime;
}

// The dump item of an entry the run's excludes left out: its name and kind, marked as ncdu marks
// what a pattern left out, with no figures (it was never measured).
TDumpItem ExcludedItemOf(const platform::TListEntry& e) {
  TDumpItem item;
  item.Name = e.Name;
  const bool folder = (e.Attr & platform::faDirectory) != 0;
  item.Kind = folder ? TDumpKind::Directory : KindOf(e.Kind).Kind;
  item.Mode = folder ? 0 : KindOf(e.Kind).ModeType;
  item.Dev = e.Id.Device;
  item.DevKnown = KnowsDevices(e.Id);
  item.Excluded = TDumpExcluded::Pattern;
  return item;
}

// The dump item that stands for a listing's entry; a file's `dsize` is what it occupies as this
// program counts it (its size in whole clusters, or less where the system allocated less), so
// that every reader of the dump sees this program's figures.
TDumpItem DumpItemOf(const platform::TListEntry& e, int64_t cluster) {
  // An entry a dump's writer left out, read from that dump: written again as it was.
  if (const TDumpExcluded leftOut = LeftOutOf(e.Attr); leftOut != TDumpExcluded::None)
      [[unlikely]] {
    TDumpItem item = ExcludedItemOf(e);
    item.Excluded = leftOut;
    return item;
  }
  TDumpItem item;
  item.Name = e.Name;
  const TKindOfEntry kind = KindOf(e.Kind);
  item.Kind = kind.Kind;
  item.Mode = kind.ModeType;
  item.Dev = e.Id.Device;
  item.DevKnown = KnowsDevices(e.Id);
  const bool folder = (e.Attr & platform::faDirectory) != 0;
  if (folder) {
    // A folder that is listed but not entered is a mount point: another file system, or the
    // same one mounted again.
    item.Kind = TDumpKind::Directory;
    item.Mode = 0;
    if ((e.Attr & platform::faReparsePoint) != 0) item.Excluded = TDumpExcluded::OtherFs;
    return item;
  }
  item.Asize = e.Size;
  int64_t occupied = 0;
  int64_t waste = 0;
  AddOccupiedBytes(occupied, waste, e.Size, e.Allocated, cluster);
  item.Dsize = static_cast<uint64_t>(occupied);
  AddExtended(item, e);
  if (e.Links > 1) {
    item.Ino = e.Id.Inode;
    item.Nlink = e.Links;
  }
  return item;
}

}  // namespace

TDumpExporter::TDumpExporter(TDumpWriter& writer, int64_t clusterSize)
    : Writer(writer), ClusterSize(clusterSize > 0 ? clusterSize : 1) {
  Clusters.push_back(ClusterSize);
}

namespace {

// The root is named by its path, which dumps give without a closing separator; a drive's top
// (/ or C:\) keeps its.
std::string_view RootName(std::string_view name) {
  // A top imported from the other system's dump carries this one's separator after its own.
  if (IsDriveTopOfEitherForm(name)) return name.substr(0, name.size() > 2 && name[1] == ':' ? 3 : 1);
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  return name;
}

}  // namespace

void TDumpExporter::FolderBegin(std::string_view name, const platform::TListEntry& self) {
  if (!RootBegun) name = RootName(name);
  RootBegun = true;
  FolderName.assign(name);
  FolderSelf = self;
  FolderSelf.Name = {};
}

void TDumpExporter::Entry(const platform::TListEntry& e) {
  Writer.Item(DumpItemOf(e, ClusterSize));
}

void TDumpExporter::Excluded(const platform::TListEntry& e) {
  Writer.Item(ExcludedItemOf(e));
}

void TDumpExporter::FolderListed(int64_t entries, int64_t cluster) {
  // The root's parent is the metadata's cluster size.
  const int64_t parentCluster = Clusters.back();
  ClusterSize = cluster > 0 ? cluster : parentCluster;
  // The folder's own sizes from its examination, as peers write them; where it gave neither a
  // mode nor sizes (Windows, a gdu dump), those this program counts (32 bytes for each name, in
  // clusters). Its names go under a key of their own either way, for this program's import.
  TDumpItem folder;
  folder.Name = FolderName;
  folder.Kind = TDumpKind::Directory;
  folder.Names = std::max<int64_t>(entries, 0);
  if (FolderSelf.Mode != 0 || FolderSelf.Size != 0 || FolderSelf.Allocated != 0) {
    folder.Asize = FolderSelf.Size;
    folder.Dsize = FolderSelf.Allocated;
    AddExtended(folder, FolderSelf);
  } else {
    const int64_t bytes = EntryBytes(folder.Names);
    int64_t slack = 0;
    folder.Asize = static_cast<uint64_t>(bytes);
    folder.Dsize = static_cast<uint64_t>(ClusterCeiling(bytes, ClusterSize, slack));
  }
  folder.Dev = FolderSelf.Id.Device;
  folder.DevKnown = KnowsDevices(FolderSelf.Id);
  if (ClusterSize != parentCluster) folder.Cluster = ClusterSize;
  Writer.BeginFolder(folder);
  Clusters.push_back(ClusterSize);
}

void TDumpExporter::FolderUnread(std::string_view name) {
  TDumpItem folder;
  // The root's listing, or its opening, failed: it is the whole dump, named by its path.
  folder.Name = Clusters.size() == 1 ? RootName(name) : name;
  RootBegun = true;
  folder.Kind = TDumpKind::Directory;
  folder.ReadError = true;
  Writer.BeginFolder(folder);
  Writer.EndFolder();
}

void TDumpExporter::FolderEnd() {
  if (Clusters.size() > 1) Clusters.pop_back();
  // The parent's files, if any are still told (an excluded cache), are of its volume.
  ClusterSize = Clusters.back();
  Writer.EndFolder();
}

TFileDumpSink::~TFileDumpSink() {
  if (File == nullptr) return;
  // What was written stays, as it would have in an emptied file; the old dump's rest goes.
  if (Overwriting) platform::EndOverwrittenFile(File, First);
  std::fclose(File);
}

bool TFileDumpSink::Open(const std::string& name, std::string* reason) {
  if (name == "-") {
    ToOutput = true;
    return true;
  }
  File = platform::OpenNamedFileToReplace(name, &Overwriting);
  if (File == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool TFileDumpSink::Write(std::string_view data, std::string* reason) {
  if (ToOutput) {
    // Standard output's own checks apply: a failed write ends the program with its message.
    OutWrite(data);
    return true;
  }
  if (File == nullptr) {
    *reason = "the dump file is not open";
    return false;
  }
  if (Overwriting && !Started && !data.empty()) {
    Started = true;
    First = data.front();
    data.remove_prefix(1);
    if (std::fputc('\0', File) == EOF) {
      *reason = std::strerror(errno);
      return false;
    }
  }
  if (std::fwrite(data.data(), 1, data.size(), File) != data.size()) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool TFileDumpSink::Close(std::string* reason) {
  if (ToOutput) {
    OutFlush();
    return true;
  }
  if (File == nullptr) return true;
  const bool ended = !Overwriting || platform::EndOverwrittenFile(File, First);
  Overwriting = false;
  if (!ended) {
    *reason = std::strerror(errno);
    std::fclose(File);
    File = nullptr;
    return false;
  }
  const bool flushed = std::fflush(File) == 0;
  const int err = errno;
  const bool closed = std::fclose(File) == 0;
  File = nullptr;
  if (flushed && closed) return true;
  *reason = std::strerror(flushed ? errno : err);
  return false;
}

}  // namespace volumar
