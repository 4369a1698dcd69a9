// Several dumps as one tree: where each goes (merged by path, side by side, shards), what is
// refused, the graft's figures and rules, and the shard texts and hash that split a scan.
#include "dump/dump_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "fakes.h"
#include "scan/accounting.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;
using TPlaces = std::vector<std::vector<std::string>>;

// An empty Expected means PlanMerge must refuse the set, with Message appearing somewhere in its
// message.
struct TPlanCase {
  const char* Label;
  std::vector<TDumpPlace> Dumps;
  TPlaces Expected;  // empty: refused
  const char* Message = "";
};

// The first field is a name built from "d", the shard number and the root (At("/srv/a") gives
// "d0/srv/a"), so shards of one root get different names; shard and count of 0 stand for a whole
// dump.
TDumpPlace At(std::string root, std::string host = "", uint32_t shard = 0, uint32_t count = 0) {
  return {"d" + std::to_string(shard) + root, std::move(host), std::move(root), shard, count};
}

// Places are lists of path components. A lone dump is its own root, and dumps of one machine join
// at their deepest shared folder, down to "/". Once a dump names a host, or two drives differ,
// every dump goes under the given top name, labelled "host:root", or just its root when it names
// no host.
TEST(PlanMergeTest, PlacesEachDumpOrRefusesTheSet) {
  const TPlanCase cases[] = {
      {"one dump is its own root", {At("/srv/a")}, {{"/srv/a"}}},
      {"folders of one tree merge at the folder they share",
       {At("/srv/a"), At("/srv/b/c")},
       {{"/srv", "a"}, {"/srv", "b", "c"}}},
      {"roots sharing only the drive top merge there",
       {At("/srv/a"), At("/home/x")},
       {{"/", "srv", "a"}, {"/", "home", "x"}}},
      {"a folder inside another machine's is no overlap",
       {At("/srv", "web1"), At("/srv/b", "web2")},
       {{"Top", "web1:/srv"}, {"Top", "web2:/srv/b"}}},
      {"drives of one machine stand side by side",
       {At("C:\\Users\\a", "pc"), At("D:\\data", "pc")},
       {{"Top", "pc:C:\\Users\\a"}, {"Top", "pc:D:\\data"}}},
      {"a dump naming no machine stands beside those that do",
       {At("/srv/a"), At("/srv/b", "web1")},
       {{"Top", "/srv/a"}, {"Top", "web1:/srv/b"}}},
      {"shards of one scan share its root",
       {At("/usr", "h", 2, 3), At("/usr", "h", 1, 3), At("/usr", "h", 3, 3)},
       {{"/usr"}, {"/usr"}, {"/usr"}}},
      {"a folder given twice", {At("/srv/a"), At("/srv/a")}, {}, "are both of /srv/a"},
      {"one root inside another", {At("/srv"), At("/srv/a/b")}, {}, "lies inside"},
      {"a shard missing", {At("/usr", "h", 1, 3), At("/usr", "h", 3, 3)}, {},
       "Shard 2/3 of /usr of h is missing"},
      {"a shard twice", {At("/usr", "h", 1, 2), At("/usr", "h", 1, 2), At("/usr", "h", 2, 2)}, {},
       "Shard 1/2 of /usr of h is given twice"},
      {"shards of different splits", {At("/usr", "", 1, 2), At("/usr", "", 2, 3)}, {},
       "split in different numbers (2 and 3)"},
      {"a shard beside a whole dump", {At("/usr", "", 1, 1), At("/usr")}, {}, "are both of"},
  };
  for (const TPlanCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TPlaces places;
    std::string message;
    // The planned flag must match whether a placement is expected; the message is checked only on
    // refusal.
    const bool planned = PlanMerge(c.Dumps, "Top", places, &message);
    EXPECT_EQ(planned, !c.Expected.empty()) << message;
    if (planned)
      EXPECT_EQ(places, c.Expected);
    else
      EXPECT_NE(message.find(c.Message), std::string::npos) << message;
  }
}

// web1's two dumps still share one "web1:/srv" row under the top and split below it at a and b,
// while web2's dump stands beside them.
TEST(PlanMergeTest, MachinesSideBySide) {
  TPlaces places;
  std::string message;
  ASSERT_TRUE(PlanMerge(std::vector<TDumpPlace>{At("/srv/a", "web1"), At("/srv/b", "web1"),
                                                At("/srv", "web2")},
                        "Fleet", places, &message));
  EXPECT_EQ(places, (TPlaces{{"Fleet", "web1:/srv", "a"},
                             {"Fleet", "web1:/srv", "b"},
                             {"Fleet", "web2:/srv"}}));
}

class GraftTest : public ProcessStateTest {
 protected:
  void TearDown() override {
    CollapseChildren(merged);
    ProcessStateTest::TearDown();
  }
  // A measured tree: a root of own bytes and files with subfolders of the totals given.
  static TDirEntry* Tree(const std::string& name, int64_t local, int64_t files,
                         std::vector<std::pair<std::string, int64_t>> subs) {
    auto* root = new TDirEntry;
    root->Name = name;
    root->Local = local;
    root->Files = files;
    root->Waste = files;
    // Subfolders are added from the back because the entry NewEntry creates becomes FirstChild, so
    // the finished list is in the given order. Each one adds its total to the root's Subs.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      NewEntry(it->first, root->FirstChild);
      root->FirstChild->Local = it->second;
      root->FirstChild->Files = 1;
      root->Subs += it->second;
    }
    return root;
  }
  // Rows walks depth first with an explicit stack, pushing children in reverse so they come out in
  // list order. Each row is the indented name, then total/own bytes.
  static std::vector<std::string> Rows(const TDirEntry& node) {
    std::vector<std::string> rows;
    std::vector<std::pair<const TDirEntry*, int>> stack{{&node, 0}};
    while (!stack.empty()) {
      auto [n, depth] = stack.back();
      stack.pop_back();
      rows.push_back(std::string(depth * 2, ' ') + n->Name + " " + std::to_string(TotalOf(*n)) +
                     "/" + std::to_string(n->Local));
      std::vector<const TDirEntry*> children;
      for (const TDirEntry* c = n->FirstChild; c != nullptr; c = c->Next) children.push_back(c);
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        stack.push_back({*it, depth + 1});
    }
    return rows;
  }
  TDirEntry merged;
};

// The part numbered shard 1 is second in the vector, yet it gives the root's own figures (8192
// bytes, 3 files), and shard 2's 4096 own bytes are dropped. The subfolders of both parts appear
// in name order, so the total is 8192 + 100 + 300 + 200 = 8792.
TEST_F(GraftTest, ShardsJoinAtTheirRootTakingTheFirstShardsOwnFigures) {
  std::vector<TMergePart> parts;
  parts.push_back({{"/usr"}, Tree("/usr", 4096, 0, {{"lib", 300}, {"bin", 100}}), 2});
  parts.push_back({{"/usr"}, Tree("/usr", 8192, 3, {{"share", 200}}), 1});
  GraftTrees(parts, merged, {});
  EXPECT_EQ(Rows(merged), (std::vector<std::string>{"/usr 8792/8192", "  bin 100/100",
                                                    "  lib 300/300", "  share 200/200"}));
  int64_t files = 0;
  int64_t waste = 0;
  SumFigures(merged, files, waste);
  // Files are the root's 3 plus 1 for each of the three subfolders. Waste is only the root's 3,
  // since Tree sets Waste on the root alone.
  EXPECT_EQ(files, 3 + 3);
  EXPECT_EQ(waste, 3 + 0);
}

TEST_F(GraftTest, RowsBetweenHoldNothingOfTheirOwnAndTheRulesApplyToThem) {
  std::vector<TMergePart> parts;
  parts.push_back({{"/srv", "b", "c"}, Tree("/srv/b/c", 10, 1, {{"x", 5}, {"y", 500}})});
  parts.push_back({{"/srv", "a"}, Tree("/srv/a", 20, 1, {})});
  // The folder between /srv and c is b, which holds no bytes of its own (0). /srv's 535 is b's 515
  // plus a's 20. c's 515 is its own 10 plus x's 5 and y's 500.
  GraftTrees(parts, merged, {255, 50, &SortMethods[smTotal]});
  // a (20 bytes) is folded into /srv, x into c: each folder that took one is marked.
  EXPECT_EQ(Rows(merged), (std::vector<std::string>{"/srv ... 535/0", "  b 515/0",
                                                    "    c ... 515/10", "      y 500/500"}));
}

TEST(ShardTest, TextsAndTheStableHash) {
  uint32_t k = 0;
  uint32_t n = 0;
  EXPECT_TRUE(ParseShardText("3/4", k, n));
  EXPECT_EQ(std::pair(k, n), std::pair(3u, 4u));
  EXPECT_EQ(ShardText(3, 4), "3/4");
  // Refused: a shard of 0 or above the count, a count of 0 or 4097, a missing number, a leading
  // zero, a sign, trailing text and an empty text.
  for (const char* bad : {"0/4", "5/4", "1/0", "4", "/4", "01/4", "1/4097", "-1/4", "1/4x", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseShardText(bad, k, n));
  }
  // Shards made by other builds and machines must deal every name alike: the hash is fixed.
  EXPECT_EQ(ShardOfName("", 1000), 14695981039346656037ull % 1000 + 1);
  EXPECT_EQ(ShardOfName("a", 1u << 31), 0xaf63dc4c8601ec8cull % (1u << 31) + 1);
  // 400 names over 4 shards average 100 each. Requiring more than 60 in every shard checks that
  // names are spread out rather than piled into a few shards.
  std::vector<int> dealt(4);
  for (int i = 0; i < 400; ++i) ++dealt[ShardOfName("dir" + std::to_string(i), 4) - 1];
  for (int count : dealt) EXPECT_GT(count, 60);
}

}  // namespace
}  // namespace volumar
