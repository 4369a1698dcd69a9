// -compare=FILE: the earlier side of a comparison. The dump is read through the import and
// walked by the scanner into a tree of its own, whole, before the current tree is measured.
#pragma once

#include <string>

#include "scan/compare.h"
#include "scan/drive.h"
#include "scan/tree.h"

namespace volumar {

class TEarlierTree {
 public:
  TEarlierTree() = default;
  TEarlierTree(const TEarlierTree&) = delete;
  TEarlierTree& operator=(const TEarlierTree&) = delete;
  ~TEarlierTree() { CollapseChildren(Root); }

  // Reads the dump file names and builds its tree with the run's rules (excludes, -cl=, the
  // sort of sort); the scan totals are left as they were. False, with the message on the
  // error stream, when the dump cannot be read or is not valid.
  bool Load(const std::string& file, TSortMethod sort);
  bool Active() const { return Loaded; }
  const TDumpOrigin& Origin() const { return Dump; }
  // Marks now, the whole current tree, with its changes against this tree, which it empties.
  TChangeSummary MatchInto(TDirEntry& now, TSortMethod sort) { return MatchTrees(now, Root, sort); }

 private:
  TDirEntry Root;
  TDumpOrigin Dump;
  bool Loaded = false;
};

// The shape of the current side's scan in a comparison: the whole tree, in the run's order
// (by name where the order is the change, not known before the match).
TTreeShape WholeTreeShape();

}  // namespace volumar
