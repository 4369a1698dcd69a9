// Drive figures: the Windows drive root of a path, GetDriveInfo in both path styles over a fake
// volume service, and the mount table reading.
#include "scan/drive.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "fake_fs.h"
#include "fakes.h"
#include "platform/mountinfo.h"
#include "platform/volume_info.h"

namespace volumar {
namespace {

using platform::TPathStyle;
using testing::FakeVolumeQuery;
using testing::ProcessStateTest;

// Each case gives a path, the result expected and, on drOk, the root expected. A drive letter
// comes back uppercased with one backslash ("c:\\data\\x" gives "C:\\"). A UNC path keeps only its
// server and share and always ends in a backslash, so "\\\\srv\\" with an empty share still gives
// a root ending in two backslashes. "C:" without a separator is not a drive path.
TEST(DeriveDriveRootTest, DriveLettersAndUncShares) {
  const std::tuple<const char*, TDriveRootResult, const char*> cases[] = {
      {"c:\\data\\x", TDriveRootResult::drOk, "C:\\"},
      {"D:\\", TDriveRootResult::drOk, "D:\\"},
      {"\\\\srv\\share\\dir\\sub", TDriveRootResult::drOk, "\\\\srv\\share\\"},
      {"\\\\srv\\share", TDriveRootResult::drOk, "\\\\srv\\share\\"},
      {"\\\\srv\\share\\", TDriveRootResult::drOk, "\\\\srv\\share\\"},
      {"\\\\srv\\", TDriveRootResult::drOk, "\\\\srv\\\\"},
      {"\\\\srv", TDriveRootResult::drBadUnc, ""},
      {"\\\\", TDriveRootResult::drBadUnc, ""},
      {"relative\\x", TDriveRootResult::drNotDrivePath, ""},
      {"/home/u", TDriveRootResult::drNotDrivePath, ""},
      {"C:", TDriveRootResult::drNotDrivePath, ""},
      {"", TDriveRootResult::drNotDrivePath, ""},
  };
  for (const auto& [path, result, root] : cases) {
    std::string got;
    EXPECT_EQ(DeriveDriveRoot(path, got), result) << path;
    // The root is compared only on success; after a failure the content of got is not checked.
    if (result == TDriveRootResult::drOk) {
      EXPECT_EQ(got, root) << path;
    }
  }
}

class DriveInfoTest : public ProcessStateTest {
 protected:
  // The fake volume query is installed after the base setup and removed before the base teardown,
  // so no later test finds it still installed.
  void SetUp() override {
    ProcessStateTest::SetUp();
    platform::SetVolumeQuery(&vq);
  }
  void TearDown() override {
    platform::SetVolumeQuery(nullptr);
    ProcessStateTest::TearDown();
  }
  // The outputs are preset to 99 so a test can tell that GetDriveInfo wrote them itself; the
  // failure cases expect 0, not this leftover.
  bool Get(const std::string& path, TPathStyle style) {
    cluster = 99;
    capacity = 99;
    freeBytes = 99;
    return GetDriveInfo(path, style, cluster, capacity, freeBytes);
  }
  // The console is flushed before console.Out is read, so the lines GetDriveInfo printed are in
  // the captured text.
  std::string Out() {
    OutFlush();
    return console.Out;
  }
  FakeVolumeQuery vq;
  int32_t cluster = 0;
  int64_t capacity = 0;
  int64_t freeBytes = 0;
};

TEST_F(DriveInfoTest, FiguresAndVolumeTextOfTheDerivedRoot) {
  // The figures are cluster size, capacity and free bytes, in that order. 6 << 30 is beyond what
  // 32 bits hold, so this checks that the capacity arrives whole in int64_t.
  vq.Figures = {512, int64_t{6} << 30, int64_t{5} << 30};
  ASSERT_TRUE(Get("c:\\data\\x", TPathStyle::psWindows));
  // In Windows style both queries are made once each, and for the derived root rather than for the
  // full path.
  EXPECT_EQ(vq.FiguresAsked, std::vector<std::string>{"C:\\"});
  EXPECT_EQ(vq.TextAsked, std::vector<std::string>{"C:\\"});
  EXPECT_EQ(cluster, 512);
  EXPECT_EQ(capacity, int64_t{6} << 30);  // above 4 GB, whole
  EXPECT_EQ(freeBytes, int64_t{5} << 30);
  EXPECT_EQ(DriveStats.VolumeText, "DATA (ext4)");
  EXPECT_EQ(Out(), "");
}

TEST_F(DriveInfoTest, PosixStyleTakesTheMountPointAsTheRoot) {
  // In posix style no root is derived from the text: the mount point the fake returns for the full
  // path, which need not exist, is the root passed to the figures query.
  vq.MountPoint = "/mnt/data/";
  vq.Text = " (xfs)";
  ASSERT_TRUE(Get("/mnt/data/photos/missing", TPathStyle::psPosix));
  EXPECT_EQ(vq.MountAsked, std::vector<std::string>{"/mnt/data/photos/missing"});
  EXPECT_EQ(vq.FiguresAsked, std::vector<std::string>{"/mnt/data/"});
  EXPECT_EQ(DriveStats.VolumeText, " (xfs)");
}

// A cluster size of 0 is passed through unchanged and is not counted as a failure.
TEST_F(DriveInfoTest, ZeroClusterSizeStillSucceeds) {
  vq.Figures = {0, 1000, 10};
  ASSERT_TRUE(Get("\\\\srv\\share\\x", TPathStyle::psWindows));
  EXPECT_EQ(cluster, 0);
  EXPECT_EQ(capacity, 1000);
}

// Failures in deriving the root stop before any query, so VolumeText keeps "old". Failures of the
// query clear it. Every failure sets all three figures to 0 and prints one line.
TEST_F(DriveInfoTest, FailuresPrintTheirLineAndLeaveZeroFigures) {
  struct {
    const char* path;
    TPathStyle style;
    bool queryOk;
    const char* line;
    bool textCleared;
  } cases[] = {
      {"\\\\srv", TPathStyle::psWindows, true,
       "Expecting UNC path: \\\\computer name\\share name\\", false},
      {"data\\x", TPathStyle::psWindows, true, "Can't determine drive of data\\x", false},
      {"a:\\x", TPathStyle::psWindows, false, "Invalid drive A:\\  Ensure the drive door is closed",
       true},
      {"\\\\srv\\", TPathStyle::psWindows, false,
       "Invalid drive \\\\srv\\\\  Ensure the drive door is closed", true},
      {"/gone/x", TPathStyle::psPosix, false, "Invalid drive /  Ensure the drive door is closed",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    console.Out.clear();
    // The query result, VolumeText and the captured output are reset on every round, so each case
    // starts from the same state.
    vq.Ok = c.queryOk;
    DriveStats.VolumeText = "old";
    EXPECT_FALSE(Get(c.path, c.style));
    EXPECT_EQ(Out(), std::string(c.line) + std::string(platform::LineEnd));
    EXPECT_EQ(cluster, 0);
    EXPECT_EQ(capacity, 0);
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(DriveStats.VolumeText, c.textCleared ? "" : "old");
  }
  EXPECT_EQ(console.Err, "");  // standard output only
}

// ---- The mount table ----

TEST(MountInfoTest, EscapesAreDecoded) {
  // Only a complete escape with valid digits is decoded. "\\04" has two digits and "\\999" is not
  // octal, so both stand as written, as does a lone backslash.
  const std::pair<const char*, const char*> octal[] = {
      {"/mnt/my\\040disk", "/mnt/my disk"},
      {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
      {"trail\\04", "trail\\04"},
      {"\\", "\\"},
      {"no\\999", "no\\999"},
  };
  for (const auto& [in, out] : octal) EXPECT_EQ(platform::DecodeOctalEscapes(in), out) << in;
  // A hex escape needs exactly two hex digits after "\\x"; "\\x2" and "\\xZZ" are left unchanged.
  const std::pair<const char*, const char*> hex[] = {
      {"My\\x20Disk", "My Disk"}, {"a\\x2fb", "a/b"}, {"bad\\x2", "bad\\x2"}, {"\\xZZ", "\\xZZ"}};
  for (const auto& [in, out] : hex) EXPECT_EQ(platform::DecodeHexEscapes(in), out) << in;
}

TEST(MountInfoTest, MountsAreReadAndTheDeepestHoldingOneIsFound) {
  // The lines follow the Linux mountinfo layout. Optional fields such as "shared:5 master:2" are
  // skipped up to the "-" that comes before the filesystem type and source. The unparsable line is
  // dropped, so six lines give five entries.
  const std::string text =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "30 22 0:25 / /proc rw - proc proc rw\n"
      "40 22 8:17 / /mnt/my\\040disk rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "41 22 8:33 / /mnt/a rw - xfs /dev/sdc1 rw\n"
      "42 22 8:49 / /mnt/a rw - btrfs /dev/sdd1 rw\n";  // mounted over the xfs one
  auto mounts = platform::ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 5u);
  EXPECT_EQ(mounts[2].MountPoint, "/mnt/my disk");
  EXPECT_EQ(mounts[2].FsType, "vfat");
  EXPECT_EQ(mounts[2].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[2].Major, 8u);
  EXPECT_EQ(mounts[2].Minor, 17u);

  // Matching goes by whole path components: "/processes" falls to "/" rather than "/proc", and
  // "/mnt/ab" falls to "/" rather than "/mnt/a".
  const std::pair<const char*, const char*> holding[] = {
      {"/", "/"},
      {"/home/u", "/"},
      {"/proc", "/proc"},
      {"/proc/1", "/proc"},
      {"/processes", "/"},
      {"/mnt/my disk/x", "/mnt/my disk"},
      {"/mnt/a/b", "/mnt/a"},
      {"/mnt/ab", "/"},
  };
  for (const auto& [path, mount] : holding) {
    const platform::TMountEntry* m = platform::MountHolding(mounts, path);
    ASSERT_NE(m, nullptr) << path;
    EXPECT_EQ(m->MountPoint, mount) << path;
  }
  // Two entries share /mnt/a, and the later one in the table, btrfs, is returned. An empty table
  // gives nullptr.
  EXPECT_EQ(platform::MountHolding(mounts, "/mnt/a")->FsType, "btrfs");
  EXPECT_EQ(platform::MountHolding({}, "/x"), nullptr);
}

}  // namespace
}  // namespace volumar
