// The folder scanner on an in-memory folder tree: root path expansion, cluster arithmetic, the
// directory-entry allowance, folding, merging, the path limit, failures and the long-path list.
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "console/console.h"
#include "fake_fs.h"
#include "fakes.h"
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
const std::string NotFound =
    "Path was not found (invalid character or maximum path length exceeded?): ";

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
  if (platform::NativePathStyle != TPathStyle::psPosix) GTEST_SKIP() << "POSIX paths";
  fs.Cwd = "/home/u";
  EXPECT_EQ(ExpandRootPath("pics"), "/home/u/pics");
  EXPECT_EQ(ExpandRootPath(".."), "/home/");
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

TEST_F(ScanTest, EmptyFolderGetsTheAllowanceOfItsTwoEntries) {
  fs.AddFolder("/r");
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(ScanTotals.EntryCount, 2);
  EXPECT_EQ(Root().Local, 4096);
  EXPECT_EQ(Root().Waste, 4032);
  EXPECT_EQ(ScanTotals.TotalWaste, 4032);
  EXPECT_EQ(ScanTotals.Level, 0);
}

TEST_F(ScanTest, FilesAreRoundedWithTheirSlackAndFullSixtyFourBitSizes) {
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

TEST_F(ScanTest, TopOfTheDriveGetsNoAllowanceButItsSubfoldersDo) {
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

TEST_F(ScanTest, ReparsePointsAndVolumeLabelsAreSkippedButCountAsEntries) {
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
  for (const std::string& p : fs.Patterns) EXPECT_EQ(p.find("junction"), std::string::npos);
}

TEST_F(ScanTest, DirModeCountsExactBytesWithoutAllowanceOrWaste) {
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
TEST_F(ScanTest, OfflineRule) {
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

// ---- Depth folding and merging ----

TEST_F(ScanTest, DepthOneFoldsEachSubfolderWithItsWholeSubtree) {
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

TEST_F(ScanTest, MinFolderSizeMergesSmallerFoldersOnly) {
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

// Whatever the limits fold away, the bytes stay in the totals and the counts and slack are
// conserved across the tree.
TEST_F(ScanTest, FoldingAndMergingKeepEveryTotal) {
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
  const int32_t allFiles = ScanTotals.TotalFiles;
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
    EXPECT_EQ(ScanTotals.Level, 0);
  }
}

TEST_F(ScanTest, SiblingOrderFollowsTheListingAndTheComparator) {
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

TEST_F(ScanTest, SubfolderPathsAboveTheLimitAreReportedAndSkipped) {
  // A subfolder path (without its separator) of 252 characters is scanned, one of 253 is not.
  for (size_t length : {252u, 253u}) {
    SCOPED_TRACE(length);
    FakeFileSystem local;
    platform::SetFileSystem(&local);
    console.Err.clear();
    const std::string root = "/" + std::string(length - 3 - Drive.size(), 'x');
    const std::string sub = root + "/s";
    ASSERT_EQ(Native(sub).size(), length);
    local.AddFile(sub + "/f", 10);
    ASSERT_TRUE(Scan(root));
    const TDirEntry* s = Child(Root(), "s");
    ASSERT_NE(s, nullptr);
    if (length == 252) {
      EXPECT_EQ(s->Files, 1);
      EXPECT_EQ(Messages(), "");
    } else {
      EXPECT_EQ(s->Files, 0);
      EXPECT_EQ(s->Local + s->Subs + s->Waste, 0);
      EXPECT_EQ(Messages(),
                "Maximum path length of 255 exceeded for folder " + sub + "\n" + "Path skipped\n");
    }
    platform::SetFileSystem(&fs);
  }
}

// ---- Failures ----

TEST_F(ScanTest, MissingRootIsReportedAndGivesNoResult) {
  EXPECT_FALSE(Scan("/nope"));
  EXPECT_EQ(Messages(), NotFound + "/nope/\n");
  EXPECT_EQ(ScanTotals.Level, 0);
  EXPECT_EQ(Root().Local, 0);

  fs.AddFile("/file", 10);  // a file is not a folder to scan
  console.Err.clear();
  EXPECT_FALSE(Scan("/file"));
  EXPECT_EQ(Messages(), NotFound + "/file/\n");
}

TEST_F(ScanTest, UnreadableRootIsReportedRatherThanMeasuredAsEmpty) {
  fs.AddFile("/r/f", 10);
  fs.FailOpen("/r", TListOpen::loOtherFailure);
  EXPECT_FALSE(Scan("/r"));
  EXPECT_EQ(Messages(), "Folder could not be read (access denied?): /r/\n");
  EXPECT_EQ(ScanTotals.Level, 0);
}

TEST_F(ScanTest, UnreadableSubfolderCountsAsEmptySilently) {
  fs.AddFile("/r/locked/f", 10);
  fs.AddFile("/r/open/f", 10);
  fs.FailOpen("/r/locked", TListOpen::loOtherFailure);
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), "");
  const TDirEntry* locked = Child(Root(), "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->Files + locked->Local + locked->Waste, 0);
  EXPECT_EQ(Child(Root(), "open")->Files, 1);
}

TEST_F(ScanTest, FolderThatVanishesBeforeItsScanIsReportedAndTheScanGoesOn) {
  fs.AddFile("/r/a/f", 10);
  fs.AddFile("/r/b/f", 10);
  // The last listed subfolder is scanned first: a vanishes while b is read.
  fs.OnOpen = [this](std::string_view pattern) {
    if (Slashed(pattern) == "/r/b/*") fs.Remove("/r/a");
  };
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(Messages(), NotFound + "/r/a/\n");
  EXPECT_EQ(Child(Root(), "a")->Local, 0);
  EXPECT_EQ(Child(Root(), "b")->Files, 1);
  EXPECT_EQ(ScanTotals.TotalFiles, 1);
}

// ---- Progress and listings ----

TEST_F(ScanTest, OneListingServesTheWholeScanAndTheSpinnerTurnsOncePerFolder) {
  fs.AddFolder("/r/a/b/c");
  fs.AddFolder("/r/d");
  ASSERT_TRUE(Scan("/r"));
  EXPECT_EQ(fs.ListingsMade, 1);
  EXPECT_EQ(fs.MaxOpen, 1);
  EXPECT_EQ(fs.OpenNow, 0);
  EXPECT_EQ(console.Err, "|\b/\b-\b\\\b|\b");
  EXPECT_EQ(ScanTotals.SpinnerIndex, 1);
}

// ---- The long-path list ----

class LongPathsTest : public ScanTest {
 protected:
  static void List(const std::string& root) {
    ListLongPaths(root, [](std::string_view found) { WriteLine(found); });
  }
  std::string Listed() {
    OutFlush();
    return Slashed(console.Out);
  }
};

TEST_F(LongPathsTest, FoldersAtTheLimitArePrintedAndNotEntered) {
  // The root with its separator has 254 characters: entered. Its subfolder has 256: printed.
  const std::string root = "/" + std::string(252 - Drive.size(), 'y');
  fs.AddFolder(root + "/s/deeper");
  fs.AddFolder(root + "/link", faDirectory | faReparsePoint);
  fs.AddFolder(root + "/link/x");
  List(Native(root));
  EXPECT_EQ(Listed(), root + "/s/\n");
  for (const std::string& p : fs.Patterns) EXPECT_EQ(p.find("deeper"), std::string::npos);
  EXPECT_EQ(ScanTotals.Root.FirstChild, nullptr);
}

TEST_F(LongPathsTest, PathOfTwoHundredFiftyFiveIsPrintedWhetherOrNotItOpens) {
  const std::string root = "/" + std::string(253 - Drive.size(), 'y');  // 255 with its separator
  fs.AddFolder(root + "/s");
  List(Native(root));
  EXPECT_EQ(Listed(), root + "/\n");
}

TEST_F(LongPathsTest, MissingFoldersArePrintedAndEachLevelKeepsItsListingOpen) {
  fs.AddFolder("/r/a/b/c");
  List(Native("/nope"));
  EXPECT_EQ(Listed(), "/nope/\n");
  List(Native("/r"));
  EXPECT_EQ(Listed(), "/nope/\n");
  EXPECT_EQ(fs.MaxOpen, 4);
  EXPECT_EQ(fs.OpenNow, 0);
}

}  // namespace
}  // namespace volumar
