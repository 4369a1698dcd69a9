// Matching a tree with an earlier one: by path below the roots, byte for byte; gone folders as
// rows of the current tree; the report's limits applied after the match.
#include "scan/compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;

// A folder of the test's trees: its own bytes and files, and its subfolders.
struct TSpec {
  // Name is matched against the earlier tree byte for byte, so names that differ only in case are
  // different folders.
  std::string Name;
  // Local and Files are the folder's own figures; Build copies them and sums Subs from the
  // children.
  int64_t Local;
  int64_t Files;
  std::vector<TSpec> Kids;
};

// Builds spec's subfolders under node as a scan would: Subs summed, children in the given order.
void Build(TDirEntry& node, const TSpec& spec) {
  node.Local = spec.Local;
  node.Files = spec.Files;
  // Walks the kids backwards because each NewEntry call puts the new entry at the head of
  // FirstChild, so the finished list comes out in spec order.
  for (auto it = spec.Kids.rbegin(); it != spec.Kids.rend(); ++it) {
    NewEntry(it->Name, node.FirstChild);
    Build(*node.FirstChild, *it);
    // The child's total is added only after its own subtree is built, so Subs at every level
    // covers all descendants.
    node.Subs += TotalOf(*node.FirstChild);
  }
}

// Each row in report order: the path below the root, total, change, files change and state.
void Rows(const TDirEntry& node, const std::string& path, std::vector<std::string>& out) {
  // Indexed by the entry's State cast to int, so this order must follow the state values:
  // unchanged, new, gone.
  static const char* const states[] = {"", " new", " gone"};
  out.push_back(path + " " + std::to_string(TotalOf(node)) + " " + std::to_string(node.Change) +
                " " + std::to_string(node.FilesChange) + states[static_cast<int>(node.State)]);
  // Parent before children, the order every expected row list follows.
  for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next)
    Rows(*c, path + "/" + c->Name, out);
}

class CompareTest : public ProcessStateTest {
 protected:
  // Frees both trees' children before the base teardown runs.
  void TearDown() override {
    CollapseChildren(now);
    CollapseChildren(then);
    ProcessStateTest::TearDown();
  }
  std::vector<std::string> Match(const TSpec& nowSpec, const TSpec& thenSpec,
                                 TSortMethod sort = smName) {
    Build(now, nowSpec);
    Build(then, thenSpec);
    summary = MatchTrees(now, then, sort);
    // Matching leaves the earlier tree with no children; its unpaired folders turn up in the
    // current tree as gone rows.
    EXPECT_EQ(then.FirstChild, nullptr);
    std::vector<std::string> rows;
    Rows(now, "", rows);
    return rows;
  }
  TDirEntry now;
  TDirEntry then;
  TChangeSummary summary;
};

TEST_F(CompareTest, MatchesByPathByteForByteWhateverTheRootsAreCalled) {
  now.Name = "/srv";
  then.Name = "/mnt/old/srv";
  // Traced: now is 10 + (100 + 5) + 7 = 122 and then is 10 + 50 + (60 + 5) = 125, so the root
  // changes by -3 and Docs by 105 - 65 = 40.
  const auto rows = Match({"", 10, 1, {{"Docs", 100, 2, {{"a", 5, 1, {}}}}, {"new", 7, 1, {}}}},
                          {"", 10, 1, {{"docs", 50, 1, {}}, {"Docs", 60, 1, {{"a", 5, 1, {}}}}}});
  EXPECT_EQ(rows, (std::vector<std::string>{
                      " 122 -3 0",       // 122 now, 125 then; its own files as they were
                      "/Docs 105 40 1",  // case counts: docs is another folder
                      "/Docs/a 5 0 0",
                      "/docs 0 -50 -1 gone",
                      "/new 7 7 1 new",
                  }));
  EXPECT_EQ(summary.NewFolders, 1);
  EXPECT_EQ(summary.GoneFolders, 1);
  // Files are 5 now against 4 then: Docs gains one, new brings one, docs loses one.
  EXPECT_EQ(summary.FilesChange, 1);
}

TEST_F(CompareTest, GoneSubtreesStayWholeAndTakeTheirPlaceInTheOrder) {
  // With smTotal the gone mid has a current total of 0, so it sorts after small; its child in
  // stays beneath it, gone as well.
  const auto rows = Match(
      {"", 1, 0, {{"big", 90, 1, {}}, {"small", 2, 1, {}}}},
      {"", 1, 0, {{"big", 90, 1, {}}, {"mid", 30, 3, {{"in", 4, 2, {}}}}, {"small", 2, 1, {}}}},
      smTotal);
  EXPECT_EQ(rows, (std::vector<std::string>{" 93 -34 0", "/big 90 0 0", "/small 2 0 0",
                                            "/mid 0 -34 -3 gone", "/mid/in 0 -4 -2 gone"}));
  // Both gone folders are counted, and their files sum to -3 for mid plus -2 for in.
  EXPECT_EQ(summary.GoneFolders, 2);
  EXPECT_EQ(summary.FilesChange, -5);
}

TEST_F(CompareTest, GoneFoldersFallAmongTheOthersByName) {
  // The expected order puts a before B and C before d, so the name order here ignores case.
  const auto rows = Match(
      {"", 0, 0, {{"B", 1, 0, {}}, {"d", 1, 0, {}}}},
      {"",
       0,
       0,
       {{"a", 1, 0, {}}, {"B", 1, 0, {}}, {"C", 1, 0, {}}, {"d", 1, 0, {}}, {"e", 1, 0, {}}}});
  EXPECT_EQ(rows, (std::vector<std::string>{" 2 -3 0", "/a 0 -1 0 gone", "/B 1 0 0",
                                            "/C 0 -1 0 gone", "/d 1 0 0", "/e 0 -1 0 gone"}));
}

TEST_F(CompareTest, TwinNamesOfADumpPairUpInTheirOrder) {
  // The first earlier x (3 bytes) pairs with the single current x, giving 1 - 3 = -2; the second
  // (8 bytes) is left over as gone, and the root is 1 against 11.
  const auto rows =
      Match({"", 0, 0, {{"x", 1, 1, {}}}}, {"", 0, 0, {{"x", 3, 1, {}}, {"x", 8, 1, {}}}});
  EXPECT_EQ(rows, (std::vector<std::string>{" 1 -10 0", "/x 1 -2 0", "/x 0 -8 -1 gone"}));
}

TEST_F(CompareTest, LimitsFoldTheMatchedTreeKeepingEveryChange) {
  struct TCase {
    const char* Label;
    TTreeShape Shape;
    int64_t MinChange;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"depth 1: a takes b, c and the gone old in",
       {1, 0, smName, 0},
       0,
       {" 76 10 0", "/a ... 70 10 -2", "/keep 5 0 0"}},
      {"size: the gone old and keep merge",
       {255, 6, smName, 0},
       0,
       {" 76 10 0", "/a ... 70 10 -4", "/a .../b 60 40 1", "/a .../b/c 40 40 1 new"}},
      {"changed: rows that changed by 40 and their parents",
       {255, 0, smName, 0},
       40,
       {" 76 10 0", "/a ... 70 10 -4", "/a .../b 60 40 1", "/a .../b/c 40 40 1 new"}},
      {"change order: the shrink last",
       {255, 0, smChange, 0},
       0,
       {" 76 10 0", "/a 70 10 0", "/a/b 60 40 1", "/a/b/c 40 40 1 new", "/a/old 0 -30 -4 gone",
        "/keep 5 0 0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case starts from empty roots, with the children collapsed before the roots are
    // reassigned.
    CollapseChildren(now);
    now = TDirEntry{};
    CollapseChildren(then);
    then = TDirEntry{};
    // Traced: a is 10 + 20 + 40 = 70 now and 10 + 20 + 30 = 60 then, and the root is 76 against
    // 66; b gains a file, c brings one and old loses four, the -2 on the depth-1 row.
    Match({"", 1, 0, {{"a", 10, 1, {{"b", 20, 2, {{"c", 40, 1, {}}}}}}, {"keep", 5, 1, {}}}},
          {"", 1, 0, {{"a", 10, 1, {{"b", 20, 1, {}}, {"old", 30, 4, {}}}}, {"keep", 5, 1, {}}}},
          c.Shape.Sort == smChange ? smName : c.Shape.Sort);
    // Limits apply to the already matched tree, which is why folded rows still carry the changes
    // of what they took in.
    ShapeMatchedTree(now, c.Shape, c.MinChange);
    std::vector<std::string> rows;
    Rows(now, "", rows);
    EXPECT_EQ(rows, c.Expected);
  }
}

}  // namespace
}  // namespace volumar
