// Several dumps made one tree: where each dump's tree goes, and the grafting of the trees.
//
// Dumps of one machine whose roots lie on one drive (every root on POSIX) merge by path: the
// dumps of /srv/a and /srv/b become /srv with a and b below it, and the folders between a root
// and the folder they share hold nothing of their own. Dumps of several machines, or of several
// drives, stand side by side under one top row, each machine's tree headed by its name
// ("web1:/srv"). The shards of one split scan share their root: the first gives the root's own
// figures, every shard its top folders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_observer.h"
#include "scan/tree.h"

namespace volumar {

// What the merge knows of a dump before its tree is measured.
struct TDumpPlace {
  std::string File;  // as the user named it, for messages
  std::string Host;  // the machine the dump names; empty when it names none
  std::string Root;  // the folder the dump was made of
  uint32_t Shard = 0;
  uint32_t ShardCount = 0;  // 0 for a whole scan
};

// The rows from the merged tree's root down to each dump's root, one list for each dump in the
// order given; the first row of every list is the merged root (topName for dumps side by
// side). False with the message in *message when the dumps cannot make one tree: two dumps of
// one folder of one machine, one dump's folder inside another's (its files would count twice),
// the shards of a scan incomplete, given twice or mixed with a whole dump of their folder.
bool PlanMerge(std::span<const TDumpPlace> dumps, std::string_view topName,
               std::vector<std::vector<std::string>>& places, std::string* message);

// One dump's measured tree and its place.
struct TMergePart {
  std::vector<std::string> Place;  // from PlanMerge
  TDirEntry* Tree = nullptr;       // its root; the graft takes it
  uint32_t Shard = 0;              // 1 for the shard holding the root's own figures
};

// How the report shows the tree: the depth and size rules, and the sort.
struct TShowRules {
  uint32_t MaxDepth = 255;
  int64_t MinSize = 0;
  const TSortMethodInfo* Sort = &SortMethods[smName];
};

// Puts every part's tree at its place in one tree, merged (an empty node, which becomes the
// merged root). The rows the graft makes, and the dumps' roots, follow the rules as a scan's
// folders do: the trees must have been measured with their levels above them counted and the
// size rule left to this (TGraftPoint's KeepTop).
void GraftTrees(std::vector<TMergePart>& parts, TDirEntry& merged, const TShowRules& rules);

// The files and waste of every folder of the tree, as a scan's totals count them.
void SumFigures(const TDirEntry& root, int64_t& files, int64_t& waste);

// The walks of several dumps told to one observer as the walk of their merged tree (a dump
// writer's exporter: the export of the merge is one dump again). Before each walk, Enter gives
// the dump's place; the rows the merge makes are opened and closed around the walks, and the
// shards of one scan share one root: its own entries come from the first shard (so the walks
// go in the order of their places, the first shard first), the other shards give only the
// folders of their own.
class TGraftObserver : public IScanObserver {
 public:
  // device: the device of every dump's root, which the rows the merge makes take too (a row
  // on another device than the folders below it would make them mount points).
  TGraftObserver(IScanObserver& out, uint64_t device) : Out(out), Device(device) {}

  // The next walk is of the dump at place; shard 1 or more for a shard of a split scan (0 for a
  // whole dump). The first shard lists every top entry, those of the other shards as passed
  // over: others names the folders the other shards give, which the first shard's walk does
  // not give again.
  void Enter(std::span<const std::string> place, uint32_t shard,
             std::vector<std::string> others = {});
  // After the last walk: closes every row still open.
  void Finish();

  void FolderBegin(std::string_view name, const platform::TListEntry& self) override;
  void Entry(const platform::TListEntry& e) override;
  void Excluded(const platform::TListEntry& e) override;
  void FolderListed(int64_t entries, int64_t cluster) override;
  void FolderUnread(std::string_view name) override;
  void FolderEnd() override;

 private:
  // Whether the walk gives the root's entry e: a later shard gives only its folders, the first
  // none that another shard gives.
  bool Gives(const platform::TListEntry& e) const;

  IScanObserver& Out;
  uint64_t Device;
  std::vector<std::string> Open;  // the rows open, the merged root first
  std::string RootName;           // the row the walk's root goes in
  size_t Depth = 0;               // the walk's folders open: 1 inside its root
  bool Listing = false;           // between a FolderBegin and the end of that folder's listing
  bool Joining = false;           // the walk's root is open already (a later shard)
  std::vector<std::string> Others;  // sorted
};

}  // namespace volumar
