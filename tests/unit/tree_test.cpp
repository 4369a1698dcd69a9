// The folder tree: insertion order and its tie rules, the one-pass child list build, folding,
// merging and the truncation marker.
#include "scan/tree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/text.h"
#include "fakes.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;

// The fixture owns one parent node; TearDown collapses its children so that nodes a test hangs
// under parent with NewEntry are folded away before the process state is torn down.
class TreeTest : public ProcessStateTest {
 protected:
  void TearDown() override {
    CollapseChildren(parent);
    ProcessStateTest::TearDown();
  }
  TDirEntry parent;
};

// Walks the sibling chain from FirstChild through Next, so it yields the children in list order.
std::vector<std::string> ChildNames(const TDirEntry& node) {
  std::vector<std::string> names;
  for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next) names.push_back(c->Name);
  return names;
}

// One insertion scenario: a label shown by SCOPED_TRACE, the comparator under test, and the child
// order expected after all inserts.
struct TInsertCase {
  const char* Label;
  TSortCompare Compare;
  // Inserted in this order: name and the one key the comparator reads.
  std::vector<std::pair<std::string, int64_t>> Nodes;
  std::vector<std::string> Expected;
};

TEST_F(TreeTest, InsertSortedPlacesNodesByComparatorAndTieRule) {
  // Tie rule by example for files: a(3) gives [a]; b(5) is larger, so it goes first, giving [b,a];
  // c(3) equals a and goes in front of it, giving [b,c,a]. Names that are equal after upper-casing
  // go the other way: the later one goes after the earlier.
  const std::vector<TInsertCase> cases = {
      {"none puts each at the head", CompareNone, {{"A", 0}, {"B", 0}, {"C", 0}}, {"C", "B", "A"}},
      {"name ascending", CompareByName, {{"b", 0}, {"c", 0}, {"a", 0}}, {"a", "b", "c"}},
      {"name equal after upper-casing: second after first",
       CompareByName,
       {{"abc", 0}, {"ABC", 0}, {"aBc", 0}},
       {"abc", "ABC", "aBc"}},
      {"name prefix first", CompareByName, {{"data2", 0}, {"data", 0}}, {"data", "data2"}},
      {"name upper-cased before comparing",
       CompareByName,
       {{"_x", 0}, {"b", 0}, {"Z", 0}},
       {"b", "Z", "_x"}},
      {"files descending, equal goes in front",
       CompareByFiles,
       {{"a", 3}, {"b", 5}, {"c", 3}},
       {"b", "c", "a"}},
      {"local descending, equal goes in front",
       CompareByLocal,
       {{"a", 10}, {"b", 10}, {"c", 20}},
       {"c", "b", "a"}},
      {"total descending", CompareByTotal, {{"a", 1}, {"b", 3}, {"c", 2}}, {"b", "c", "a"}},
      {"waste descending, equal goes in front",
       CompareByWaste,
       {{"a", 7}, {"b", 7}, {"c", 0}},
       {"b", "a", "c"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.Label);
    TDirEntry p;
    for (const auto& [name, key] : tc.Nodes) {
      // The single key is copied into Files, Local and Waste, so whichever field the comparator
      // reads holds it.
      auto* n = new TDirEntry;
      n->Name = name;
      n->Files = static_cast<int32_t>(key);
      n->Local = key;
      n->Waste = key;
      n->Next = reinterpret_cast<TDirEntry*>(0x1);  // a stale link must be overwritten
      InsertSorted(n, p, tc.Compare);
    }
    EXPECT_EQ(ChildNames(p), tc.Expected);
    // Each case builds its list on a local p, so that list is collapsed here rather than by the
    // fixture.
    CollapseChildren(p);
  }
}

TEST_F(TreeTest, TotalComparesLocalPlusSubs) {
  TDirEntry a, b;
  a.Local = 10;
  a.Subs = 100;
  b.Local = 50;
  b.Subs = 50;
  EXPECT_FALSE(CompareByTotal(a, b));  // 110 against 100: a goes first
  EXPECT_TRUE(CompareByTotal(b, a));
}

TEST_F(TreeTest, NameComparisonMatchesUpperTextAsUnsignedBytes) {
  // Mixed ASCII, characters around the letters, UTF-8 letters with case and a stray byte.
  const std::vector<std::string> pieces = {"a", "A", "z",        "Z",        "_",    "[",   "`",
                                           "{", "0", "\xC3\xA9", "\xC3\x89", "\xFF", "\x80"};
  // The fixed seed makes every run draw the same 3000 pairs, so a failing pair can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    TDirEntry a, b;
    for (int k = rng() % 4; k > 0; --k) a.Name += pieces[rng() % pieces.size()];
    for (int k = rng() % 4; k > 0; --k) b.Name += pieces[rng() % pieces.size()];
    // std::string::compare compares char traits like memcmp, so bytes order as unsigned.
    // CompareByName must be true exactly when a's upper-cased name is not below b's.
    const bool expected = UpperText(a.Name).compare(UpperText(b.Name)) >= 0;
    ASSERT_EQ(CompareByName(a, b), expected) << "'" << a.Name << "' vs '" << b.Name << "'";
  }
}

// Building a child list in one go must give exactly what inserting one by one gives.
TEST_F(TreeTest, InsertAllSortedEqualsSequentialInsertion) {
  // Case variants and two UTF-8 letters make many names equal after upper-casing, which exercises
  // the tie rule.
  const char* names[] = {"a", "A", "b", "B", "ab", "Ab", "_", "\xC3\xA9", "\xC3\x89"};
  std::mt19937 rng(11);
  for (const TSortMethodInfo& method : SortMethods) {
    for (size_t count : {0u, 1u, 2u, 7u, 300u}) {
      SCOPED_TRACE(std::string(method.Word) + " " + std::to_string(count));
      // The two vectors hold identical copies. The orders are compared by index because the names
      // repeat.
      std::vector<TDirEntry> one(count), all(count);
      for (size_t i = 0; i < count; ++i) {
        TDirEntry& n = one[i];
        n.Name = names[rng() % std::size(names)];
        n.Files = static_cast<int32_t>(rng() % 4);
        n.Local = rng() % 4;
        n.Subs = rng() % 3;
        n.Waste = rng() % 4;
        all[i] = n;
      }
      TDirEntry p1, p2;
      for (auto& n : one) InsertSorted(&n, p1, method.Compare);
      std::vector<TDirEntry*> batch;
      for (auto& n : all) batch.push_back(&n);
      InsertAllSorted(batch, p2, method);
      std::vector<size_t> order1, order2;
      // Subtracting the vector's base from a node pointer recovers the node's index.
      for (TDirEntry* c = p1.FirstChild; c != nullptr; c = c->Next)
        order1.push_back(c - one.data());
      for (TDirEntry* c = p2.FirstChild; c != nullptr; c = c->Next)
        order2.push_back(c - all.data());
      ASSERT_EQ(order1, order2);
    }
  }
}

TEST_F(TreeTest, InsertAllSortedIntoANonEmptyListKeepsSequentialOrder) {
  // The list already holds "b", so the batch must merge with existing children. "B" lands after
  // "b" because the equal name that comes later goes after.
  NewEntry("b", parent.FirstChild);
  std::vector<TDirEntry*> batch;
  for (const char* n : {"c", "a", "B"}) {
    TDirEntry* head = nullptr;
    // Each batch node gets its own null head, so it is created unlinked.
    NewEntry(n, head);
    batch.push_back(head);
  }
  InsertAllSorted(batch, parent, SortMethodOf(smName));
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "B", "c"}));
}

TEST_F(TreeTest, NewEntryPrependsAZeroedNode) {
  TDirEntry* head = nullptr;
  NewEntry("first", head);
  NewEntry("second", head);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->Name, "second");
  EXPECT_EQ(head->Files, 0);
  EXPECT_EQ(head->Local + head->Subs + head->Waste, 0);
  EXPECT_EQ(head->FirstChild, nullptr);
  ASSERT_NE(head->Next, nullptr);
  EXPECT_EQ(head->Next->Name, "first");
  parent.FirstChild = head;  // freed by the fixture
}

// parent(1 file, waste 10) > c1(2, 20) > g(4, 40); parent > c2(8, 80)
void BuildFamily(TDirEntry& parent) {
  parent.Files = 1;
  parent.Waste = 10;
  parent.Local = 1000;
  parent.Subs = 5000;
  NewEntry("c2", parent.FirstChild);
  parent.FirstChild->Files = 8;
  parent.FirstChild->Waste = 80;
  NewEntry("c1", parent.FirstChild);
  parent.FirstChild->Files = 2;
  parent.FirstChild->Waste = 20;
  NewEntry("g", parent.FirstChild->FirstChild);
  parent.FirstChild->FirstChild->Files = 4;
  parent.FirstChild->FirstChild->Waste = 40;
}

// Files add up as 1+2+4+8=15 and Waste as 10+20+40+80=150. Local and Subs are not folded in.
TEST_F(TreeTest, CollapseChildrenFoldsCountsAndWasteButNotBytes) {
  BuildFamily(parent);
  CollapseChildren(parent);
  EXPECT_EQ(parent.FirstChild, nullptr);
  EXPECT_EQ(parent.Next, nullptr);
  EXPECT_EQ(parent.Files, 15);
  EXPECT_EQ(parent.Waste, 150);
  EXPECT_EQ(parent.Local, 1000);
  EXPECT_EQ(parent.Subs, 5000);

  CollapseChildren(parent);  // nothing left: no change
  EXPECT_EQ(parent.Files, 15);
  EXPECT_EQ(parent.Waste, 150);
}

// c1 is unlinked from parent's list first, so MergeInto folds c1 and g while c2 stays a child.
TEST_F(TreeTest, MergeIntoFoldsTheWholeDetachedSubtree) {
  BuildFamily(parent);
  TDirEntry* c1 = parent.FirstChild;
  parent.FirstChild = c1->Next;
  c1->Next = nullptr;
  MergeInto(c1, parent);
  EXPECT_EQ(parent.Files, 1 + 2 + 4);
  EXPECT_EQ(parent.Waste, 10 + 20 + 40);
  EXPECT_EQ(parent.Local + parent.Subs, 6000);
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"c2"}));
}

TEST_F(TreeTest, MarkTruncatedAddsTheMarkerOnce) {
  // The marker counts as present when " ..." appears anywhere in the name. "Photos..." lacks the
  // space, so it still gets the marker.
  const std::pair<std::string, std::string> cases[] = {
      {"Photos", "Photos ..."},       {"Photos ...", "Photos ..."},
      {"a ... b", "a ... b"},  // the marker anywhere in the name
      {"Photos...", "Photos... ..."}, {"", " ..."},
  };
  for (const auto& [name, expected] : cases) {
    TDirEntry n;
    n.Name = name;
    // Each name is marked twice to check that the second call adds nothing.
    MarkTruncated(n);
    MarkTruncated(n);
    EXPECT_EQ(n.Name, expected) << name;
  }
}

}  // namespace
}  // namespace volumar
