// The folder tree: one node per folder, built by the scanner and read by every report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace volumar {

struct TDirEntry {
  std::string Name;
  int32_t Files = 0;
  int64_t Local = 0;
  int64_t Subs = 0;
  int64_t Waste = 0;
  TDirEntry* Next = nullptr;
  TDirEntry* FirstChild = nullptr;
};

// Allocates a node named name and prepends it to the list at head.
void NewEntry(std::string_view name, TDirEntry*& head);
// Puts a detached node into parent's child list where RunSettings.SortCompare places it.
void InsertSorted(TDirEntry* node, TDirEntry& parent);
// Puts detached nodes, given in the order they would be inserted one by one, into parent's
// child list: the same order as InsertSorted of each in turn, ties included, without a walk
// per node. The nodes are reordered in place.
void InsertAllSorted(std::span<TDirEntry*> nodes, TDirEntry& parent);
// Folds every descendant of node into node and frees them.
void CollapseChildren(TDirEntry& node);
// Folds a detached child and its descendants into parent and frees it.
void MergeInto(TDirEntry* child, TDirEntry& parent);
// Appends " ..." unless the name already holds it.
void MarkTruncated(TDirEntry& node);

inline constexpr std::string_view TruncatedMarker = " ...";

}  // namespace volumar
