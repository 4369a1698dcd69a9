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
  if (Activated) platform::SetFileSystem(nullptr);
}

bool TImportedDump::Load(bool foldFiles) {
  if (!LoadFrom(RunSettings.ImportFile, foldFiles)) return false;
  Activate();
  return true;
}

void TImportedDump::Activate() {
  if (Fs == nullptr || Activated) return;
  platform::SetFileSystem(Fs.get());
  Activated = true;
}

int32_t TImportedDump::ClusterSize() const {
  if (RunSettings.ClusterOverride != 0) return RunSettings.ClusterOverride;
  const int64_t own = Dump.Meta().ClusterSize;
  return own > 0 ? static_cast<int32_t>(own) : ImportClusterSize;
}

bool TImportedDump::LoadFrom(const std::string& file, bool foldFiles) {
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
  TDumpFold fold;
  fold.ClusterGiven = RunSettings.ClusterOverride;
  fold.DefaultCluster = ImportClusterSize;
  fold.DirMode = RunSettings.DirMode;
  const bool read = ReadDump(source, Dump, &message, foldFiles ? &fold : nullptr);
  if (f != stdin) std::fclose(f);
  if (!read) {
    ErrWriteMessage(ShowableText(message));
    return false;
  }
  Bytes = source.Count;
  File = file;
  Root = std::string(Dump.Name(Dump.FolderEntry(0)));
  Fs = std::make_unique<TDumpFileSystem>(Dump);
  return true;
}

void TImportedDump::FillDriveStats() const {
  auto& ds = DriveStats;
  const TDumpMeta& meta = Dump.Meta();
  // The dump's own cluster size stands for the drive's: its figures were counted with it.
  ds.DriveClusterSize = meta.ClusterSize > 0 ? static_cast<int32_t>(meta.ClusterSize)
                        : RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride
                                                           : ImportClusterSize;
  ds.CapacityBytes = 0;
  ds.FreeBytes = 0;
  ds.VolumeText.clear();
  ds.Dump.Imported = true;
  ds.Dump.File = File;
  ds.Dump.Writer = meta.Progname;
  if (!meta.Progver.empty()) ds.Dump.Writer += (meta.Progname.empty() ? "" : " ") + meta.Progver;
  ds.Dump.Format = std::to_string(meta.Major) + "." + std::to_string(meta.Minor);
  ds.Dump.WrittenAt = meta.Timestamp > 0 ? platform::NativeDateTimeText(meta.Timestamp) : "";
  ds.Dump.Bytes = Bytes;
}

}  // namespace volumar
