// The native folder listing on real folders of this system: what each kind of entry reports,
// the open outcomes, and folders larger than one read of entries.
#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "settings/settings.h"
#include "fakes.h"
#include "scan/scanner.h"

namespace volumar {
namespace {

namespace fsys = std::filesystem;
using platform::faDirectory;
using platform::faReparsePoint;
using platform::TListOpen;

// Each test works in its own fresh folder under the system temp folder, and TearDown clears it
// away. The whole fixture runs only where paths are POSIX, because the tests rely on "/" patterns,
// symlinks, permission bits and /proc.
class NativeListingTest : public testing::ProcessStateTest {
 protected:
  void SetUp() override {
    ProcessStateTest::SetUp();
    if (platform::NativePathStyle != platform::TPathStyle::psPosix) GTEST_SKIP() << "POSIX";
    // The gtest random seed and the test name go into the folder name, for example
    // "vm-listing-1234-OpenOutcomes", so no two tests of one run share a folder.
    dir = fsys::temp_directory_path() /
          ("vm-listing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run with the same seed and name are removed first; they would
    // otherwise show up as extra entries in the exact listings below.
    fsys::remove_all(dir);
    fsys::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // dir is still empty when SetUp skipped before assigning it, and TearDown runs even then.
    if (!dir.empty()) {
      // Owner rights on "locked" are given back first, because remove_all cannot read an
      // unreadable folder to delete what it holds. The error_code overloads keep a missing
      // "locked", or any other failure, from throwing here.
      fsys::permissions(dir / "locked", fsys::perms::owner_all, ec);
      fsys::remove_all(dir, ec);
    }
    ProcessStateTest::TearDown();
  }
  // Growing an empty file with resize_file writes no data, so the 5 GB files cost little disk
  // where the file system keeps sparse files. A failing ASSERT only returns from this helper, not
  // from the test.
  void WriteFile(const fsys::path& p, size_t bytes) {
    fsys::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fsys::resize_file(p, bytes);
  }
  std::string Pattern(const fsys::path& p) { return p.string() + "/*"; }
  // Every entry of a folder: name to (attribute word, size).
  std::map<std::string, std::pair<uint32_t, uint64_t>> ListAll(platform::IFolderListing& l,
                                                               const fsys::path& p) {
    std::map<std::string, std::pair<uint32_t, uint64_t>> all;
    // Open already stands on the first entry, which is why the loop is do-while and reads before
    // calling Next. Any other outcome gives an empty map.
    if (l.Open(Pattern(p)) != TListOpen::loFirst) return all;
    do {
      const auto& e = l.Entry();
      // A name that comes back twice, for example across two reads of entries, fails here rather
      // than being hidden by the map.
      EXPECT_EQ(all.count(std::string(e.Name)), 0u) << e.Name;
      all[std::string(e.Name)] = {e.Attr, e.Size};
    } while (l.Next());
    // Closing after the walk lets the same listing object be opened again.
    l.Close();
    return all;
  }
  fsys::path dir;
};

// Folders report faDirectory and size 0. Every symlink, whether to a file, to a folder or to
// nothing, reports faReparsePoint and size 0, so links are not followed. Plain files report 0 and
// their exact size. "big" is 5368709121 bytes, which checks that sizes are not cut to 32 bits.
TEST_F(NativeListingTest, EachKindOfEntryReportsItsAttributesAndSize) {
  fsys::create_directory(dir / "sub");
  WriteFile(dir / "file", 5000);
  WriteFile(dir / "big", (size_t{5} << 30) + 1);  // sparse, above 4 GB
  fsys::create_symlink("file", dir / "link");
  fsys::create_directory_symlink("sub", dir / "dirlink");
  fsys::create_symlink("nowhere", dir / "dangling");
  // This name holds quotes, a comma, byte 0x01 and byte 0xff, which is not UTF-8; it must come
  // back byte for byte.
  WriteFile(dir / "name with \"quotes\", commas\x01\xff", 3);

  auto listing = platform::NativeFileSystem().NewListing();
  auto all = ListAll(*listing, dir);
  using E = std::pair<uint32_t, uint64_t>;
  const std::map<std::string, E> expected = {
      {".", {faDirectory, 0}},
      {"..", {faDirectory, 0}},
      {"sub", {faDirectory, 0}},
      {"file", {0, 5000}},
      {"big", {0, (uint64_t{5} << 30) + 1}},
      {"link", {faReparsePoint, 0}},
      {"dirlink", {faReparsePoint, 0}},
      {"dangling", {faReparsePoint, 0}},
      {"name with \"quotes\", commas\x01\xff", {0, 3}},
  };
  EXPECT_EQ(all, expected);
}

// A missing folder, a file used as a folder and a 300-character component all count as
// path-not-found, not as another failure.
TEST_F(NativeListingTest, OpenOutcomes) {
  WriteFile(dir / "file", 1);
  auto listing = platform::NativeFileSystem().NewListing();
  const std::pair<std::string, TListOpen> cases[] = {
      {Pattern(dir), TListOpen::loFirst},
      {dir.string() + "/*", TListOpen::loFirst},
      {Pattern(dir / "missing"), TListOpen::loPathNotFound},
      {Pattern(dir / "file"), TListOpen::loPathNotFound},
      {Pattern(dir / std::string(300, 'n')), TListOpen::loPathNotFound},
  };
  for (const auto& [pattern, outcome] : cases) {
    EXPECT_EQ(listing->Open(pattern), outcome) << pattern;
    // Close follows every case, failures included, so each Open starts from a closed listing.
    listing->Close();
  }
}

TEST_F(NativeListingTest, UnreadableFolderIsAnotherFailure) {
  auto listing = platform::NativeFileSystem().NewListing();
  fsys::create_directory(dir / "locked");
  // The probe checks whether the permissions really block this user; for a user they do not stop,
  // the failure cannot be produced.
  fsys::permissions(dir / "locked", fsys::perms::none);
  std::error_code ec;
  fsys::directory_iterator probe(dir / "locked", ec);
  if (!ec) GTEST_SKIP() << "permissions do not stop this user";
  // A folder that exists but cannot be read must give loOtherFailure, kept apart from
  // loPathNotFound.
  EXPECT_EQ(listing->Open(Pattern(dir / "locked")), TListOpen::loOtherFailure);
}

TEST_F(NativeListingTest, FolderLargerThanOneReadIsListedWhole) {
  std::set<std::string> names;
  // There are 3000 names of 121 to 124 characters, about 370 KB of names in all, so the entries
  // cannot all come from one read.
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i) + std::string(120, 'x');
    WriteFile(dir / n, 0);
    names.insert(n);
  }
  auto listing = platform::NativeFileSystem().NewListing();
  // The second round reopens the same object, which checks that nothing is left over from the
  // previous walk.
  for (int round = 0; round < 2; ++round) {  // the same listing, opened again
    auto all = ListAll(*listing, dir);
    all.erase(".");
    all.erase("..");
    std::set<std::string> got;
    for (const auto& [n, e] : all) got.insert(n);
    EXPECT_EQ(got, names);
  }
}

TEST_F(NativeListingTest, OtherVolumesAreNotEntered) {
  std::error_code ec;
  // A /proc that is itself a symlink would carry faReparsePoint anyway and prove nothing, so it is
  // skipped like a missing /proc.
  if (!fsys::is_directory("/proc", ec) || fsys::is_symlink("/proc", ec)) GTEST_SKIP() << "no /proc";
  auto listing = platform::NativeFileSystem().NewListing();
  auto all = ListAll(*listing, "/");
  ASSERT_EQ(all.count("proc"), 1u);
  // On Linux, /proc is a separate mount; listing "/" must mark it as a reparse point so a scan
  // does not descend into it.
  EXPECT_NE(all["proc"].first & faReparsePoint, 0u);
}

// The listing knows a subfolder's device from the folder it read before; below a mount point
// that is the mounted volume's, so its own folders are entered as usual.
TEST_F(NativeListingTest, AFolderOfAnotherVolumeIsListedOnItsOwnDevice) {
  std::error_code ec;
  if (!fsys::is_directory("/proc", ec) || fsys::is_symlink("/proc", ec)) GTEST_SKIP() << "no /proc";
  auto listing = platform::NativeFileSystem().NewListing();
  // The first walk of "/" on this listing records proc's flag, and then the same object lists
  // /proc itself.
  ASSERT_EQ(listing->Open("/*"), TListOpen::loFirst);
  uint32_t procAttr = 0;
  do {
    if (listing->Entry().Name == "proc") procAttr = listing->Entry().Attr;
  } while (listing->Next());
  listing->Close();
  ASSERT_NE(procAttr & faReparsePoint, 0u);
  int processes = 0;
  for (const auto& [name, entry] : ListAll(*listing, "/proc")) {
    // Only the numeric process folders are checked; names such as "self" are links or files.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++processes;
    // Each one must be exactly faDirectory, not marked as another volume, since it is compared
    // with /proc's own device.
    EXPECT_EQ(entry.first, faDirectory) << name;
  }
  EXPECT_GT(processes, 0);
}

TEST_F(NativeListingTest, CurrentFolderIsTheProcesss) {
  EXPECT_EQ(platform::NativeFileSystem().CurrentDirOfDrive(0), fsys::current_path().string());
}

TEST_F(NativeListingTest, ScanOfARealTree) {
  WriteFile(dir / "a" / "f", 5000);
  WriteFile(dir / "a" / "b" / "g", (size_t{5} << 30) + 1);
  fsys::create_symlink("a/f", dir / "link");
  auto& st = ScanTotals;
  // With 4096-byte clusters, each folder's own entries come to one cluster here: 4 in the root
  // (".", "..", "a", "link"), 4 in a, and 3 in b. f's 5000 bytes round up to 8192, and g's 5 GiB +
  // 1 round up to 5 GiB + 4096.
  st.ClusterSize = 4096;
  st.Root.Name = dir.string();
  st.CurrentPath = dir.string();
  ASSERT_TRUE(ScanFolder(st.Root));
  // Only f and g count as files: the link is neither counted nor followed.
  EXPECT_EQ(st.TotalFiles, 2);
  // Root: 4 entries; a: 4 entries and 8192 for f; b: 3 entries and the big file rounded.
  EXPECT_EQ(st.Root.Local + st.Root.Subs,
            4096 + (4096 + 8192) + (4096 + (int64_t{5} << 30) + 4096));
  // Level back at 0 shows that every descent was matched by a return.
  EXPECT_EQ(st.Level, 0);
}

}  // namespace
}  // namespace volumar
