// A read dump as the file system an import scans: what its listings give for each kind of entry
// the format has (files, hard links by inode, gdu's marks, excluded entries, links, other
// devices, read errors), how subfolders are opened, and the scanner's figures over it.
#include "dump/dump_file_system.h"

#include <gtest/gtest.h>

#include "dump_fakes.h"
#include "fakes.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using platform::faDirectory;
using platform::faReparsePoint;
using platform::TEntryKind;
using platform::TFileId;
using platform::TFolderHandle;
using platform::TListOpen;
using testing::ProcessStateTest;
using testing::StringDumpSource;

TDumpTree Load(const std::string& dump) {
  StringDumpSource source(dump);
  TDumpTree tree;
  std::string message;
  EXPECT_TRUE(ReadDump(source, tree, &message)) << message;
  return tree;
}

std::string Dump(std::string_view progname, std::string_view tree) {
  return R"([1,2,{"progname":")" + std::string(progname) + R"(","timestamp":1700000000},)" +
         std::string(tree) + "]";
}

struct TListed {
  std::string Name;
  uint32_t Attr;
  uint64_t Size;
  uint64_t Allocated;
  uint64_t Links;
  TEntryKind Kind;
};

// Every entry a listing of folder gives, or the reason it failed.
std::vector<TListed> List(TDumpFileSystem& fs, const TFolderHandle& folder, std::string* failure) {
  std::vector<TListed> out;
  auto listing = fs.NewListing();
  if (listing->Open(folder, failure) != TListOpen::loFirst) return out;
  do {
    const auto& e = listing->Entry();
    out.push_back({std::string(e.Name), e.Attr, e.Size, e.Allocated, e.Links, e.Kind});
  } while (listing->Next());
  listing->Failed(failure);
  listing->Close();
  return out;
}

// Each kind of entry, listed after "." and ".." in the dump's order.
TEST(DumpFileSystemTest, ListingGivesEachKindOfEntryAsAScanWouldSeeIt) {
  const TDumpTree tree = Load(Dump("ncdu", R"(
    [{"name":"/r","dev":5},
     {"name":"plain","asize":10,"dsize":4096},
     {"name":"sparse","asize":1048576},
     {"name":"hard","asize":6,"dsize":4096,"ino":77,"hlnkc":true,"nlink":3},
     {"name":"old-hard","asize":6,"dsize":4096,"ino":78,"hlnkc":true},
     {"name":"mark-only","asize":6,"dsize":4096,"hlnkc":true},
     {"name":"pattern","excluded":"pattern"},
     {"name":"kernel","excluded":"kernfs"},
     {"name":"pipe-left-out","notreg":true,"excluded":"frmlnk"},
     {"name":"unknown-word","excluded":"elsewhere"},
     {"name":"pts","dev":26,"excluded":"othfs"},
     {"name":"link-plain","asize":3,"notreg":true},
     {"name":"link-e","asize":3,"notreg":true,"mode":41471},
     {"name":"fifo-e","notreg":true,"mode":4516},
     {"name":"dir-mode-file","mode":16877},
     [{"name":"same","dev":5}],
     [{"name":"mounted","dev":9}]])"));
  TDumpFileSystem fs(tree);
  TFolderHandle root;
  ASSERT_EQ(fs.OpenFolder("/anything", root, nullptr), TListOpen::loFirst);
  std::string failure;
  const auto got = List(fs, root, &failure);
  EXPECT_EQ(failure, "");
  using enum TEntryKind;
  const TListed expected[] = {
      {".", faDirectory, 0, 0, 1, ekDirectory},
      {"..", faDirectory, 0, 0, 1, ekDirectory},
      {"plain", 0, 10, 4096, 1, ekRegular},
      {"sparse", 0, 1048576, 0, 1, ekRegular},
      {"hard", 0, 6, 4096, 3, ekRegular},
      {"old-hard", 0, 6, 4096, 2, ekRegular},  // the mark alone says "several"
      {"mark-only", 0, 6, 0, 1, ekRegular},    // no inode: a name of a file counted elsewhere
      // Left out by the dump's writer: passed over, with the word it gave, for a dump written
      // again; a file unless the dump says otherwise.
      {"pattern", faReparsePoint | LeftOutAttr(TDumpExcluded::Pattern), 0, 0, 1, ekRegular},
      {"kernel", faReparsePoint | LeftOutAttr(TDumpExcluded::KernelFs), 0, 0, 1, ekRegular},
      {"pipe-left-out", faReparsePoint | LeftOutAttr(TDumpExcluded::FirmLink), 0, 0, 1, ekOther},
      {"unknown-word", faReparsePoint | LeftOutAttr(TDumpExcluded::Other), 0, 0, 1, ekRegular},
      // A mount point not entered: a folder passed over, as a scan lists it (and writes it).
      {"pts", faDirectory | faReparsePoint, 0, 0, 1, ekDirectory},
      {"link-plain", faReparsePoint, 0, 0, 1, ekOther},
      {"link-e", faReparsePoint, 0, 0, 1, ekSymlink},
      {"fifo-e", 0, 0, 0, 1, ekFifo},  // counted as a file, as a scan counts a fifo
      {"dir-mode-file", faReparsePoint, 0, 0, 1, ekDirectory},
      {"same", faDirectory, 0, 0, 1, ekDirectory},
      {"mounted", faDirectory | faReparsePoint, 0, 0, 1, ekDirectory},
  };
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(got[i].Name, expected[i].Name);
    EXPECT_EQ(got[i].Attr, expected[i].Attr);
    EXPECT_EQ(got[i].Size, expected[i].Size);
    EXPECT_EQ(got[i].Allocated, expected[i].Allocated);
    EXPECT_EQ(got[i].Links, expected[i].Links);
    EXPECT_EQ(got[i].Kind, expected[i].Kind);
  }
}

// gdu leaves the first name of a file plain and marks the later ones: those count nothing.
TEST(DumpFileSystemTest, GduMarksAreLaterNamesOfAFileCountedAtItsFirst) {
  const TDumpTree tree = Load(Dump("gdu", R"(
    [{"name":"/r"},
     {"name":"first","asize":6,"dsize":4096},
     {"name":"later","asize":6,"dsize":4096,"ino":77,"hlnkc":true}])"));
  TDumpFileSystem fs(tree);
  TFolderHandle root;
  fs.OpenFolder("", root, nullptr);
  const auto got = List(fs, root, nullptr);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].Allocated, 4096u);
  EXPECT_EQ(got[3].Name, "later");
  EXPECT_EQ(got[3].Size, 6u);  // kept for -dir, which counts every name
  EXPECT_EQ(got[3].Allocated, 0u);
  EXPECT_EQ(got[3].Links, 1u);
}

// A folder marked read_error fails its listing; a file so marked (ncdu writes one for each file
// that vanished while it scanned) lists as unreadable, with no figures, and its folder and
// siblings stay whole.
TEST(DumpFileSystemTest, AReadErrorStaysWithItsEntry) {
  const TDumpTree tree = Load(Dump("ncdu", R"(
    [{"name":"/r","dev":5},
     [{"name":"bad","read_error":true},{"name":"kept","asize":1}],
     [{"name":"entry"},{"name":"ok","asize":1},{"name":"gone","asize":9,"dsize":4096,"read_error":true}]])"));
  TDumpFileSystem fs(tree);
  TFolderHandle root;
  fs.OpenFolder("/r", root, nullptr);
  TFolderHandle bad;
  ASSERT_EQ(fs.OpenSubfolder(root, "bad", fs.FolderId(1), true, bad, nullptr), TListOpen::loFirst);
  std::string failure;
  List(fs, bad, &failure);
  EXPECT_EQ(failure, DumpReadErrorText);

  TFolderHandle entry;
  ASSERT_EQ(fs.OpenSubfolder(root, "entry", fs.FolderId(2), true, entry, nullptr),
            TListOpen::loFirst);
  failure.clear();
  const std::vector<TListed> got = List(fs, entry, &failure);
  EXPECT_EQ(failure, "");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].Name, "ok");
  EXPECT_EQ(got[2].Size, 1u);
  EXPECT_EQ(got[3].Name, "gone");
  EXPECT_EQ(got[3].Attr, platform::faUnreadable);
  EXPECT_EQ(got[3].Size, 0u);
  EXPECT_EQ(got[3].Allocated, 0u);
}

TEST(DumpFileSystemTest, SubfoldersOpenByNameAndIdentity) {
  // Two folders of one name (a dump may hold them), and a folder on another device.
  const TDumpTree tree = Load(Dump("volumar", R"(
    [{"name":"/r","dev":5},
     [{"name":"twin"},{"name":"a","asize":1}],
     [{"name":"twin"},{"name":"b","asize":1}],
     [{"name":"mnt","dev":6}],
     [{"name":"other","ino":12}]])"));
  TDumpFileSystem fs(tree);
  TFolderHandle root;
  fs.OpenFolder("/r", root, nullptr);
  for (uint32_t twin : {1u, 2u}) {
    TFolderHandle sub;
    ASSERT_EQ(fs.OpenSubfolder(root, "twin", fs.FolderId(twin), true, sub, nullptr),
              TListOpen::loFirst);
    EXPECT_EQ(sub.Value(), twin);
    EXPECT_EQ(sub.Id(), fs.FolderId(twin));
  }
  EXPECT_NE(fs.FolderId(1), fs.FolderId(2));
  EXPECT_EQ(fs.FolderId(4), (TFileId{5, 12}));  // the dump's own identity where it has one

  TFolderHandle sub;
  std::string reason;
  EXPECT_EQ(fs.OpenSubfolder(root, "none", {}, false, sub, &reason), TListOpen::loPathNotFound);
  EXPECT_EQ(fs.OpenSubfolder(root, "twin", TFileId{5, 1}, true, sub, &reason),
            TListOpen::loOtherFailure);
  EXPECT_EQ(fs.OpenSubfolder(root, "mnt", fs.FolderId(3), false, sub, &reason),
            TListOpen::loPassedOver);
  EXPECT_EQ(fs.OpenSubfolder(root, "twin", TFileId{5, 1}, false, sub, &reason), TListOpen::loFirst);
}

// ---- The scanner over a dump ----

class DumpScanTest : public ProcessStateTest {
 protected:
  void TearDown() override {
    ResetScanTotals();
    platform::SetFileSystem(nullptr);
    ProcessStateTest::TearDown();
  }
  // As the driver does: the dump's root named by its own path.
  bool Scan(const std::string& dump, const TDumpFold* fold = nullptr) {
    StringDumpSource source(dump);
    std::string message;
    tree = TDumpTree{};
    EXPECT_TRUE(ReadDump(source, tree, &message, fold)) << message;
    fs = std::make_unique<TDumpFileSystem>(tree);
    platform::SetFileSystem(fs.get());
    ResetScanTotals();
    ScanTotals.ClusterSize = RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride : 4096;
    ScanTotals.Root = TDirEntry{};
    ScanTotals.Root.Name = tree.Name(tree.FolderEntry(0));
    ScanTotals.CurrentPath = ScanTotals.Root.Name;
    return ScanFolder(ScanTotals.Root);
  }
  static const TDirEntry* Child(const TDirEntry& node, std::string_view name) {
    for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next)
      if (c->Name == name) return c;
    return nullptr;
  }
  TDumpTree tree;
  std::unique_ptr<TDumpFileSystem> fs;
};

// The figures follow the scan's rules: clusters, sparse files, hard links once wherever their
// names lie, links and mount points passed over but given their directory entry.
TEST_F(DumpScanTest, FiguresFollowTheScansRules) {
  ASSERT_TRUE(Scan(Dump("ncdu", R"(
    [{"name":"/root","dev":5},
     {"name":"a","asize":5000,"dsize":8192},
     {"name":"sparse","asize":1048576,"dsize":4096},
     {"name":"h1","asize":100,"dsize":4096,"ino":7,"hlnkc":true,"nlink":2},
     {"name":"link","asize":1,"notreg":true,"mode":41471},
     [{"name":"mnt","dev":6},{"name":"huge","asize":1000000000}],
     [{"name":"sub"},
      {"name":"h2","asize":100,"dsize":4096,"ino":7,"hlnkc":true,"nlink":2},
      {"name":"b","asize":1,"dsize":4096}]])")));
  const TDirEntry& root = ScanTotals.Root;
  // a 8192 + sparse 4096 + h1 4096 + 8 entries * 32 in one cluster.
  EXPECT_EQ(root.Local, 8192 + 4096 + 4096 + 4096);
  EXPECT_EQ(root.Files, 3);
  const TDirEntry* sub = Child(root, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Local, 4096 + 4096);  // b and 4 entries; h2 counted at h1
  EXPECT_EQ(sub->Files, 2);
  EXPECT_EQ(Child(root, "mnt"), nullptr);
  EXPECT_EQ(ScanTotals.TotalFiles, 5);
}

TEST_F(DumpScanTest, AFolderMarkedUnreadableIsLeftOutAndReported) {
  ASSERT_TRUE(Scan(Dump("ncdu", R"(
    [{"name":"/root"},
     [{"name":"bad","read_error":true},{"name":"x","asize":100000}],
     {"name":"a","asize":1}])")));
  EXPECT_EQ(ScanTotals.UnreadFolders, 1);
  EXPECT_EQ(ScanTotals.Root.FirstChild, nullptr);
  const char sep = platform::NativeSeparator;
  const std::string path = std::string("/root") + sep + "bad" + sep;
  EXPECT_NE(console.Err.find("Folder could not be read: " + path + " (read error in the dump)"),
            std::string::npos)
      << console.Err;
}

// Deeper than the folders a walk keeps open: the walk opens the closed ones again from the
// root, checking each one's identity, and every level is reached.
TEST_F(DumpScanTest, DeepNestingIsWalkedToTheBottom) {
  // As deep as the platform's paths allow ("/root/e" and two bytes a level).
  constexpr int Levels = platform::MaxPathLength > 1000 ? 300 : 100;
  std::string nested;
  for (int i = 0; i < Levels; ++i) nested += R"([{"name":"d"},{"name":"f","asize":1},)";
  nested += R"({"name":"g","asize":1})";
  for (int i = 0; i < Levels; ++i) nested += "]";
  // A second branch visited after the deep one, from the root whose chain was cut.
  ASSERT_TRUE(Scan(Dump("ncdu", R"([{"name":"/root"},[{"name":"e"},)" + nested +
                                    "],[{\"name\":\"z\"},{\"name\":\"y\",\"asize\":1}]]")));
  EXPECT_EQ(ScanTotals.TotalFiles, Levels + 2);
  EXPECT_EQ(ScanTotals.UnreadFolders, 0);
  EXPECT_NE(Child(ScanTotals.Root, "z"), nullptr);
}

// A folder on another device is entered as -mounts enters a volume: when the run asks, or when
// the dump says it was written so. Its files are counted with the cluster size the dump records
// for it, else with the import's, whether folded as the dump is read or listed.
TEST_F(DumpScanTest, FoldersOnOtherDevicesAreEnteredAsMountsEntersThem) {
  const std::string volumes = R"(
    [{"name":"/root","dev":5,"volumar_names":3},
     {"name":"a","asize":100,"dsize":4096},
     [{"name":"mnt","dev":6,"volumar_names":3,"volumar_cluster_size":1024},
      {"name":"f","asize":100,"dsize":1024}]])";
  const std::string ncdu = Dump("ncdu", R"(
    [{"name":"/root","dev":5},
     {"name":"a","asize":100,"dsize":4096},
     [{"name":"mnt","dev":6},{"name":"f","asize":100,"dsize":1024}]])");
  const std::string plain = R"([1,2,{"progname":"volumar","cluster_size":4096},)" + volumes + "]";
  const std::string mounts =
      R"([1,2,{"progname":"volumar","cluster_size":4096,"volumar_mounts":true},)" + volumes + "]";
  struct TCase {
    std::string_view Label;
    const std::string& Text;
    bool AskMounts;
    int32_t Cluster;    // -cl=; 0: none
    int64_t MountLocal; // -1: not entered
  };
  const TCase cases[] = {
      {"ncdu, no -mounts", ncdu, false, 0, -1},
      {"ncdu, -mounts: the import's cluster size", ncdu, true, 0, 4096 + 4096},
      {"volumar, no -mounts", plain, false, 0, -1},
      {"volumar, -mounts: its own cluster size", plain, true, 0, 1024 + 1024},
      {"volumar -mounts dump", mounts, false, 0, 1024 + 1024},
      {"volumar -mounts dump, -cl=8192", mounts, false, 8192, 8192 + 8192},
  };
  for (const TCase& c : cases) {
    for (const bool folded : {false, true}) {
      SCOPED_TRACE(std::string(c.Label) + (folded ? ", folded" : ""));
      RunSettings.EnterMounts = c.AskMounts;
      RunSettings.ClusterOverride = c.Cluster;
      TDumpFold fold;
      fold.ClusterGiven = c.Cluster;
      ASSERT_TRUE(Scan(c.Text, folded ? &fold : nullptr));
      const TDirEntry* mnt = Child(ScanTotals.Root, "mnt");
      if (c.MountLocal < 0) {
        EXPECT_EQ(mnt, nullptr);
        continue;
      }
      ASSERT_NE(mnt, nullptr);
      EXPECT_EQ(mnt->Local, c.MountLocal);
      EXPECT_EQ(ScanTotals.TotalFiles, 2);
    }
  }
}

}  // namespace
}  // namespace volumar
