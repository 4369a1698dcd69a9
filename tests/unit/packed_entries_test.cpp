// Entries packed for an observer come back whole, whatever their figures, however many, and
// whichever way they travel: read where they were packed, placed in a slab, or handed on as
// buffers that outlive the thread's slabs.
#include "scan/packed_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace volumar {
namespace {

using platform::TListEntry;

struct TSeen {
  TListEntry Entry;
  std::string Name;
  bool Excluded = false;
};

bool SameFigures(const TListEntry& a, const TListEntry& b) {
  return a.Attr == b.Attr && a.Size == b.Size && a.Allocated == b.Allocated && a.Id == b.Id &&
         a.Links == b.Links && a.Kind == b.Kind && a.Mode == b.Mode && a.Uid == b.Uid &&
         a.Gid == b.Gid && a.Mtime == b.Mtime;
}

// Entries whose figures differ from the one before in every way the packing tells apart:
// another device, another owner, more names, times and inodes far apart or close, either way.
std::vector<TSeen> Varied(size_t count) {
  std::vector<TSeen> out;
  for (size_t i = 0; i < count; ++i) {
    TSeen s;
    s.Name = "name-" + std::to_string(i * 7919 % 100003);
    TListEntry& e = s.Entry;
    e.Kind = static_cast<platform::TEntryKind>(i % 8);
    e.Attr = i % 5 == 0 ? platform::faReparsePoint : 0;
    e.Size = i % 11 == 0 ? UINT64_MAX - i : i * 1000;
    e.Allocated = i % 13 == 0 ? UINT64_MAX : (i * 1000 + 4095) / 4096 * 4096;
    e.Id = {i % 97 == 0 ? 77 + i : 66, i % 3 == 0 ? (1ull << 63) + i : 1000 - i};
    e.Links = i % 17 == 0 ? (1ull << 40) : 1;
    e.Mode = i % 19 == 0 ? 0xffffffff : 0100644;
    e.Uid = i % 23 == 0 ? 0xfffffffe : 1000;
    e.Gid = i % 29 == 0 ? 65534 : 1000;
    e.Mtime = i % 2 == 0 ? INT64_MIN + static_cast<int64_t>(i) : 1700000000 - static_cast<int64_t>(i);
    s.Excluded = i % 7 == 3;
    out.push_back(std::move(s));
  }
  return out;
}

void Pack(TPackedEntries& packed, const std::vector<TSeen>& entries) {
  for (const TSeen& s : entries) {
    TListEntry e = s.Entry;
    e.Name = s.Name;
    packed.Add(e, s.Excluded);
  }
}

template <typename TForEach>
void ExpectSame(const std::vector<TSeen>& expected, TForEach forEach) {
  std::vector<TSeen> got;
  forEach([&](const TListEntry& e, bool excluded) {
    got.push_back({e, std::string(e.Name), excluded});
  });
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameFigures(got[i].Entry, expected[i].Entry));
    EXPECT_EQ(got[i].Name, expected[i].Name);
    EXPECT_EQ(got[i].Excluded, expected[i].Excluded);
  }
}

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
  ExpectSame({{big, std::string("n\0l\xff", 4), true}, {small, "f", false}},
             [&](auto f) { packed.ForEach(f); });
  packed.Clear();
  EXPECT_TRUE(packed.Empty());
  // Packed again after being emptied, the first entry owes nothing to those before.
  packed.Add(small, false);
  ExpectSame({{small, "f", false}}, [&](auto f) { packed.ForEach(f); });
}

// A small folder, one past a slab's piece, one past a buffer's chunk: read where they were
// packed, once taken at their size, and once handed on as buffers that outlive the slabs.
TEST(PackedEntriesTest, FoldersOfEverySizeComeBackWholeWhereverTheyGo) {
  for (const size_t count : {size_t{1}, size_t{200}, size_t{5000}}) {
    SCOPED_TRACE(count);
    const std::vector<TSeen> entries = Varied(count);
    TPackedEntries scratch;
    Pack(scratch, entries);
    ExpectSame(entries, [&](auto f) { scratch.ForEach(f); });

    std::vector<TPackedBuffer> handed;
    {
      auto slabs = std::make_unique<TPackedSlabs>();
      TPackedEntries kept;
      kept.TakeFrom(scratch, slabs.get());
      EXPECT_TRUE(scratch.Empty());
      EXPECT_LE(kept.Capacity(), kept.Size() + 64 * 1024);  // at about their size
      ExpectSame(entries, [&](auto f) { kept.ForEach(f); });
      kept.MoveTo(handed);
      EXPECT_TRUE(kept.Empty());
    }
    ExpectSame(entries, [&](auto f) { TPackedEntries::ForEachIn(handed, f); });
  }
}

// Names of every length a listing gives, and one longer than any, packed through the stage
// that batches them: none is cut or lost where a batch ends, read where they were packed (the
// last batch still staged), taken at their size, or handed on.
TEST(PackedEntriesTest, NamesOfEveryLengthComeBackWhereverABatchEnds) {
  std::vector<TSeen> entries = Varied(3000);
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].Name = std::string(i % 300 + 1, static_cast<char>('a' + i % 26));
  entries[1500].Name = std::string(5000, 'L');
  TPackedEntries scratch;
  Pack(scratch, entries);
  ExpectSame(entries, [&](auto f) { scratch.ForEach(f); });
  TPackedEntries kept;
  kept.TakeFrom(scratch);
  ExpectSame(entries, [&](auto f) { kept.ForEach(f); });
  std::vector<TPackedBuffer> handed;
  kept.MoveTo(handed);
  ExpectSame(entries, [&](auto f) { TPackedEntries::ForEachIn(handed, f); });
}

// The head a reader packs ahead of a folder's entries comes back before them, and is never
// taken for one of them.
TEST(PackedEntriesTest, TheHeadTravelsAheadOfTheEntries) {
  TPackedEntries::THead head;
  head.Self.Kind = platform::TEntryKind::ekDirectory;
  head.Self.Attr = platform::faDirectory;
  head.Self.Size = 4096;
  head.Self.Allocated = 8192;
  head.Self.Id = {UINT64_MAX, 12345};
  head.Self.Mode = 040755;
  head.Self.Uid = 1000;
  head.Self.Gid = 0xffffffff;
  head.Self.Mtime = -86400;
  head.Entries = -1;
  head.Cluster = 1 << 20;
  for (const size_t count : {size_t{0}, size_t{20}, size_t{200}, size_t{5000}}) {
    SCOPED_TRACE(count);
    const std::vector<TSeen> entries = Varied(count);
    TPackedSlabs slabs;
    for (TPackedSlabs* placing : {&slabs, static_cast<TPackedSlabs*>(nullptr)}) {
      TPackedEntries scratch;
      Pack(scratch, entries);
      TPackedEntries kept;
      kept.TakeFrom(scratch, placing, &head);
      EXPECT_FALSE(kept.Empty());
      const TPackedEntries::THead got = kept.Head();
      EXPECT_TRUE(SameFigures(got.Self, head.Self));
      EXPECT_EQ(got.Entries, head.Entries);
      EXPECT_EQ(got.Cluster, head.Cluster);
      ExpectSame(entries, [&](auto f) { kept.ForEach(f); });

      std::vector<TPackedBuffer> handed;
      kept.MoveTo(handed);
      TPackedEntries::THead read;
      const size_t skip = TPackedEntries::HeadOf(handed, read);
      EXPECT_TRUE(SameFigures(read.Self, head.Self));
      EXPECT_EQ(read.Cluster, head.Cluster);
      ExpectSame(entries, [&](auto f) { TPackedEntries::ForEachIn(handed, f, skip); });
    }
  }
}

}  // namespace
}  // namespace volumar
