// Entries packed for an observer come back whole, whatever their figures.
#include "scan/packed_entries.h"

#include <gtest/gtest.h>

#include <vector>

namespace volumar {
namespace {

TEST(PackedEntriesTest, EveryFieldComesBackInOrder) {
  platform::TListEntry big;
  big.Name = std::string_view("n\0l\xff", 4);
  big.Attr = platform::faDirectory | platform::faReparsePoint | platform::faUnreadable;
  big.Size = UINT64_MAX;
  big.Allocated = UINT64_MAX - 1;
  big.Id = {UINT64_MAX, 1ull << 63};
  big.Links = 1ull << 40;
  big.Kind = platform::TEntryKind::ekBlockDevice;
  big.Mode = 0xffffffff;
  big.Uid = 0xfffffffe;
  big.Gid = 65534;
  big.Mtime = INT64_MIN;
  platform::TListEntry small;
  small.Name = "f";
  small.Mtime = -1;
  TPackedEntries packed;
  packed.Add(big, true);
  packed.Add(small, false);
  std::vector<std::pair<platform::TListEntry, bool>> got;
  std::vector<std::string> names;
  packed.ForEach([&](const platform::TListEntry& e, bool excluded) {
    got.emplace_back(e, excluded);
    names.emplace_back(e.Name);
  });
  ASSERT_EQ(got.size(), 2u);
  const auto same = [](const platform::TListEntry& a, const platform::TListEntry& b) {
    return a.Attr == b.Attr && a.Size == b.Size && a.Allocated == b.Allocated && a.Id == b.Id &&
           a.Links == b.Links && a.Kind == b.Kind && a.Mode == b.Mode && a.Uid == b.Uid &&
           a.Gid == b.Gid && a.Mtime == b.Mtime;
  };
  EXPECT_TRUE(same(got[0].first, big));
  EXPECT_TRUE(got[0].second);
  EXPECT_EQ(names[0], std::string_view("n\0l\xff", 4));
  EXPECT_TRUE(same(got[1].first, small));
  EXPECT_FALSE(got[1].second);
  EXPECT_EQ(names[1], "f");
  packed.Clear();
  EXPECT_TRUE(packed.Empty());
}

}  // namespace
}  // namespace volumar
