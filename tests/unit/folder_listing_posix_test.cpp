// The POSIX folder listing on real folders of this system: what each kind of entry reports,
// the open outcomes, and folders larger than one read of entries.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "fakes.h"
#include "platform/folder_listing.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {
namespace {

namespace fsys = std::filesystem;
using platform::faDirectory;
using platform::faReparsePoint;
using platform::TListOpen;

// Each test gets its own temporary folder, named from the random seed and the test's name, so runs
// and tests share no entries. The whole suite is skipped unless native paths are POSIX.
class NativeListingTest : public testing::ProcessStateTest {
 protected:
  void SetUp() override {
    ProcessStateTest::SetUp();
    // When SetUp skips, dir stays empty, and TearDown checks for that before removing anything.
    if (platform::NativePathStyle != platform::TPathStyle::psPosix) GTEST_SKIP() << "POSIX";
    dir = fsys::temp_directory_path() /
          ("vm-listing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fsys::remove_all(dir);
    fsys::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) {
      // The locked folder gets its permissions back first, since with none its contents could not
      // be removed. The error_code forms keep cleanup failures from throwing.
      fsys::permissions(dir / "locked", fsys::perms::owner_all, ec);
      fsys::remove_all(dir, ec);
    }
    ProcessStateTest::TearDown();
  }
  // A file is created empty and then resized, so any size is set without writing data; "big" below
  // depends on this to stay sparse.
  void WriteFile(const fsys::path& p, size_t bytes) {
    fsys::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fsys::resize_file(p, bytes);
  }
  // Every entry of a folder by name.
  std::map<std::string, platform::TListEntry> ListAll(platform::IFolderListing& l,
                                                      const fsys::path& p) {
    // An empty map comes back if the folder or the listing fails to open. Each name must appear
    // once, the listing must end without failure, and it is closed so the same object can be
    // opened again.
    std::map<std::string, platform::TListEntry> all;
    platform::TFolderHandle folder;
    if (Fs().OpenFolder(p.string(), folder, nullptr) != TListOpen::loFirst) return all;
    if (l.Open(folder, nullptr) != TListOpen::loFirst) return all;
    do {
      const auto& e = l.Entry();
      EXPECT_EQ(all.count(std::string(e.Name)), 0u) << e.Name;
      all[std::string(e.Name)] = e;
    } while (l.Next());
    EXPECT_FALSE(l.Failed(nullptr));
    l.Close();
    return all;
  }
  static platform::IFileSystem& Fs() { return platform::NativeFileSystem(); }
  fsys::path dir;
};

// One entry of each kind is made, and "." and ".." are listed too. Every symlink reports
// faReparsePoint and size 0, whether it points to a file, a folder or nothing.
TEST_F(NativeListingTest, EachKindOfEntryReportsWhatItIsAndWhatItOccupies) {
  using K = platform::TEntryKind;
  fsys::create_directory(dir / "sub");
  WriteFile(dir / "file", 5000);
  // (5 << 30) + 1 = 5368709121 bytes, past what 32 bits can hold.
  WriteFile(dir / "big", (size_t{5} << 30) + 1);  // sparse, above 4 GB
  fsys::create_hard_link(dir / "file", dir / "second");
  fsys::create_symlink("file", dir / "link");
  fsys::create_directory_symlink("sub", dir / "dirlink");
  fsys::create_symlink("nowhere", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteFile(dir / "name with \"quotes\", commas\x01\xff", 3);

  auto listing = Fs().NewListing();
  auto all = ListAll(*listing, dir);
  struct {
    const char* name;
    uint32_t attr;
    uint64_t size;
    K kind;
    uint64_t links;
  } cases[] = {
      {".", faDirectory, 0, K::ekDirectory, 1},
      {"..", faDirectory, 0, K::ekDirectory, 1},
      {"sub", faDirectory, 0, K::ekDirectory, 0},  // a folder's links are not counted
      {"file", 0, 5000, K::ekRegular, 2},
      {"second", 0, 5000, K::ekRegular, 2},
      {"big", 0, (uint64_t{5} << 30) + 1, K::ekRegular, 1},
      {"link", faReparsePoint, 0, K::ekSymlink, 1},
      {"dirlink", faReparsePoint, 0, K::ekSymlink, 1},
      {"dangling", faReparsePoint, 0, K::ekSymlink, 1},
      {"fifo", 0, 0, K::ekFifo, 1},
      {"name with \"quotes\", commas\x01\xff", 0, 3, K::ekRegular, 1},
  };
  EXPECT_EQ(all.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(all.count(c.name), 1u);
    const auto& e = all[c.name];
    EXPECT_EQ(e.Attr, c.attr);
    EXPECT_EQ(e.Size, c.size);
    EXPECT_EQ(e.Kind, c.kind);
    // Link counts are checked only for entries that are not folders.
    if (c.kind != K::ekDirectory) {
      EXPECT_EQ(e.Links, c.links);
    }
  }
  // A folder may be known by its entry type alone: its identity must still be the one a later
  // open of it checks against.
  struct stat sub;
  // stat follows "sub" to its device and inode, and the listing's Id must be that same pair.
  ASSERT_EQ(stat((dir / "sub").c_str(), &sub), 0);
  EXPECT_EQ(all["sub"].Id,
            (platform::TFileId{static_cast<uint64_t>(sub.st_dev), static_cast<uint64_t>(sub.st_ino)}));
  // Two hard links to one file share an Id.
  EXPECT_EQ(all["file"].Id, all["second"].Id);
  EXPECT_NE(all["file"].Id, all["big"].Id);
  // The 5 GiB sparse file occupies under 1 MiB, so only written blocks count. The small file's
  // allocation is a whole number of 512-byte units.
  EXPECT_LT(all["big"].Allocated, uint64_t{1} << 20);  // a hole occupies nothing
  EXPECT_EQ(all["file"].Allocated % 512, 0u);
}

// A missing path, a file and a name that is too long all give loPathNotFound, each with the
// system's own text. A trailing '/' is accepted, and the handle is valid only when the open
// succeeds.
TEST_F(NativeListingTest, OpenOutcomesCarryTheSystemsReason) {
  WriteFile(dir / "file", 1);
  const std::tuple<std::string, TListOpen, std::string> cases[] = {
      {dir.string(), TListOpen::loFirst, ""},
      {dir.string() + "/", TListOpen::loFirst, ""},
      {(dir / "missing").string(), TListOpen::loPathNotFound, "No such file or directory"},
      {(dir / "file").string(), TListOpen::loPathNotFound, "Not a directory"},
      {(dir / std::string(300, 'n')).string(), TListOpen::loPathNotFound, "File name too long"},
  };
  for (const auto& [path, outcome, reason] : cases) {
    platform::TFolderHandle folder;
    std::string why;
    EXPECT_EQ(Fs().OpenFolder(path, folder, &why), outcome) << path;
    EXPECT_EQ(why, reason) << path;
    EXPECT_EQ(folder.Valid(), outcome == TListOpen::loFirst);
  }
}

// A subfolder is opened relative to its parent and never through a link; reopened, it must
// be the folder that was listed.
TEST_F(NativeListingTest, SubfoldersOpenRelativeToTheirParentWithoutFollowingLinks) {
  fsys::create_directories(dir / "a" / "inner");
  fsys::create_directory(dir / "other");
  fsys::create_directory_symlink("other", dir / "link");
  auto listing = Fs().NewListing();
  auto all = ListAll(*listing, dir);
  platform::TFolderHandle root, sub;
  ASSERT_EQ(Fs().OpenFolder(dir.string(), root, nullptr), TListOpen::loFirst);
  std::string why;
  // The symlink is passed over, not followed to "other".
  EXPECT_EQ(Fs().OpenSubfolder(root, "link", all["link"].Id, false, sub, &why),
            TListOpen::loPassedOver);
  EXPECT_EQ(Fs().OpenSubfolder(root, "a", all["a"].Id, true, sub, &why), TListOpen::loFirst);
  EXPECT_EQ(ListAll(*listing, dir / "a").count("inner"), 1u);
  // The parent handle moves to another owner and still opens its subfolders.
  platform::TFolderHandle moved = std::move(root);
  EXPECT_FALSE(root.Valid());
  // The renames put a different folder under the name "a". Its identity no longer matches the
  // listed Id, so the open fails with a reason.
  fsys::rename(dir / "a", dir / "gone");
  fsys::rename(dir / "other", dir / "a");
  EXPECT_EQ(Fs().OpenSubfolder(moved, "a", all["a"].Id, true, sub, &why),
            TListOpen::loOtherFailure);
  EXPECT_FALSE(why.empty());
  // A name that is not there gives loPathNotFound, even with an empty Id.
  EXPECT_EQ(Fs().OpenSubfolder(moved, "missing", {}, false, sub, &why), TListOpen::loPathNotFound);
}

TEST_F(NativeListingTest, UnreadableFolderIsAnotherFailure) {
  fsys::create_directory(dir / "locked");
  fsys::permissions(dir / "locked", fsys::perms::none);
  auto open = [&] {
    platform::TFolderHandle folder;
    std::string why;
    return Fs().OpenFolder((dir / "locked").string(), folder, &why) == TListOpen::loOtherFailure &&
           why == "Permission denied";
  };
  // A non-root user is refused directly, with "Permission denied".
  if (geteuid() != 0) {
    EXPECT_TRUE(open());
    return;
  }
  // Permissions stop no one as root: the open is tried by a child that has become nobody.
  fsys::permissions(dir,
                    fsys::perms::owner_all | fsys::perms::group_exec | fsys::perms::others_exec);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                         setresuid(65534, 65534, 65534) == 0;
    // The child exits 2 if it could not give up root, 0 if the open was refused as expected, and 1
    // otherwise. _exit keeps the child from running the test framework's cleanup.
    _exit(!dropped ? 2 : open() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as it should be; 2: could not become nobody";
}

// Creates 3000 names of over 120 bytes each, so the listing must read its entries several times.
// The second round reopens the same listing object, showing that Close leaves it ready for use.
TEST_F(NativeListingTest, FolderLargerThanOneReadIsListedWhole) {
  std::set<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i) + std::string(120, 'x');
    WriteFile(dir / n, 0);
    names.insert(n);
  }
  auto listing = Fs().NewListing();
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
  if (!fsys::is_directory("/proc", ec) || fsys::is_symlink("/proc", ec)) GTEST_SKIP() << "no /proc";
  auto listing = Fs().NewListing();
  auto all = ListAll(*listing, "/");
  ASSERT_EQ(all.count("proc"), 1u);
  // Listed from "/", /proc carries faReparsePoint, so a scan does not enter that other volume.
  EXPECT_NE(all["proc"].Attr & faReparsePoint, 0u);
  // A folder of another volume opened as a root lists its own folders as usual.
  int processes = 0;
  for (const auto& [name, entry] : ListAll(*listing, "/proc")) {
    // Only names made of digits alone are counted.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++processes;
    EXPECT_EQ(entry.Attr, faDirectory) << name;
  }
  EXPECT_GT(processes, 0);
}

TEST_F(NativeListingTest, CurrentFolderIsTheProcesss) {
  // On POSIX, drive 0 gives the process's current folder.
  EXPECT_EQ(platform::NativeFileSystem().CurrentDirOfDrive(0), fsys::current_path().string());
}

// Clusters are 4096 bytes. The 5000 written bytes of f take two clusters, 8192, and the symlink
// counts as no file, so TotalFiles is f and g. The sum is 20480, and Level returns to 0 when the
// scan is done.
TEST_F(NativeListingTest, ScanOfARealTree) {
  fsys::create_directories(dir / "a");
  {
    std::FILE* f = std::fopen((dir / "a" / "f").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string data(5000, 'x');  // written, so it occupies its clusters
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  WriteFile(dir / "a" / "b" / "g", (size_t{5} << 30) + 1);
  fsys::create_symlink("a/f", dir / "link");
  auto& st = ScanTotals;
  st.ClusterSize = 4096;
  st.Root.Name = dir.string();
  st.CurrentPath = dir.string();
  ASSERT_TRUE(ScanFolder(st.Root));
  EXPECT_EQ(st.TotalFiles, 2);
  // Root: 4 entries; a: 4 entries and 8192 for f; b: 3 entries and the big file, a hole that
  // occupies nothing.
  EXPECT_EQ(st.Root.Local + st.Root.Subs, 4096 + (4096 + 8192) + 4096);
  EXPECT_EQ(st.Level, 0u);
}

}  // namespace
}  // namespace volumar
