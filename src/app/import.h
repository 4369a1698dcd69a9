// -import=FILE: the tree of a JSON dump measured in place of a folder. The dump is read whole
// before anything is reported, then the scanner walks it through a file system made of it.
#pragma once

#include <memory>
#include <string>

#include "dump/dump_file_system.h"
#include "dump/dump_reader.h"

namespace volumar {

class TImportedDump {
 public:
  TImportedDump() = default;
  TImportedDump(const TImportedDump&) = delete;
  TImportedDump& operator=(const TImportedDump&) = delete;
  // Gives the scan back the system's own file system.
  ~TImportedDump();

  // Reads the dump RunSettings.ImportFile names and makes it the file system the scan walks.
  // False, with the message on the error stream, when it cannot be read or is not valid:
  // then nothing of it is kept.
  bool Load();
  bool Active() const { return Fs != nullptr; }
  // The folder the dump was made of, as the dump names it: the walk's root.
  const std::string& RootPath() const { return Root; }
  // In place of the volume's figures: where the figures come from, and the cluster size a
  // scan would have used on a drive that gives none.
  void FillDriveStats() const;

 private:
  TDumpTree Tree;
  std::unique_ptr<TDumpFileSystem> Fs;
  std::string Root;
  int64_t Bytes = 0;
};

// The cluster size of an import without -cl=: a dump does not record one.
inline constexpr int32_t ImportClusterSize = 4096;

}  // namespace volumar
