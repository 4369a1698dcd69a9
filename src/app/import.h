// -import=FILE: the tree of a JSON dump measured in place of a folder. The dump is read whole
// before anything is reported, then the scanner walks it through a file system made of it.
//
// The contract for every caller that reads a dump (one import, a comparison's second tree, the
// dumps of several machines): LoadFrom(path) reads ONE dump from path ("-": standard input) and
// checks it whole; on success Tree() is its tree and Meta() its metadata (writer, version, time,
// cluster size, host), RootPath() the folder it was made of, as the dump names it, and
// ClusterSize() the cluster size its figures are counted with (-cl= first, then the dump's own,
// then ImportClusterSize). Activate() makes it the file system the next scan walks, until the
// object goes (one dump at a time: the file system is the process's); a caller that wants the
// tree alone need not activate it. With foldFiles the plain files are not among Tree()'s items:
// their figures are in Tree().Folded(folder), counted by -cl= and -dir as they were then.
//
// Several dumps are each read whole, then each measured into a tree of its own, grafted into
// one tree (TMergedDumps).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_file_system.h"
#include "dump/dump_merge.h"
#include "dump/dump_reader.h"
#include "scan/drive.h"
#include "scan/scanner.h"

namespace volumar {

class TImportedDump {
 public:
  TImportedDump() = default;
  TImportedDump(const TImportedDump&) = delete;
  TImportedDump& operator=(const TImportedDump&) = delete;
  // Gives the scan back the system's own file system.
  ~TImportedDump();

  // Reads the dump RunSettings.ImportFiles names and makes it the file system the scan walks.
  // False, with the message on the error stream, when it cannot be read or is not valid:
  // then nothing of it is kept.
  // With foldFiles its plain files are counted as it is read and kept nowhere (ReadDump's fold,
  // by RunSettings' -cl= and -dir): for a walk that needs nothing else of them.
  bool Load(bool foldFiles = false);
  // Reads the dump at path and checks it whole, without making it the scan's file system.
  // False, with the message on the error stream, as Load.
  bool LoadFrom(const std::string& path, bool foldFiles = false);
  // Makes the loaded dump the file system the scans walk, until this object goes.
  void Activate();
  bool Loaded() const { return Fs != nullptr; }
  bool Active() const { return Activated; }
  const TDumpTree& Tree() const { return Dump; }
  const TDumpMeta& Meta() const { return Dump.Meta(); }
  const std::string& Path() const { return File; }
  // The folder the dump was made of, as the dump names it: the walk's root.
  const std::string& RootPath() const { return Root; }
  // The cluster size the import counts with: -cl= when given, else the dump's own, else
  // ImportClusterSize.
  int32_t ClusterSize() const;
  // In place of the volume's figures: where the figures come from, and the cluster size a
  // scan would have used on a drive that gives none.
  void FillDriveStats() const;
  // Where the figures come from, for the statistics: the file, its writer, time and size.
  TDumpOrigin Origin() const;

 private:
  TDumpTree Dump;
  std::unique_ptr<TDumpFileSystem> Fs;
  bool Activated = false;
  std::string File;
  std::string Root;
  int64_t Bytes = 0;
};

// The cluster size of an import without -cl= of a dump that does not record one (a peer's).
inline constexpr int32_t ImportClusterSize = 4096;

// Several -import= dumps as one tree. Every dump is read and placed before anything is
// measured: one that cannot be read, or dumps that cannot make one tree, report nothing.
class TMergedDumps {
 public:
  // Reads the dumps named (foldFiles as TImportedDump::LoadFrom) and places them; false, with
  // the message on the error stream, when one cannot be read or they cannot make one tree:
  // then nothing of them is kept.
  bool Load(const std::vector<std::string>& files, std::string_view topName, bool foldFiles);
  bool Active() const { return !Parts.empty(); }
  // The merged root's name: the folder the dumps share, or the top row of dumps side by side.
  const std::string& RootPath() const { return Parts.front()->Place.front(); }
  // Every dump's origin and their sizes together, in place of the volume's figures.
  void FillDriveStats() const;
  // Measures each dump into a tree of its own, by its own cluster size and hard links, and
  // grafts them into root; the scan's totals and largest files become the merged tree's. Each
  // dump read is let go once measured. With graft (the scan's observer), the walks are told to
  // it as one walk of the merged tree. The tree takes shape's depth, size and sort rules (the
  // whole tree for a comparison, which cuts it to the run's after matching). False, with the
  // message written, when a dump's root could not be read: then root is left empty.
  bool Build(TDirEntry& root, const TTreeShape& shape, TGraftObserver* graft = nullptr);
  // Why the merged tree cannot be written as one dump (empty when it can): a dump holds one
  // machine's tree of one file system, counted with one cluster size.
  std::string ExportRefusal() const;
  // Whether the merged tree was walked across mounts: -mounts, or a dump written with it.
  bool EntersMounts() const;
  // The machine every dump names; empty when they name several, or none.
  std::string CommonHost() const;
  // The device of the first dump's root (ExportRefusal: every dump's).
  uint64_t RootDevice() const { return Parts.front()->Device; }
  // The cluster size of the first dump (ExportRefusal: every dump's).
  int32_t ClusterSize() const { return Parts.front()->Origin.ClusterSize; }

 private:
  struct TPart {
    std::unique_ptr<TImportedDump> Dump;  // let go once measured
    TDumpOrigin Origin;
    TDumpPlace Where;
    std::vector<std::string> Place;
    uint64_t Device = 0;
  };
  // For the first shard of a split scan, the top folders its other shards hold.
  std::vector<std::string> OtherShardsFolders(const TPart& first) const;

  std::vector<std::unique_ptr<TPart>> Parts;
  std::string TopName;
};

}  // namespace volumar
