#include "scan/compare.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace volumar {

namespace {

// The child lists of every open level lie in one vector, each level's above its parent's,
// so that matching a tree allocates nothing per folder once the widest levels have fitted.
class TMatcher {
 public:
  explicit TMatcher(TSortMethod sort) : Method(SortMethodOf(sort)) {}

  void Match(TDirEntry& now, TDirEntry& then) {
    now.Change = TotalOf(now) - TotalOf(then);
    Count(now, now.Files - then.Files, TChangeState::csSame);
    const size_t thenBase = Lists.size();
    PushSorted(then.FirstChild);
    const size_t nowBase = Lists.size();
    PushSorted(now.FirstChild);
    const size_t end = Lists.size();
    const size_t goneBase = GoneHere.size();
    then.FirstChild = nullptr;
    size_t i = thenBase;
    size_t j = nowBase;
    while (i < nowBase || j < end) {
      const int order = i == nowBase ? 1
                        : j == end   ? -1
                                     : std::string_view(Lists[i]->Name).compare(Lists[j]->Name);
      if (order < 0) {
        Empty(*Lists[i]);
        GoneHere.push_back(Lists[i++]);
      } else if (order > 0) {
        New(*Lists[j++]);
      } else {
        TDirEntry* old = Lists[i++];
        Match(*Lists[j++], *old);
        delete old;  // its subfolders are freed or moved by now
      }
    }
    Lists.resize(thenBase);
    PlaceGone(std::span<TDirEntry*>(GoneHere).subspan(goneBase), now);
    GoneHere.resize(goneBase);
  }

  TChangeSummary Summary;

 private:
  // The list from head, sorted by name as bytes; equal names (which no folder holds twice, but
  // a dump may) pair up in the order they came.
  void PushSorted(TDirEntry* head) {
    const size_t base = Lists.size();
    for (TDirEntry* e = head; e != nullptr; e = e->Next) Lists.push_back(e);
    std::stable_sort(Lists.begin() + static_cast<std::ptrdiff_t>(base), Lists.end(),
                     [](const TDirEntry* x, const TDirEntry* y) { return x->Name < y->Name; });
  }

  void Count(TDirEntry& e, int64_t filesChange, TChangeState state) {
    e.FilesChange = ChangeOfFiles(filesChange);
    e.State = state;
    SatAddTo(Summary.FilesChange, filesChange);
    if (state == TChangeState::csNew) ++Summary.NewFolders;
    if (state == TChangeState::csGone) ++Summary.GoneFolders;
  }

  void New(TDirEntry& e) {
    e.Change = TotalOf(e);
    Count(e, e.Files, TChangeState::csNew);
    for (TDirEntry* c = e.FirstChild; c != nullptr; c = c->Next) New(*c);
  }

  // What was there is now nothing: the figures become the change, and the row stays.
  void Empty(TDirEntry& e) {
    e.Change = -TotalOf(e);
    Count(e, -e.Files, TChangeState::csGone);
    e.Files = e.Local = e.Subs = e.Waste = e.Folded = 0;
    for (TDirEntry* c = e.FirstChild; c != nullptr; c = c->Next) Empty(*c);
  }

  // Puts the gone folders into parent's child list, which the scan sorted, where the sort puts
  // each: sorted among themselves, then merged in one pass, so that a folder that lost many
  // subfolders costs no walk of its list for each.
  void PlaceGone(std::span<TDirEntry*> gone, TDirEntry& parent) {
    if (gone.empty()) return;
    const TSortCompare goesAfter = Method.Compare;
    if (Method.Tie == TTieRule::trAtHead) {
      for (TDirEntry* g : gone) {
        g->Next = parent.FirstChild;
        parent.FirstChild = g;
      }
      return;
    }
    // A strict order from the comparator: names compare "not before or equal", figures strictly.
    const bool afterEquals = Method.Tie == TTieRule::trAfterEquals;
    std::stable_sort(gone.begin(), gone.end(), [&](const TDirEntry* x, const TDirEntry* y) {
      return afterEquals ? !goesAfter(*x, *y) : goesAfter(*y, *x);
    });
    TDirEntry** link = &parent.FirstChild;
    for (TDirEntry* g : gone) {
      while (*link != nullptr && goesAfter(*g, **link)) link = &(*link)->Next;
      g->Next = *link;
      *link = g;
      link = &g->Next;
    }
  }

  const TSortMethodInfo& Method;
  std::vector<TDirEntry*> Lists;
  std::vector<TDirEntry*> GoneHere;  // the gone folders of the open levels, each level's together
};

bool Unchanged(const TDirEntry& e, int64_t minChange) {
  const int64_t change = e.Change;
  return change > -minChange && change < minChange;
}

class TShaper {
 public:
  TShaper(const TTreeShape& shape, int64_t minChange) : Shape(shape), MinChange(minChange) {}

  // node is at level (the root 1); its subfolders are shaped before it decides on each.
  void Apply(TDirEntry& node, uint32_t level) {
    TDirEntry* next = node.FirstChild;
    node.FirstChild = nullptr;
    const size_t base = Kept.size();
    while (TDirEntry* child = next) {
      next = child->Next;
      child->Next = nullptr;
      if (level < Shape.MaxDepth) Apply(*child, level + 1);
      if (!KeepShown(node, child, level, Shape.MaxDepth, Shape.MinFolderSize)) continue;
      if (MinChange > 0 && child->FirstChild == nullptr && Unchanged(*child, MinChange)) {
        MarkTruncated(node);
        SatAddTo(node.Folded, TotalOf(*child));
        MergeInto(child, node);
        continue;
      }
      Kept.push_back(child);
    }
    const std::span<TDirEntry*> kept = std::span<TDirEntry*>(Kept).subspan(base);
    // The scan put them in order already, but for the change, which it did not know.
    if (Shape.Sort == smChange) {
      InsertAllSorted(kept, node, SortMethodOf(smChange));
    } else {
      TDirEntry* head = nullptr;
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        (*it)->Next = head;
        head = *it;
      }
      node.FirstChild = head;
    }
    Kept.resize(base);
  }

 private:
  TTreeShape Shape;
  int64_t MinChange;
  std::vector<TDirEntry*> Kept;
};

}  // namespace

TChangeSummary MatchTrees(TDirEntry& now, TDirEntry& then, TSortMethod sort) {
  TMatcher matcher(sort);
  matcher.Match(now, then);
  return matcher.Summary;
}

void ShapeMatchedTree(TDirEntry& root, const TTreeShape& shape, int64_t minChange) {
  TShaper(shape, minChange).Apply(root, 1);
}

}  // namespace volumar
