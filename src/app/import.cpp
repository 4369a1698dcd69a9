#include "app/import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/text.h"
#include "platform/system_info.h"
#include "scan/drive.h"
#include "settings/settings.h"

namespace volumar {

namespace {

std::string WhereFrom(const std::string& file) {
  return file == "-" ? std::string("standard input") : ShowableText(file);
}

}  // namespace

TImportedDump::~TImportedDump() {
  if (Fs != nullptr) platform::SetFileSystem(nullptr);
}

bool TImportedDump::Load() {
  const std::string& file = RunSettings.ImportFile;
  std::FILE* f = nullptr;
  if (file == "-") {
    platform::SetStandardInputBinary();
    f = stdin;
  } else {
    f = platform::OpenNamedFile(file, "rb");
  }
  if (f == nullptr) {
    const std::string reason = std::strerror(errno);
    ErrWriteMessage("Dump could not be read from " + WhereFrom(file) + ": " + ShowableText(reason));
    return false;
  }
  TFileDumpSource source(f);
  std::string message;
  const bool read = ReadDump(source, Tree, &message);
  if (f != stdin) std::fclose(f);
  if (!read) {
    ErrWriteMessage(ShowableText(message));
    return false;
  }
  Bytes = source.Count;
  Root = std::string(Tree.Name(Tree.FolderEntry(0)));
  Fs = std::make_unique<TDumpFileSystem>(Tree);
  platform::SetFileSystem(Fs.get());
  return true;
}

void TImportedDump::FillDriveStats() const {
  auto& ds = DriveStats;
  const TDumpMeta& meta = Tree.Meta();
  ds.DriveClusterSize =
      RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride : ImportClusterSize;
  ds.CapacityBytes = 0;
  ds.FreeBytes = 0;
  ds.VolumeText.clear();
  ds.Dump.Imported = true;
  ds.Dump.File = RunSettings.ImportFile;
  ds.Dump.Writer = meta.Progname;
  if (!meta.Progver.empty()) ds.Dump.Writer += (meta.Progname.empty() ? "" : " ") + meta.Progver;
  ds.Dump.Format = std::to_string(meta.Major) + "." + std::to_string(meta.Minor);
  ds.Dump.WrittenAt = meta.Timestamp > 0 ? platform::NativeDateTimeText(meta.Timestamp) : "";
  ds.Dump.Bytes = Bytes;
}

}  // namespace volumar
