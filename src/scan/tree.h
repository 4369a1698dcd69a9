// The folder tree: one node per folder, built by the scanner and read by every report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace volumar {

// csNew: only in the current tree; csGone: only in the earlier one, a row of figures now 0.
enum class TChangeState : uint8_t { csSame, csNew, csGone };

struct TDirEntry {
  std::string Name;
  int64_t Files = 0;
  int64_t Local = 0;
  int64_t Subs = 0;
  int64_t Waste = 0;
  // The bytes of the subfolders folded into it: its waste holds theirs, so its waste share is
  // taken against Local + Folded.
  int64_t Folded = 0;
  // A comparison with an earlier tree: the change of the total and of Files since then (for a
  // folded row, of everything folded into it), and whether the folder is on one side only.
  // Zero and csSame without a comparison. The file count's change is 32 bits, as file counts
  // compare (ChangeOfFiles), so that every scan's nodes grow by the one 64-bit field.
  int64_t Change = 0;
  TDirEntry* Next = nullptr;
  TDirEntry* FirstChild = nullptr;
  int32_t FilesChange = 0;
  bool Marked = false;  // MarkTruncated appended the marker to Name
  TChangeState State = TChangeState::csSame;

  // A scan makes and frees nodes by the hundred thousand: they come from slabs, without the
  // allocator's header on each.
  static void* operator new(size_t size);
  static void operator delete(void* node, size_t size) noexcept;
};

// True when a (the node being inserted) goes after b (a node already in the list).
using TSortCompare = bool (*)(const TDirEntry& a, const TDirEntry& b);

bool CompareNone(const TDirEntry& a, const TDirEntry& b);
bool CompareByName(const TDirEntry& a, const TDirEntry& b);
bool CompareByLocal(const TDirEntry& a, const TDirEntry& b);
bool CompareByTotal(const TDirEntry& a, const TDirEntry& b);
bool CompareByWaste(const TDirEntry& a, const TDirEntry& b);
bool CompareByFiles(const TDirEntry& a, const TDirEntry& b);
// Largest growth first, largest shrink last, equal changes by name.
bool CompareByChange(const TDirEntry& a, const TDirEntry& b);

// Where one-by-one insertion puts a node among the nodes it compares equal to.
enum class TTieRule : uint8_t {
  trAfterEquals,   // equals keep the order they came in
  trBeforeEquals,  // a later node goes in front of its equals
  trAtHead,        // every node goes in front: the list is the insertion order reversed
};

// One sort method: the word of "-sort=", its comparator and its tie rule.
struct TSortMethodInfo {
  TSortMethod Method;
  std::string_view Word;  // upper case
  TSortCompare Compare;
  TTieRule Tie;
};

// Every sort method, indexed by TSortMethod.
inline constexpr TSortMethodInfo SortMethods[] = {
    {smNone, "NONE", CompareNone, TTieRule::trAtHead},
    {smName, "NAME", CompareByName, TTieRule::trAfterEquals},
    {smLocal, "LOCAL", CompareByLocal, TTieRule::trBeforeEquals},
    {smTotal, "TOTAL", CompareByTotal, TTieRule::trBeforeEquals},
    {smWaste, "WASTE", CompareByWaste, TTieRule::trBeforeEquals},
    {smFiles, "FILES", CompareByFiles, TTieRule::trBeforeEquals},
    {smChange, "CHANGE", CompareByChange, TTieRule::trAfterEquals},
};

inline const TSortMethodInfo& SortMethodOf(TSortMethod method) {
  return SortMethods[method];
}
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
// A change of a file count as a node keeps it: beyond 32 bits it stops at the limit.
inline int32_t ChangeOfFiles(int64_t change) {
  return static_cast<int32_t>(std::clamp<int64_t>(change, INT32_MIN, INT32_MAX));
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
// Puts a detached node into parent's child list in front of the first node it does not go after.
void InsertSorted(TDirEntry* node, TDirEntry& parent, TSortCompare goesAfter);
// Puts detached nodes, given in the order they would be inserted one by one, into parent's
// child list: the same order as InsertSorted of each in turn with the method's comparator, ties
// included, without a walk per node. The nodes are reordered in place.
void InsertAllSorted(std::span<TDirEntry*> nodes, TDirEntry& parent, const TSortMethodInfo& method);
// Folds every descendant of node into node and frees them.
void CollapseChildren(TDirEntry& node);
// Folds a detached child and its descendants into parent and frees it.
void MergeInto(TDirEntry* child, TDirEntry& parent);
// Appends " ..." unless the name already holds it.
void MarkTruncated(TDirEntry& node);
// What is shown of a subfolder once measured, whose folder parent lies parentLevel levels deep
// (the root 1): at or below the deepest level shown (maxDepth) its subfolders are folded into
// it; smaller than the smallest folder shown (minSize), it is folded into parent, which is
// marked. True when child stays a row of its own, for the caller to insert into parent; false
// when it was folded in and freed. parent's Subs are the caller's to count.
bool KeepShown(TDirEntry& parent, TDirEntry* child, uint32_t parentLevel, uint32_t maxDepth,
               int64_t minSize);
// Puts parent's children back in the order of method, those it holds equal keeping the order
// they have (a list made of several lists, or of children whose figures changed).
void ResortChildren(TDirEntry& parent, const TSortMethodInfo& method);

inline constexpr std::string_view TruncatedMarker = " ...";

}  // namespace volumar
