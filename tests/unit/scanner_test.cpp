// The folder scanner on an in-memory folder tree: root path expansion, cluster arithmetic, the
// directory-entry allowance, folding, merging, the path limit, failures and the long-path list.
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "console/console.h"
#include "dump/dump_export_queue.h"
#include "fake_fs.h"
#include "fakes.h"
#include "scan/folder_chain.h"
#include "scan/read_ahead.h"
#include "scan/scan_observer.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using platform::faDirectory;
using platform::faOffline;
using platform::faReparsePoint;
using platform::faVolumeLabel;
using platform::TListOpen;
using platform::TPathStyle;
using testing::FakeFileSystem;
using testing::ProcessStateTest;

constexpr int64_t GB = int64_t{1} << 30;
const std::string NotFound = "Path was not found: ";
const std::string Unreadable = "Folder could not be read: ";
constexpr size_t MaxPath = platform::MaxPathLength;

// The tests write paths with '/' from the top; the scanner works with native paths, which on
// Windows begin with a drive.
const std::string Drive = platform::NativePathStyle == TPathStyle::psWindows ? "C:" : "";
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = platform::NativeSeparator;
  return Drive + path;
}
std::string Slashed(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!Drive.empty() && text.substr(i, Drive.size()) == Drive) i += Drive.size();
    if (i >= text.size() || text[i] == '\r') continue;
    out += text[i] == platform::NativeSeparator ? '/' : text[i];
  }
  return out;
}

class ScanTest : public ProcessStateTest {
 protected:
  void SetUp() override {
    ProcessStateTest::SetUp();
    platform::SetFileSystem(&fs);
    ScanTotals.ClusterSize = 4096;
    RunSettings.Threads = 1;
  }
  void TearDown() override {
    ResetScanTotals();
    platform::SetFileSystem(nullptr);
    ProcessStateTest::TearDown();
  }
  // As the driver does: root named by the path, the path current, then the scan.
  bool Scan(const std::string& path) {
    CollapseChildren(ScanTotals.Root);
    ScanTotals.Root = TDirEntry{};
    ScanTotals.Root.Name = Native(path);
    ScanTotals.CurrentPath = Native(path);
    return ScanFolder(ScanTotals.Root);
  }
  TDirEntry& Root() { return ScanTotals.Root; }
  // The error stream without the spinner's character-and-backspace pairs.
  std::string Messages() const {
    std::string out;
    const std::string& e = console.Err;
    for (size_t i = 0; i < e.size(); ++i) {
      if (i + 1 < e.size() && e[i + 1] == '\b') {
        ++i;
        continue;
      }
      out += e[i];
    }
    return Slashed(out);
  }
  FakeFileSystem fs;
};

// The same cases read by one thread and by eight: every figure, message and order the same.
class ScanThreadsTest : public ScanTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    RunSettings.Threads = GetParam();
  }
};
INSTANTIATE_TEST_SUITE_P(Threads, ScanThreadsTest, ::testing::Values(1, 8));

const TDirEntry* Child(const TDirEntry& node, std::string_view name) {
  for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next)
    if (c->Name == name) return c;
  return nullptr;
}

std::vector<std::string> ChildNames(const TDirEntry& node) {
  std::vector<std::string> names;
  for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next) names.push_back(c->Name);
  return names;
}

void SumTree(const TDirEntry& n, int64_t& files, int64_t& waste) {
  files += n.Files;
  waste += n.Waste;
  for (const TDirEntry* c = n.FirstChild; c != nullptr; c = c->Next) SumTree(*c, files, waste);
}

// ---- Root path expansion ----

TEST(ExpandRootPathTest, WindowsStyle) {
  auto cwd = [](char drive) -> std::string {
    if (drive == 'D') return "D:\\data";
    return "C:\\work\\sub";
  };
  const std::pair<const char*, const char*> cases[] = {
      {".", "C:\\work\\sub\\"},
      {"", "C:\\work\\sub\\"},
      {".\\", "C:\\work\\sub\\"},
      {".\\x", "C:\\work\\sub\\x"},
      {"x", "C:\\work\\sub\\x"},
      {"..", "C:\\work\\"},
      {"..\\x", "C:\\work\\x"},
      {"..\\..\\..\\..", "C:\\"},
      {"\\x", "C:\\x"},
      {"D:", "D:\\data\\"},
      {"D:x", "D:\\data\\x"},
      {"D:..\\x", "D:\\x"},
      {"d:x", "D:\\data\\x"},  // the drive's own folder, whatever the letter's case
      {"d:\\x", "d:\\x"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"x\\..\\y", "C:\\work\\sub\\x\\..\\y"},
      {"...", "C:\\work\\sub\\..."},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ExpandRootPath(text, TPathStyle::psWindows, cwd), expected) << text;

  auto atTop = [](char) -> std::string { return "C:\\"; };
  EXPECT_EQ(ExpandRootPath("..", TPathStyle::psWindows, atTop), "C:\\");
}

TEST(ExpandRootPathTest, PosixStyle) {
  auto cwd = [](char) -> std::string { return "/work/sub"; };
  const std::pair<const char*, const char*> cases[] = {
      {".", "/work/sub/"},
      {"", "/work/sub/"},
      {"./", "/work/sub/"},
      {"./x", "/work/sub/x"},
      {"x", "/work/sub/x"},
      {"..", "/work/"},
      {"../x", "/work/x"},
      {"../../../..", "/"},
      {"/x", "/x"},
      {"/", "/"},
      {"x/../y", "/work/sub/x/../y"},
      {"...", "/work/sub/..."},
      {"C:x", "/work/sub/C:x"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ExpandRootPath(text, TPathStyle::psPosix, cwd), expected) << text;
  auto atTop = [](char) -> std::string { return "/"; };
  EXPECT_EQ(ExpandRootPath("..", TPathStyle::psPosix, atTop), "/");
  // No name for the current folder: no path at all, never the root or another folder.
  auto unnamed = [](char) -> std::string { return ""; };
  for (const char* text : {"", ".", "x", ".."})
    EXPECT_EQ(ExpandRootPath(text, TPathStyle::psPosix, unnamed), "") << text;
  EXPECT_EQ(ExpandRootPath("/x", TPathStyle::psPosix, unnamed), "/x");
}

TEST_F(ScanTest, NativeExpansionUsesTheFileSystemsCurrentFolder) {
  const bool posix = platform::NativePathStyle == TPathStyle::psPosix;
  fs.Cwd = posix ? "/home/u" : "C:\\home\\u";
  EXPECT_EQ(ExpandRootPath("pics"), posix ? "/home/u/pics" : "C:\\home\\u\\pics");
  EXPECT_EQ(ExpandRootPath(".."), posix ? "/home/" : "C:\\home\\");
}

TEST(IsDriveTopTest, OnlyTheRootOfADrive) {
  const std::tuple<const char*, TPathStyle, bool> cases[] = {
      {"C:\\", TPathStyle::psWindows, true},        {"C:\\x\\", TPathStyle::psWindows, false},
      {"\\\\s\\x\\", TPathStyle::psWindows, false}, {"/", TPathStyle::psPosix, true},
      {"/a/", TPathStyle::psPosix, false},  // three characters, but not the top
      {"/ab/", TPathStyle::psPosix, false},
  };
  for (const auto& [path, style, top] : cases) EXPECT_EQ(IsDriveTop(path, style), top) << path;
}

// A dump's root, whichever system wrote it: the form alone says whether it is a drive's top.
TEST(IsDriveTopTest, EitherFormWhateverTheSystem) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},        {"C:\\", true},   {"C:\\/", true},  {"z:/", true},
      {"\\", true},       {"/q/", false},     {"/q\\", false},  {"C:\\x\\", false},
      {"\\\\s\\x\\", false}, {"1:\\", false},  {"ab/", false},
  };
  for (const auto& [path, top] : cases) EXPECT_EQ(IsDriveTopOfEitherForm(path), top) << path;
}

// ---- Cluster arithmetic ----

TEST_F(ScanTest, RoundToClusterRaisesToWholeClustersAndCountsTheSlack) {
  struct {
    int32_t cluster;
    int64_t bytes, rounded, waste;
  } cases[] = {
      {4096, 5000, 8192, 3192}, {4096, 3000, 4096, 1096}, {4096, 8192, 8192, 0},
      {4096, 0, 0, 0},          {1, 12345, 12345, 0},     {4096, 5 * GB + 1, 5 * GB + 4096, 4095},
      {512, 64, 512, 448},
  };
  for (const auto& c : cases) {
    ScanTotals.ClusterSize = c.cluster;
    int64_t waste = 7;
    EXPECT_EQ(RoundToCluster(waste, c.bytes), c.rounded) << c.bytes;
    EXPECT_EQ(waste, 7 + c.waste) << c.bytes;
  }
}

// ---- One folder ----

TEST_P(ScanThreadsTest, EmptyFolderGetsTheAllowanceOfItsTwoEntries) {
  fs.AddFolder("/r");
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ScanTotals.EntryCount, 2);
  EXPECT_EQ(Root().Local, 4096);
  EXPECT_EQ(Root().Waste, 4032);
  EXPECT_EQ(ScanTotals.TotalWaste, 4032);
  EXPECT_EQ(ScanTotals.Level, 0u);
}

TEST_P(ScanThreadsTest, FilesAreRoundedWithTheirSlackAndFullSixtyFourBitSizes) {
  fs.AddFile("/r/a", 5000);
  fs.AddFile("/r/b", 3000);
  fs.AddFile("/r/c", 8192);
  fs.AddFile("/r/big", 5 * GB + 1);
  fs.AddFile("/r/empty", 0);
  ASSERT_TRUE(Scan("/r/"));
  // 7 entries with "." and "..": 224 bytes of directory entries, one cluster.
  EXPECT_EQ(ScanTotals.EntryCount, 7);
  EXPECT_EQ(Root().Files, 5);
  EXPECT_EQ(ScanTotals.TotalFiles, 5);
  EXPECT_EQ(Root().Local, 8192 + 4096 + 8192 + (5 * GB + 4096) + 4096);
  EXPECT_EQ(Root().Waste, 3192 + 1096 + 4095 + (4096 - 224));
  EXPECT_EQ(ScanTotals.TotalWaste, Root().Waste);
}

TEST_P(ScanThreadsTest, TopOfTheDriveGetsNoAllowanceButItsSubfoldersDo) {
  fs.AddFolder("/sub");
  ASSERT_TRUE(Scan("/"));
  EXPECT_EQ(Root().Local, 0);
  EXPECT_EQ(Root().Waste, 0);
  const TDirEntry* sub = Child(Root(), "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Local, 4096);
  EXPECT_EQ(Root().Subs, 4096);

  if (platform::NativePathStyle == TPathStyle::psPosix) {
    fs.AddFolder("/a");  // "/a/" is three characters, and still not the top
    ASSERT_TRUE(Scan("/a"));
    EXPECT_EQ(Root().Local, 4096);
  }
}

TEST_P(ScanThreadsTest, ReparsePointsAndVolumeLabelsAreSkippedButCountAsEntries) {
  fs.AddFolder("/r/junction", faDirectory | faReparsePoint);
  fs.AddFile("/r/junction/inside", 100000);
  fs.AddFile("/r/link", 70000, faReparsePoint);
  fs.AddFile("/r/label", 0, faVolumeLabel);
  fs.AddFile("/r/hidden", 10, 0x2 | 0x4);  // hidden and system files count
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{});
  EXPECT_EQ(Root().Files, 1);
  EXPECT_EQ(ScanTotals.EntryCount, 6);
  EXPECT_EQ(Root().Local, 4096 + 4096);
  for (const std::string& p : fs.Opened) EXPECT_EQ(p.find("junction"), std::string::npos);
}

TEST_P(ScanThreadsTest, DirModeCountsExactBytesWithoutAllowanceOrWaste) {
  RunSettings.DirMode = true;
  fs.AddFile("/r/a", 5000);
  fs.AddFile("/r/s/b", 3);
  fs.AddFile("/r/s/t/c", 5 * GB + 1);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Root().Local, 5000);
  EXPECT_EQ(Root().Subs, 3 + 5 * GB + 1);
  const TDirEntry* s = Child(Root(), "s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Local, 3);
  EXPECT_EQ(s->Waste, 0);
  EXPECT_EQ(Root().Waste, 0);
  EXPECT_EQ(ScanTotals.TotalWaste, 0);
  EXPECT_EQ(ScanTotals.TotalFiles, 3);
}

// With offline files excluded only offline files lose their bytes; every file is still counted.
TEST_P(ScanThreadsTest, OfflineRule) {
  struct {
    bool includeOffline;
    uint32_t attr;
    int64_t fileBytes;
  } cases[] = {{true, 0, 8192}, {true, faOffline, 8192}, {false, 0, 8192}, {false, faOffline, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.includeOffline) + " " + std::to_string(c.attr));
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    RunSettings.IncludeOffline = c.includeOffline;
    local.AddFile("/r/f", 5000, c.attr);
    ScanTotals.TotalFiles = 0;
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(Root().Local - 4096, c.fileBytes);
    EXPECT_EQ(Root().Files, 1);
    EXPECT_EQ(ScanTotals.TotalFiles, 1);
    platform::SetFileSystem(&fs);
  }
}

// A file counts its size in whole clusters, or the bytes allocated to it in whole clusters,
// without waste, when that is less; -dir counts the size a listing shows.
TEST_P(ScanThreadsTest, FilesCountWhatTheyOccupy) {
  struct {
    const char* label;
    uint64_t size, allocated;
    bool dirMode;
    int64_t local, waste;
  } cases[] = {
      {"plain", 5000, 8192, false, 8192, 3192},
      {"preallocated beyond its size", 5000, 16384, false, 8192, 3192},
      {"sparse", 10 * GB, 8192, false, 8192, 0},
      {"sparse, part of a cluster", 10 * GB, 512, false, 4096, 0},
      {"compressed to the same clusters", 5000, 4608, false, 8192, 3192},
      {"empty", 0, 0, false, 0, 0},
      {"sparse with -dir", 10 * GB, 8192, true, 10 * GB, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    RunSettings.DirMode = c.dirMode;
    local.AddFile("/r/f", c.size, 0, c.allocated);
    ASSERT_TRUE(Scan("/r"));
    const int64_t allowance = c.dirMode ? 0 : 4096;
    EXPECT_EQ(Root().Local - allowance, c.local);
    EXPECT_EQ(Root().Waste - (c.dirMode ? 0 : 4096 - 96), c.waste);
    EXPECT_EQ(Root().Files, 1);
  }
  platform::SetFileSystem(&fs);
}

// A file of several names counts its bytes once, at the first name the walk meets (the last
// listed subfolder is visited first), and every name in the file counts; -dir counts every name.
// Two names and three: a rule that tells "several" by the count would miss one of them.
TEST_P(ScanThreadsTest, HardLinkedFilesCountOncePerRun) {
  for (bool dirMode : {false, true}) {
    SCOPED_TRACE(dirMode);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    RunSettings.DirMode = dirMode;
    local.AddFile("/r/a/f", 5000);
    local.AddLink("/r/b/g", "/r/a/f");
    local.AddLink("/r/c/h", "/r/a/f");
    local.AddFile("/r/a/pair", 9000);
    local.AddLink("/r/b/pair", "/r/a/pair");
    local.AddFile("/r/c/single", 100);
    ScanTotals.TotalFiles = 0;
    ScanTotals.TotalWaste = 0;
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(ScanTotals.TotalFiles, 6);
    const int64_t file = dirMode ? 5000 : 8192;
    const int64_t pair = dirMode ? 9000 : 12288;
    const int64_t single = dirMode ? 100 : 4096;
    const int64_t allowance = dirMode ? 0 : 4096;
    EXPECT_EQ(Child(Root(), "c")->Local, file + single + allowance);
    EXPECT_EQ(Child(Root(), "b")->Local, (dirMode ? file : 0) + pair + allowance);
    EXPECT_EQ(Child(Root(), "a")->Local, (dirMode ? file + pair : 0) + allowance);
    EXPECT_EQ(Child(Root(), "a")->Files, 2);
    int64_t files = 0, waste = 0;
    SumTree(Root(), files, waste);
    EXPECT_EQ(waste, ScanTotals.TotalWaste);
    // A second run counts the files again.
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(Child(Root(), "c")->Local, file + single + allowance);
    EXPECT_EQ(Child(Root(), "b")->Local, (dirMode ? file : 0) + pair + allowance);
  }
  platform::SetFileSystem(&fs);
}

// Sizes past the 64-bit range stop at its top: no total wraps, turns negative or drops a
// folder from the report.
TEST_P(ScanThreadsTest, SumsSaturateAtTheLargest64BitValue) {
  constexpr uint64_t Top = INT64_MAX;
  struct {
    const char* label;
    std::vector<uint64_t> sizes;
    int64_t minFolderSize;
  } cases[] = {
      {"one file of 2^63 - 1", {Top}, 0},
      {"a size past 2^63", {UINT64_MAX}, 0},
      {"two large files", {Top / 2 + 4096, Top / 2 + 4096}, 0},
      {"kept by the smallest folder size", {Top}, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    RunSettings.MinFolderSize = c.minFolderSize;
    for (size_t i = 0; i < c.sizes.size(); ++i)
      local.AddFile("/r/big/f" + std::to_string(i), c.sizes[i]);
    local.AddFile("/r/small/f", 1);
    ASSERT_TRUE(Scan("/r"));
    const TDirEntry* big = Child(Root(), "big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Local, INT64_MAX);
    EXPECT_EQ(TotalOf(Root()), INT64_MAX);
    EXPECT_GT(ScanTotals.TotalWaste, 0);
    EXPECT_EQ(ChildNames(Root()).front(), "big");
  }
  platform::SetFileSystem(&fs);
}

TEST_P(ScanThreadsTest, MountPointsAndLinksAreNotEntered) {
  fs.AddMountPoint("/r/bound");
  fs.AddFile("/r/bound/f", 100000);
  fs.AddSpecial("/r/link", platform::TEntryKind::ekSymlink);
  fs.AddSpecial("/r/pipe", platform::TEntryKind::ekFifo);
  fs.AddSpecial("/r/dev", platform::TEntryKind::ekBlockDevice);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{});
  EXPECT_EQ(Root().Files, 2);  // a FIFO and a device are files of no bytes
  EXPECT_EQ(Root().Local, 4096);
  for (const std::string& p : fs.Opened) EXPECT_EQ(p.find("bound"), std::string::npos);
}

// With -mounts the folders other volumes are mounted on are entered, each volume's files and
// entries rounded to its own cluster size, found once per mount point; a kernel file system is
// never entered.
TEST_P(ScanThreadsTest, MountsEntersOtherVolumesWithTheirOwnClusterSize) {
  if (!platform::EntersMounts) GTEST_SKIP() << "no volumes are entered here";
  fs.AddFile("/r/f", 100);
  fs.AddVolume("/r/small", 2, 1024);
  fs.AddFile("/r/small/f", 100);
  fs.AddFile("/r/small/sub/g", 1500);
  fs.AddVolume("/r/small/nested", 3, 512);
  fs.AddFile("/r/small/nested/h", 100);
  fs.AddVolume("/r/proc", 4, 1024, true);
  fs.AddFile("/r/proc/stat", 100);
  fs.AddMountPoint("/r/bound");
  fs.AddFile("/r/bound/b", 10);

  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{});
  EXPECT_EQ(TotalOf(Root()), 4096 + 4096);

  RunSettings.EnterMounts = true;
  ScanTotals.TotalFiles = 0;
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"bound", "small"}));
  const TDirEntry* small = Child(Root(), "small");
  // Its file and its five entries in 1 KiB clusters; sub and nested in their own.
  EXPECT_EQ(small->Local, 1024 + 1024);
  EXPECT_EQ(small->Waste, 924 + 1024 - 5 * 32);
  EXPECT_EQ(Child(*small, "sub")->Local, 2048 + 1024);
  EXPECT_EQ(Child(*small, "nested")->Local, 512 + 512);
  EXPECT_EQ(Child(Root(), "bound")->Local, 4096 + 4096);
  EXPECT_EQ(TotalOf(Root()), 4096 + 4096 + 2048 + 3072 + 1024 + 8192);
  EXPECT_EQ(ScanTotals.TotalFiles, 5);
  for (const std::string& p : fs.Opened) EXPECT_EQ(p.find("proc"), std::string::npos);
  EXPECT_EQ(fs.VolumesAsked.load(), 3);  // each mount point, once
  EXPECT_EQ(Messages(), "");

  // -cl= sets one cluster size for every volume.
  RunSettings.ClusterOverride = 8192;
  ScanTotals.ClusterSize = 8192;
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Child(*Child(Root(), "small"), "nested")->Local, 8192 + 8192);
}

// A folder below a mount point that the walk closed (more folders open than its budget) is
// reached again through the mount, and a file met through two mounts of one volume counts once.
TEST_P(ScanThreadsTest, MountsAreCrossedAgainWhenFoldersAreReopened) {
  if (!platform::EntersMounts) GTEST_SKIP() << "no volumes are entered here";
  RunSettings.EnterMounts = true;
  fs.AddVolume("/r/v", 2, 1024);
  std::string path = "/r/v";
  for (int i = 0; i < 150; ++i) {
    path += "/d";
    fs.AddFile(path + "/side/f", 1);  // visited after the chain below it
  }
  fs.AddVolume("/r/w", 2, 1024);
  fs.AddFile("/r/w/f", 3000);
  fs.AddVolume("/r/x", 2, 1024);
  fs.AddLink("/r/x/g", "/r/w/f");
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(ScanTotals.TotalFiles, 152);
  const TDirEntry* d = Child(*Child(Root(), "v"), "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Child(*d, "side")->Local, 1024 + 1024);
  EXPECT_EQ(Child(Root(), "w")->Local + Child(Root(), "x")->Local, 3072 + 2 * 1024);
}

// ---- Depth folding and merging ----

TEST_P(ScanThreadsTest, DepthOneFoldsEachSubfolderWithItsWholeSubtree) {
  RunSettings.MaxDepth = 1;
  fs.AddFile("/r/a/f1", 1);
  fs.AddFile("/r/a/b/f2", 1);
  fs.AddFile("/r/a/b/c/f3", 1);
  fs.AddFile("/r/d/f4", 1);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"a ...", "d"}));
  const TDirEntry* a = Child(Root(), "a ...");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FirstChild, nullptr);
  EXPECT_EQ(a->Files, 3);
  // a, b and c each: one file of 1 byte (4095 slack) and its entries (3 or 4) in one cluster.
  EXPECT_EQ(a->Waste, 4095 * 3 + (4096 - 128) + (4096 - 128) + (4096 - 96));
  EXPECT_EQ(a->Local + a->Subs, 3 * 8192);
  EXPECT_EQ(Slashed(Root().Name), "/r");  // nothing of the root itself was folded
}

TEST_P(ScanThreadsTest, MinFolderSizeMergesSmallerFoldersOnly) {
  RunSettings.DirMode = true;  // totals are then exactly the file bytes
  for (int64_t min : {100, 101}) {
    SCOPED_TRACE(min);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    local.AddFile("/r/a/f", 60);
    local.AddFile("/r/a/s/g", 40);
    RunSettings.MinFolderSize = min;
    ScanTotals.TotalFiles = 0;
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(Root().Subs, 100);
    if (min == 100) {
      EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{"a ..."});  // s merged into a
      EXPECT_EQ(Slashed(Root().Name), "/r");
      EXPECT_EQ(Root().Files, 0);
    } else {
      EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{});
      EXPECT_EQ(Slashed(Root().Name), "/r ...");
      EXPECT_EQ(Root().Files, 2);
      EXPECT_EQ(Root().Files, ScanTotals.TotalFiles);
    }
    platform::SetFileSystem(&fs);
  }
}

// A folder's waste share is taken against its own bytes and the bytes folded into it: all of
// its Subs for a depth fold, the merged children's totals for a size merge.
TEST_P(ScanThreadsTest, FoldedBytesAreTheBaseOfTheWasteShare) {
  struct {
    const char* label;
    uint8_t maxDepth;
    int64_t minFolderSize;
    const char* folder;
    int64_t folded;
  } cases[] = {
      {"nothing folded", 255, 0, "a", 0},
      {"depth fold", 1, 0, "a ...", 8192 + 16384 + 8192},  // all of a's subtree
      {"size merge", 255, 10000, "a ...", 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    RunSettings.MaxDepth = c.maxDepth;
    RunSettings.MinFolderSize = c.minFolderSize;
    local.AddFile("/r/a/f", 1);
    local.AddFile("/r/a/small/f", 1);       // 8192 with its allowance
    local.AddFile("/r/a/big/f", 3 * 4096);  // 16384
    local.AddFile("/r/a/big/s/f", 1);
    ASSERT_TRUE(Scan("/r"));
    const TDirEntry* a = Child(Root(), c.folder);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Folded, c.folded);
    EXPECT_EQ(WasteBaseOf(*a), a->Local + c.folded);
    EXPECT_EQ(Root().Folded, 0);
  }
  platform::SetFileSystem(&fs);
}

// Whatever the limits fold away, the bytes stay in the totals and the counts and slack are
// conserved across the tree.
TEST_P(ScanThreadsTest, FoldingAndMergingKeepEveryTotal) {
  std::mt19937 rng(3);
  std::vector<std::string> folders = {"/r"};
  for (int i = 0; i < 60; ++i) {
    std::string f = folders[rng() % folders.size()] + "/d" + std::to_string(i);
    fs.AddFolder(f);
    folders.push_back(f);
    for (int k = rng() % 4; k > 0; --k) fs.AddFile(f + "/f" + std::to_string(k), rng() % 20000);
  }
  ASSERT_TRUE(Scan("/r"));
  const int64_t allBytes = Root().Local + Root().Subs;
  const int64_t allFiles = ScanTotals.TotalFiles;
  const int64_t allWaste = ScanTotals.TotalWaste;
  for (auto [depth, min] : {std::pair<int, int64_t>{1, 0}, {2, 9000}, {255, 30000}, {3, 1 << 30}}) {
    SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(min));
    RunSettings.MaxDepth = static_cast<uint8_t>(depth);
    RunSettings.MinFolderSize = min;
    ScanTotals.TotalFiles = 0;
    ScanTotals.TotalWaste = 0;
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(Root().Local + Root().Subs, allBytes);
    EXPECT_EQ(ScanTotals.TotalFiles, allFiles);
    EXPECT_EQ(ScanTotals.TotalWaste, allWaste);
    int64_t files = 0, waste = 0;
    SumTree(Root(), files, waste);
    EXPECT_EQ(files, allFiles);
    EXPECT_EQ(waste, allWaste);
    EXPECT_EQ(ScanTotals.Level, 0u);
  }
}

TEST_P(ScanThreadsTest, SiblingOrderFollowsTheListingAndTheComparator) {
  for (const char* n : {"b", "A", "a", "c"}) fs.AddFolder(std::string("/r/") + n);
  fs.AddFile("/r/b/f", 1);
  fs.AddFile("/r/c/f", 1);
  struct {
    TSortMethod method;
    std::vector<std::string> expected;
  } cases[] = {
      {smNone, {"b", "A", "a", "c"}},
      {smName, {"a", "A", "b", "c"}},   // equal names: reverse of the listing
      {smFiles, {"b", "c", "A", "a"}},  // equal counts: listing order
  };
  for (const auto& c : cases) {
    RunSettings.SortMethod = c.method;
    ASSERT_TRUE(Scan("/r"));
    EXPECT_EQ(ChildNames(Root()), c.expected);
  }
}

// ---- The path limit ----

// The path rule at its edges, where the walks could disagree: a subfolder one byte within the
// limit is read, one byte past it is skipped (consecutive siblings too, and a subfolder of a
// folder read at the edge), each skipped folder counts as one not read, and a file of two names
// counts its bytes at the name in the folder that was read.
TEST_P(ScanThreadsTest, ThePathRuleSkipsFoldersPastTheLimitAndCountsThem) {
  constexpr size_t Limit = 300;
  ScanTotals.PathLimit = Limit;
  const std::string root = "/" + std::string(200 - Drive.size(), 'r');
  const size_t within = Limit - 3 - (Native(root).size() + 1);
  const std::string a = root + "/" + std::string(within, 'a');
  const std::string b = root + "/" + std::string(within + 1, 'b');
  const std::string c = root + "/" + std::string(within + 1, 'c');
  fs.AddFile(a + "/f", 10);
  fs.AddFile(a + "/s/g", 10);
  fs.AddSpecial(a + "/l", platform::TEntryKind::ekSymlink);
  fs.AddFile(b + "/h", 10);
  fs.AddFolder(c);
  fs.AddLink(root + "/d/h2", b + "/h");
  ASSERT_TRUE(Scan(root));
  auto skipped = [](const std::string& path) {
    return "Maximum path length of 300 exceeded for folder " + path + "\nPath skipped\n";
  };
  EXPECT_EQ(Messages(), skipped(c) + skipped(b) + skipped(a + "/s"));
  EXPECT_EQ(ScanTotals.UnreadFolders, 3);
  EXPECT_EQ(ScanTotals.TotalFiles, 2);
  const std::string aName = a.substr(root.size() + 1);
  ASSERT_NE(Child(Root(), aName), nullptr);
  EXPECT_EQ(Child(Root(), aName)->Local, 4096 + 4096);  // its entries, and f
  EXPECT_EQ(Child(Root(), "d")->Local, 4096 + 4096);    // its entries, and h2's bytes
  EXPECT_EQ(TotalOf(Root()), 4096 + 8192 + 8192);
  // The skipped folders stay in the tree, empty.
  EXPECT_EQ(TotalOf(*Child(Root(), b.substr(root.size() + 1))), 0);
}

TEST_F(ScanTest, WithoutAPathRuleEveryFolderIsRead) {
  if (!platform::MeasuresLongPaths) GTEST_SKIP() << "this system skips folders past its limit";
  EXPECT_EQ(ScanTotals.PathLimit, 0u);
  std::string path = "/r";
  while (path.size() < 5000) path += "/" + std::string(200, 'd');
  fs.AddFile(path + "/f", 10);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
  EXPECT_EQ(Messages(), "");
}

// A chain of folders far deeper than the descriptor budget (and than any stack would take
// as recursion) is walked with a bounded number of folders open, the skipped ones reopened by
// name and checked to be the folders listed.
TEST_P(ScanThreadsTest, DeepChainsAreWalkedWithABoundedNumberOfOpenFolders) {
  std::string path = "/r";
  // As deep as the path limit lets: 2,000 levels on POSIX, over a hundred on Windows.
  while (path.size() + 12 < std::min<size_t>(MaxPath, 4002)) path += "/d";
  fs.AddFile(path + "/f", 1);
  fs.AddFile("/r/d/d/side/f", 1);  // visited after the chain: its parent was closed meanwhile
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ScanTotals.TotalFiles, 2);
  EXPECT_NE(Child(Root(), "d"), nullptr);
  // Readers keep their own budget of parents open, and each has a folder or two of its own.
  const int budget = GetParam() == 1 ? static_cast<int>(TFolderChain::OpenBudget) + 2
                                     : static_cast<int>(TReadAhead::ParentBudget) + 3 * 8 + 2;
  EXPECT_LE(fs.MaxOpen.load(), budget);
  EXPECT_EQ(fs.OpenNow.load(), 0);
  EXPECT_EQ(ScanTotals.Level, 0u);
  EXPECT_EQ(Messages(), "");
}

TEST_F(ScanTest, AFolderReplacedWhileClosedIsNotReadAgain) {
  fs.AddFile("/r/a/later/f", 1);  // listed first, so visited after the chain
  std::string path = "/r/a";
  for (int i = 0; i < 100; ++i) path += "/d";
  fs.AddFile(path + "/f", 1);
  // While the deep chain is read, and /r/a is closed, another folder takes /r/a's place.
  fs.OnOpen = [this, path](std::string_view opened) {
    if (Slashed(opened) == path + "/") fs.ReplaceFolder("/r/a");
  };
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), Unreadable + "/r/a/ (replaced by another folder during the scan)\n");
  EXPECT_EQ(ScanTotals.UnreadFolders, 1);
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
}

// ---- Failures ----

TEST_P(ScanThreadsTest, MissingRootIsReportedAndGivesNoResult) {
  EXPECT_FALSE(Scan("/nope"));
  EXPECT_EQ(Messages(), NotFound + "/nope/ (No such file or directory)\n");
  EXPECT_EQ(ScanTotals.Level, 0u);
  EXPECT_EQ(Root().Local, 0);

  fs.AddFile("/file", 10);  // a file is not a folder to scan
  console.Err.clear();
  EXPECT_FALSE(Scan("/file"));
  EXPECT_EQ(Messages(), NotFound + "/file/ (Not a directory)\n");
}

// An unreadable root is reported rather than measured as empty; a folder below it that could
// not be read is reported once and left out, its bytes uncounted; one that is gone is
// reported; a link now standing at a listed folder's name is passed over.
TEST_P(ScanThreadsTest, FoldersThatCannotBeReadAreReportedAndLeftOut) {
  enum TFault { Open, Entries, Missing, Link };
  struct {
    const char* label;
    std::string folder;
    TFault fault;
    bool scanned;
    std::string messages;
    int64_t unread;
  } cases[] = {
      {"root", "/r", Open, false, Unreadable + "/r/ (Permission denied)\n", 0},
      {"root entries", "/r", Entries, false, Unreadable + "/r/ (Permission denied)\n", 0},
      {"sub", "/r/locked", Open, true, Unreadable + "/r/locked/ (Permission denied)\n", 1},
      {"sub entries", "/r/locked", Entries, true, Unreadable + "/r/locked/ (Permission denied)\n",
       1},
      {"descriptors", "/r/locked", Open, true, Unreadable + "/r/locked/ (Too many open files)\n",
       1},
      {"gone", "/r/locked", Missing, true, NotFound + "/r/locked/ (No such file or directory)\n",
       0},
      {"link", "/r/locked", Link, true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    ResetScanTotals();
    ScanTotals.ClusterSize = 4096;
    console.Err.clear();
    local.AddFile("/r/locked/f", 10);
    local.AddFile("/r/locked/deeper/g", 10);
    local.AddFile("/r/open/f", 10);
    const std::string reason =
        std::string(c.label) == "descriptors" ? "Too many open files" : "Permission denied";
    if (c.fault == Open) local.FailOpen(c.folder, TListOpen::loOtherFailure, reason);
    if (c.fault == Entries) local.FailEntries(c.folder);
    if (c.fault == Missing)
      local.FailOpen(c.folder, TListOpen::loPathNotFound, "No such file or directory");
    if (c.fault == Link) local.FailOpen(c.folder, TListOpen::loPassedOver);
    EXPECT_EQ(Scan("/r"), c.scanned);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(ScanTotals.UnreadFolders, c.unread);
    EXPECT_EQ(ScanTotals.Level, 0u);
    EXPECT_EQ(local.OpenNow.load(), 0);
    if (!c.scanned) continue;
    EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{"open"});
    EXPECT_EQ(ScanTotals.TotalFiles, 1);
    EXPECT_EQ(Root().Subs, 8192);
  }
  platform::SetFileSystem(&fs);
}

// A listing that fails after some of its files were listed counts none of them, and marks none
// of their names as met: the other name of a file of two names counts its bytes.
TEST_P(ScanThreadsTest, AFailedListingLeavesTheOtherNamesOfItsFilesToCount) {
  fs.AddFile("/r/b/h2", 10000);  // listed first: visited last
  fs.AddLink("/r/a/h", "/r/b/h2");
  fs.AddFile("/r/a/g", 10);
  fs.FailEntries("/r/a", "Input/output error", 2);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), Unreadable + "/r/a/ (Input/output error)\n");
  EXPECT_EQ(ScanTotals.UnreadFolders, 1);
  EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{"b"});
  EXPECT_EQ(Child(Root(), "b")->Local, 4096 + 12288);
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
}

// A folder met a second time in a scan (moved while the scan runs, so listed at both places) is
// entered once: at the first place the walk meets it.
TEST_P(ScanThreadsTest, AFolderMetTwiceIsEnteredOnce) {
  fs.AddFile("/r/a/x/f", 100);
  fs.AddFolder("/r/b");
  fs.AddLink("/r/b/x", "/r/a/x");  // listed last: met first
  fs.AddFile("/r/b/x2/f", 100);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(ChildNames(*Child(Root(), "a")), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(*Child(Root(), "b")).size(), 2u);
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
  EXPECT_EQ(ScanTotals.UnreadFolders, 0);
}

TEST_F(ScanTest, FolderThatVanishesBeforeItsScanIsReportedAndTheScanGoesOn) {
  fs.AddFile("/r/a/f", 10);
  fs.AddFile("/r/b/f", 10);
  // The last listed subfolder is scanned first: a vanishes while b is read.
  fs.OnOpen = [this](std::string_view path) {
    if (Slashed(path) == "/r/b/") fs.Remove("/r/a");
  };
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), NotFound + "/r/a/ (No such file or directory)\n");
  EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{"b"});
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
}

// ---- Progress and listings ----

TEST_F(ScanTest, OneListingServesTheWholeScanAndTheSpinnerTurnsOncePerFolder) {
  fs.AddFolder("/r/a/b/c");
  fs.AddFolder("/r/d");
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(fs.ListingsMade.load(), 1);
  EXPECT_EQ(fs.MaxOpen.load(), 4);  // the folders from the root to the one read
  EXPECT_EQ(fs.OpenNow.load(), 0);
  EXPECT_EQ(console.Err, "|\b/\b-\b\\\b|\b");
  EXPECT_EQ(ScanTotals.SpinnerIndex, 1);
}

// ---- The observer ----

// Writes down every call, names with '/' separators.
class RecordingObserver : public IScanObserver {
 public:
  std::vector<std::string> Calls;
  void FolderBegin(std::string_view name, const platform::TListEntry& self) override {
    Calls.push_back("begin " + Slashed(name) + " #" + std::to_string(self.Id.Inode));
  }
  void Entry(const platform::TListEntry& e) override {
    Calls.push_back("entry " + std::string(e.Name) + " " + std::to_string(e.Size) + " links " +
                    std::to_string(e.Links) + " attr " + std::to_string(e.Attr));
  }
  void Excluded(const platform::TListEntry& e) override {
    Calls.push_back("excluded " + std::string(e.Name));
  }
  void FolderListed(int64_t entries, int64_t) override {
    Calls.push_back("listed " + std::to_string(entries));
  }
  void FolderUnread(std::string_view name) override { Calls.push_back("unread " + Slashed(name)); }
  void FolderEnd() override { Calls.push_back("end"); }
};

// The observer sees the whole disk tree in the one-thread walk's order whatever the threads:
// files, links and mount points as entries, failures in place of a listing, nothing twice.
// Behind the queue that takes a dump's writing off the scan's path, the observer is told the
// same calls in the same order, at every thread count, however small the blocks handed over,
// for small folders and for one whose entries fill several buffers.
TEST_P(ScanThreadsTest, TheQueueBeforeAnObserverPassesEveryCallInOrder) {
  for (int i = 0; i < 30; ++i) {
    const std::string folder = "/r/d" + std::to_string(i);
    for (int j = 0; j < 20; ++j) fs.AddFile(folder + "/f" + std::to_string(j), 100 * j + i);
    fs.AddFolder(folder + "/empty");
  }
  for (int j = 0; j < 8000; ++j) fs.AddFile("/r/big/file-" + std::to_string(j), j);
  fs.AddFolder("/r/u");
  fs.FailOpen("/r/u", TListOpen::loOtherFailure);
  RecordingObserver direct;
  SetScanObserver(&direct);
  ASSERT_TRUE(Scan("/r"));
  for (const size_t block : {size_t{1}, size_t{200}, size_t{64 * 1024}}) {
    SCOPED_TRACE(block);
    RecordingObserver behind;
    {
      TQueuedExporter queued(behind, block);
      ASSERT_TRUE(queued.Start());
      SetScanObserver(&queued);
      ASSERT_TRUE(Scan("/r"));
      queued.Finish();
    }
    EXPECT_EQ(behind.Calls, direct.Calls);
  }
  SetScanObserver(nullptr);
}

TEST_P(ScanThreadsTest, TheObserverSeesTheWalkInOrder) {
  fs.AddFile("/r/f", 100);
  fs.AddSpecial("/r/l", platform::TEntryKind::ekSymlink);
  fs.AddMountPoint("/r/m");
  fs.AddFile("/r/s/g", 10);
  fs.AddFolder("/r/s/t");
  fs.AddLink("/r/s/h", "/r/f");
  fs.AddFolder("/r/u");
  fs.FailOpen("/r/u", TListOpen::loOtherFailure);
  fs.AddFile("/r/e/x", 5);
  fs.FailEntries("/r/e", "Permission denied", 1);  // x is listed, then the listing fails
  fs.AddFolder("/r/gone");
  fs.FailOpen("/r/gone", TListOpen::loPathNotFound, "No such file or directory");
  RunSettings.MaxDepth = 1;  // the report's limits do not limit what is observed
  RecordingObserver observer;
  SetScanObserver(&observer);
  const bool scanned = Scan("/r");
  SetScanObserver(nullptr);
  ASSERT_TRUE(scanned);
  const std::vector<std::string> expected = {
      "begin /r/ #2",
      "listed 9",  // the entries follow once the listing is known whole
      "entry f 100 links 2 attr 0",
      "entry l 0 links 1 attr 1024",
      "entry m 0 links 1 attr 1040",
      "unread u",  // visited from the last listed: gone, e, u, s
      "begin s #6",
      "listed 5",
      "entry g 10 links 1 attr 0",
      "entry h 100 links 2 attr 0",
      "begin t #8",
      "listed 2",
      "end",
      "end",
      "end",
  };
  std::vector<std::string> calls = observer.Calls;
  // The folder whose entries fail is opened, then void: its place comes before u.
  const std::vector<std::string> failed = {"begin e #11", "unread e"};
  const auto at = std::find(calls.begin(), calls.end(), "begin e #11");
  ASSERT_NE(at, calls.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 2), failed);
  EXPECT_EQ(at - calls.begin(), 5);
  calls.erase(at, at + 2);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(Root().Subs, 8192 + 4096);  // the link's bytes at h, the first name met
}

// Excludes leave files and folders out of every figure (name patterns at any depth, path
// patterns below the root), though each still takes its place among its folder's entries; the
// largest files are those that remain, a file of several names once, at the first name met.
TEST_P(ScanThreadsTest, ExcludesLeaveEntriesOutAndTheLargestFilesAreThoseLeft) {
  fs.AddFile("/r/a.o", 5000);
  fs.AddFile("/r/keep", 100);
  fs.AddFile("/r/big", 9000);
  fs.AddFile("/r/s/x.o", 3000);
  fs.AddLink("/r/s/h", "/r/big");
  fs.AddFile("/r/s/node/y", 20000);
  fs.AddFile("/r/t/z", 8192);
  fs.AddFile("/r/t/node", 40000);  // a file: "s/node" names a path, not a name
  RunSettings.Excludes = {"*.o", "s/node"};
  RunSettings.LargestFiles = 3;
  RecordingObserver observer;
  SetScanObserver(&observer);
  const bool scanned = Scan("/r");
  SetScanObserver(nullptr);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(ScanTotals.ExcludedEntries, 3);
  EXPECT_EQ(ScanTotals.TotalFiles, 5);
  // Root: keep, big and its entries; s: h (counted at big) and its entries; t: z, node.
  EXPECT_EQ(TotalOf(Root()), (4096 + 12288 + 4096) + 4096 + (8192 + 40960 + 4096));
  std::vector<std::string> excluded;
  for (const std::string& c : observer.Calls)
    if (c.starts_with("excluded ")) excluded.push_back(c);
  EXPECT_EQ(excluded, (std::vector<std::string>{"excluded a.o", "excluded x.o", "excluded node"}));
  std::vector<std::string> largest;
  for (const TLargeFile& f : ScanTotals.LargestFiles)
    largest.push_back(std::to_string(f.Bytes) + " " + Slashed(f.Path));
  EXPECT_EQ(largest, (std::vector<std::string>{"40960 /r/t/node", "12288 /r/big", "8192 /r/t/z"}));
}

// ---- The long-path list ----

class LongPathsTest : public ScanTest {
 protected:
  static bool List(const std::string& root) {
    // Each path takes dozens of rows of a terminal: the pager would pause between them.
    ConsoleState.PagingEnabled = false;
    return ListLongPaths(root, [](std::string_view found) { WriteLine(found); });
  }
  std::string Listed() {
    OutFlush();
    return Slashed(console.Out);
  }
};

TEST(IsLongPathTest, FromThePathNoCallCanNameOnPosixAndTheScansLimitOnWindows) {
  // Lengths with the separator: POSIX lists paths of PATH_MAX bytes or more without it.
  const size_t first = platform::MeasuresLongPaths ? MaxPath + 1 : MaxPath;
  EXPECT_FALSE(IsLongPath(first - 1));
  EXPECT_TRUE(IsLongPath(first));
}

// Long folders are listed in walk order; where the system measures them they are entered too,
// so a longer one below is listed as well; links are never followed.
TEST_F(LongPathsTest, LongFoldersAreListedAndEnteredWhereTheSystemReadsThem) {
  const size_t first = platform::MeasuresLongPaths ? MaxPath + 1 : MaxPath;
  // The root with its separator is one short of long; its subfolder s is long.
  const std::string root = "/" + std::string(first - 3 - Drive.size(), 'y');
  fs.AddFolder(root + "/s/deeper");
  fs.AddFolder(root + "/link", faDirectory | faReparsePoint);
  fs.AddFolder(root + "/link/x");
  EXPECT_TRUE(List(Native(root)));
  if (platform::MeasuresLongPaths) {
    EXPECT_EQ(Listed(), root + "/s/\n" + root + "/s/deeper/\n");
  } else {
    EXPECT_EQ(Listed(), root + "/s/\n");
    for (const std::string& p : fs.Opened) EXPECT_EQ(p.find("deeper"), std::string::npos);
  }
  EXPECT_EQ(ScanTotals.Root.FirstChild, nullptr);
  EXPECT_EQ(Messages(), "");
}

// With -mounts the list walks into the volumes the scan would enter, kernel ones excepted.
TEST_F(LongPathsTest, MountsAreEnteredAsTheScanEntersThem) {
  if (!platform::EntersMounts) GTEST_SKIP() << "no volumes are entered here";
  const std::string root = "/" + std::string(MaxPath - 3, 'y');
  fs.AddVolume(root + "/v", 2, 1024);
  fs.AddFolder(root + "/v/long");
  fs.AddVolume(root + "/k", 3, 1024, true);
  fs.AddFolder(root + "/k/long");
  EXPECT_TRUE(List(Native(root)));
  EXPECT_EQ(Listed(), "");
  RunSettings.EnterMounts = true;
  console.Out.clear();
  EXPECT_TRUE(List(Native(root)));
  EXPECT_EQ(Listed(), root + "/v/\n" + root + "/v/long/\n");
  EXPECT_EQ(Messages(), "");
}

TEST_F(LongPathsTest, ALongRootIsListed) {
  const size_t first = platform::MeasuresLongPaths ? MaxPath + 1 : MaxPath;
  const std::string root = "/" + std::string(first - 2 - Drive.size(), 'y');
  fs.AddFolder(root + "/s");
  EXPECT_TRUE(List(Native(root)));
  // Where the scan would skip it, it is not opened.
  EXPECT_EQ(Listed(), platform::MeasuresLongPaths ? root + "/\n" + root + "/s/\n" : root + "/\n");
}

// The list says when it is incomplete, as a scan does: a root that cannot be read gives the
// scan's message and no list; a subfolder that cannot be read is reported and counted; one that
// is gone is reported. Each level keeps its folder open while its subfolders are listed.
TEST_F(LongPathsTest, FoldersThatCannotBeReadAreReportedAsAScanReportsThem) {
  EXPECT_FALSE(List(Native("/nope")));
  EXPECT_EQ(Messages(), NotFound + "/nope/ (No such file or directory)\n");
  EXPECT_EQ(Listed(), "");

  fs.AddFolder("/r/a/b/c");
  fs.AddFolder("/r/gone");
  fs.AddFolder("/r/locked");
  fs.FailOpen("/r/gone", TListOpen::loPathNotFound, "No such file or directory");
  fs.FailOpen("/r/locked", TListOpen::loOtherFailure);
  console.Err.clear();
  EXPECT_TRUE(List(Native("/r")));
  EXPECT_EQ(Messages(), NotFound + "/r/gone/ (No such file or directory)\n" + Unreadable +
                            "/r/locked/ (Permission denied)\n");
  EXPECT_EQ(ScanTotals.UnreadFolders, 1);
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(fs.MaxOpen.load(), 4);
  EXPECT_EQ(fs.OpenNow.load(), 0);

  fs.FailOpen("/r", TListOpen::loOtherFailure);
  console.Err.clear();
  EXPECT_FALSE(List(Native("/r")));
  EXPECT_EQ(Messages(), Unreadable + "/r/ (Permission denied)\n");
}

}  // namespace
}  // namespace volumar
