// A scan written as a JSON dump while it runs: the scan observer that feeds the dump writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_writer.h"
#include "scan/scan_observer.h"

namespace volumar {

// Writes what the scan observer is told as a dump: a folder's subfolders follow its other
// entries, in the order the walk visits them (the reverse of the listing's, which the dump file
// system turns back on import). The scan tells of a folder's entries only once its listing is
// whole, so the exporter writes each as it comes and holds nothing of the folders written.
class TDumpExporter : public IScanObserver {
 public:
  // clusterSize is the root volume's, which the dump's metadata records; each folder's files
  // are rounded to the cluster size the scan tells with it, and a folder whose size differs
  // from its parent's (a volume entered with -mounts) records its own.
  TDumpExporter(TDumpWriter& writer, int64_t clusterSize);

  void FolderBegin(std::string_view name, const platform::TListEntry& self) override;
  void Entry(const platform::TListEntry& e) override;
  void Excluded(const platform::TListEntry& e) override;
  void FolderListed(int64_t entries, int64_t cluster) override;
  void FolderUnread(std::string_view name) override;
  void FolderEnd() override;

 private:
  TDumpWriter& Writer;
  int64_t ClusterSize;  // the innermost folder listed's
  // The cluster size of each folder written and not yet closed, root first.
  std::vector<int64_t> Clusters;
  bool RootBegun = false;
  std::string FolderName;
  platform::TListEntry FolderSelf;  // its Name is not kept
};

// A dump written to a file or, for the name "-", to standard output through the console.
class TFileDumpSink : public TDumpSink {
 public:
  TFileDumpSink() = default;
  ~TFileDumpSink() override;
  TFileDumpSink(const TFileDumpSink&) = delete;
  TFileDumpSink& operator=(const TFileDumpSink&) = delete;

  // Opens (creates) the file; false with the system's reason. An old file of that name is
  // written over, and what is left of it cut off when the dump is closed (or the sink goes):
  // emptied at once, a big old dump would cost the scan milliseconds.
  bool Open(const std::string& name, std::string* reason);
  bool Write(std::string_view data, std::string* reason) override;
  // Puts everything on the disk or the output; false with the reason when that failed.
  bool Close(std::string* reason);

 private:
  std::FILE* File = nullptr;
  bool ToOutput = false;
  // Writing over an old file: its first byte is a placeholder until the end, so that a run cut
  // short by a crash never leaves the new dump's start followed by the old one's tail, which a
  // reader might take for a whole dump.
  bool Overwriting = false;
  bool Started = false;
  char First = 0;
};

}  // namespace volumar
