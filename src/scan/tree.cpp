#include "scan/tree.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text.h"

namespace volumar {

#if defined(VOLUMAR_PLAIN_ALLOCATION)
// Sanitizer builds give each node its own allocation, so that a stale pointer is caught.
void* TDirEntry::operator new(size_t size) {
  return ::operator new(size);
}
void TDirEntry::operator delete(void* node, size_t) noexcept {
  ::operator delete(node);
}
#else
namespace {

// Freed nodes are kept for the next ones; slabs last as long as the program, and a slab's
// pages are touched only as its slots are handed out.
class TEntryPool {
 public:
  void* Take() {
    const std::lock_guard lock(mutex_);
    if (free_ != nullptr) {
      TFree* node = free_;
      free_ = node->Next;
      return node;
    }
    if (used_ == SlabEntries) {
      slabs_.emplace_back(new TSlot[SlabEntries]);
      used_ = 0;
    }
    return &slabs_.back()[used_++];
  }
  void Give(void* node) {
    const std::lock_guard lock(mutex_);
    free_ = new (node) TFree{free_};
  }

 private:
  struct TFree {
    TFree* Next;
  };
  struct TSlot {
    alignas(TDirEntry) std::byte Bytes[sizeof(TDirEntry)];
  };
  static constexpr size_t SlabEntries = 1024;

  std::mutex mutex_;
  TFree* free_ = nullptr;
  std::vector<std::unique_ptr<TSlot[]>> slabs_;
  size_t used_ = SlabEntries;  // slots of the newest slab handed out
};

TEntryPool& EntryPool() {
  static TEntryPool* const pool = new TEntryPool;  // never destroyed: nodes may outlive statics
  return *pool;
}

}  // namespace

void* TDirEntry::operator new(size_t size) {
  return size == sizeof(TDirEntry) ? EntryPool().Take() : ::operator new(size);
}
void TDirEntry::operator delete(void* node, size_t size) noexcept {
  if (node == nullptr) return;
  if (size == sizeof(TDirEntry))
    EntryPool().Give(node);
  else
    ::operator delete(node);
}
#endif

void NewEntry(std::string_view name, TDirEntry*& head) {
  auto* node = new TDirEntry;
  node->Name.assign(name);
  node->Next = head;
  head = node;
}

void InsertSorted(TDirEntry* node, TDirEntry& parent, TSortCompare goesAfter) {
  TDirEntry* prev = nullptr;
  TDirEntry* at = parent.FirstChild;
  while (at != nullptr && goesAfter(*node, *at)) {
    prev = at;
    at = at->Next;
  }
  node->Next = at;
  if (prev != nullptr)
    prev->Next = node;
  else
    parent.FirstChild = node;
}

namespace {

// Below this many nodes the comparator itself sorts as fast as keys could.
constexpr size_t KeyedSortMinimum = 16;

// Sorts nodes by upper-cased name, equal names keeping their order: the order that
// CompareByName gives, which compares UpperText of both names byte for byte. Each name is
// upper-cased once rather than at every comparison, and the comparisons read keys that lie
// side by side rather than two scattered nodes each, which is what lets a folder of a hundred
// thousand subfolders sort quickly. The keys lie in one text in the nodes' order, so the
// position of a key breaks ties and the sort needs no buffer of its own. False, with nodes
// untouched, when the keys would not fit 32-bit positions.
bool SortByNameKeys(std::span<TDirEntry*> nodes) {
  struct TKeyed {
    uint32_t Start;
    uint32_t Length;
    TDirEntry* Node;
  };
  size_t total = 0;
  for (const TDirEntry* n : nodes) total += n->Name.size();
  if (total > UINT32_MAX / 2) return false;
  std::string keys;
  keys.reserve(total);
  std::vector<TKeyed> keyed;
  keyed.reserve(nodes.size());
  for (TDirEntry* n : nodes) {
    const size_t start = keys.size();
    keys += UpperText(n->Name);
    if (keys.size() > UINT32_MAX) return false;
    keyed.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(keys.size() - start), n});
  }
  const char* base = keys.data();
  std::sort(keyed.begin(), keyed.end(), [base](const TKeyed& x, const TKeyed& y) {
    const int order = std::string_view(base + x.Start, x.Length)
                          .compare(std::string_view(base + y.Start, y.Length));
    return order != 0 ? order < 0 : x.Start < y.Start;
  });
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = keyed[i].Node;
  return true;
}

}  // namespace

void InsertAllSorted(std::span<TDirEntry*> nodes, TDirEntry& parent,
                     const TSortMethodInfo& method) {
  const TSortCompare cmp = method.Compare;
  // Only an empty list can be built in one go.
  if (parent.FirstChild != nullptr) {
    for (TDirEntry* n : nodes) InsertSorted(n, parent, cmp);
    return;
  }
  switch (method.Tie) {
    case TTieRule::trAfterEquals:
      // The walk passes every node that is not greater, so equal names keep insertion order.
      if (method.Method != smName || nodes.size() < KeyedSortMinimum || !SortByNameKeys(nodes))
        std::stable_sort(nodes.begin(), nodes.end(),
                         [cmp](const TDirEntry* x, const TDirEntry* y) { return !cmp(*x, *y); });
      break;
    case TTieRule::trBeforeEquals:
      // The walk stops at the first node that is not greater, so a later node goes in front of
      // its equals: insertion order reversed, then a stable descending sort.
      std::reverse(nodes.begin(), nodes.end());
      std::stable_sort(nodes.begin(), nodes.end(),
                       [cmp](const TDirEntry* x, const TDirEntry* y) { return cmp(*y, *x); });
      break;
    case TTieRule::trAtHead:
      std::reverse(nodes.begin(), nodes.end());
      break;
  }
  TDirEntry* next = nullptr;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    (*it)->Next = next;
    next = *it;
  }
  parent.FirstChild = next;
}

void CollapseChildren(TDirEntry& node) {
  if (node.FirstChild == nullptr) return;
  while (TDirEntry* c = node.FirstChild) {
    node.FirstChild = c->Next;
    MergeInto(c, node);
  }
  node.Folded = node.Subs;
}

void MergeInto(TDirEntry* child, TDirEntry& parent) {
  CollapseChildren(*child);
  parent.Files = SatAdd(parent.Files, child->Files);
  parent.Waste = SatAdd(parent.Waste, child->Waste);
  parent.FilesChange = ChangeOfFiles(int64_t{parent.FilesChange} + child->FilesChange);
  delete child;
}

bool KeepShown(TDirEntry& parent, TDirEntry* child, uint32_t parentLevel, uint32_t maxDepth,
               int64_t minSize) {
  const int64_t total = TotalOf(*child);
  if (parentLevel >= maxDepth && child->FirstChild != nullptr) {
    CollapseChildren(*child);
    MarkTruncated(*child);
  }
  if (minSize > total) {
    MarkTruncated(parent);
    SatAddTo(parent.Folded, total);
    MergeInto(child, parent);
    return false;
  }
  return true;
}

void ResortChildren(TDirEntry& parent, const TSortMethodInfo& method) {
  std::vector<TDirEntry*> nodes;
  for (TDirEntry* c = parent.FirstChild; c != nullptr; c = c->Next) nodes.push_back(c);
  parent.FirstChild = nullptr;
  // InsertAllSorted takes nodes in the order one-by-one insertion would meet them: the order
  // that leaves equals as they stand is the list's own where equals keep their order, and the
  // list reversed where each goes in front of its equals.
  if (method.Tie != TTieRule::trAfterEquals) std::reverse(nodes.begin(), nodes.end());
  InsertAllSorted(nodes, parent, method);
}

void MarkTruncated(TDirEntry& node) {
  if (node.Name.find(TruncatedMarker) != std::string::npos) return;
  node.Name.append(TruncatedMarker);
  node.Marked = true;
}

std::string_view RealName(const TDirEntry& e) {
  std::string_view name = e.Name;
  if (e.Marked && name.ends_with(TruncatedMarker)) name.remove_suffix(TruncatedMarker.size());
  return name;
}

namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Negative, zero or positive as upper-cased a sorts before, with or after upper-cased b.
int CompareUpper(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    // Same result as comparing UpperText of both, without building the two texts.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(platform::AsciiUpper(a[i]));
      const auto y = static_cast<unsigned char>(platform::AsciiUpper(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  // std::string compares as unsigned bytes, the shorter prefix first.
  return UpperText(a).compare(UpperText(b));
}

}  // namespace

bool CompareNone(const TDirEntry&, const TDirEntry&) {
  return false;
}
bool CompareByName(const TDirEntry& a, const TDirEntry& b) {
  return CompareUpper(a.Name, b.Name) >= 0;
}
bool CompareByLocal(const TDirEntry& a, const TDirEntry& b) {
  return b.Local > a.Local;
}
bool CompareByTotal(const TDirEntry& a, const TDirEntry& b) {
  return TotalOf(b) > TotalOf(a);
}
bool CompareByWaste(const TDirEntry& a, const TDirEntry& b) {
  return b.Waste > a.Waste;
}
bool CompareByFiles(const TDirEntry& a, const TDirEntry& b) {
  return a.Files < b.Files;
}
bool CompareByChange(const TDirEntry& a, const TDirEntry& b) {
  if (a.Change != b.Change) return b.Change > a.Change;
  return CompareByName(a, b);
}

}  // namespace volumar
