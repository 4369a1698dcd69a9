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
  int64_t Files = 0;
  int64_t Local = 0;
  int64_t Subs = 0;
  int64_t Waste = 0;
  // The bytes of the subfolders folded into it: its waste holds theirs, so its waste share is
  // taken against Local + Folded.
  int64_t Folded = 0;
  TDirEntry* Next = nullptr;
  TDirEntry* FirstChild = nullptr;
  bool Marked = false;  // MarkTruncated appended the marker to Name
};

// Sums of byte figures stop at the largest 64-bit value rather than wrap: a folder never turns
// negative or vanishes for its size.
inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline void SatAddTo(int64_t& to, int64_t b) {
  to = SatAdd(to, b);
}
// Local + Subs.
inline int64_t TotalOf(const TDirEntry& e) {
  return SatAdd(e.Local, e.Subs);
}
// What the waste share of a row is taken against: its own bytes and those folded into it.
inline int64_t WasteBaseOf(const TDirEntry& e) {
  return SatAdd(e.Local, e.Folded);
}
// The folder's name as it is on the disk, without the marker MarkTruncated appended.
std::string_view RealName(const TDirEntry& e);

// Allocates a node named name and prepends it to the list at head.
void NewEntry(std::string_view name, TDirEntry*& head);
// Puts a detached node into parent's child list where RunSettings.SortCompare places it.
void InsertSorted(TDirEntry* node, TDirEntry& parent);
// Puts detached nodes, given in the order they would be inserted one by one, into parent's
// child list: the same order as InsertSorted of each in turn, ties included, without a walk
// per node. The nodes are reordered in place.
void InsertAllSorted(std::span<TDirEntry*> nodes, TDirEntry& parent);
// Folds every descendant of node into node and frees them; their bytes count as folded.
void CollapseChildren(TDirEntry& node);
// Folds a detached child and its descendants into parent and frees it.
void MergeInto(TDirEntry* child, TDirEntry& parent);
// Appends " ..." unless the name already holds it.
void MarkTruncated(TDirEntry& node);

inline constexpr std::string_view TruncatedMarker = " ...";

}  // namespace volumar
