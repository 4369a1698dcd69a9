// The scan observer that writes a dump: what each kind of entry becomes, and a folder that
// cannot be listed becoming a read error.
#include "dump/dump_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "dump/dump_file_system.h"
#include "dump_fakes.h"
#include "test_env.h"

namespace volumar {
namespace {

using platform::faDirectory;
using platform::faReparsePoint;
using platform::TEntryKind;
using platform::TListEntry;

TListEntry File(std::string_view name, uint64_t size, uint64_t allocated, uint64_t links = 1,
                TEntryKind kind = TEntryKind::ekRegular) {
  TListEntry e;
  e.Name = name;
  e.Size = size;
  e.Allocated = allocated;
  e.Links = links;
  e.Id = {7, 99};
  e.Kind = kind;
  return e;
}

// A folder's own entry as its parent's listing gives it; not examined unless mode is given.
TListEntry Folder(uint64_t dev, uint64_t ino, uint32_t mode = 0) {
  TListEntry e;
  e.Attr = faDirectory;
  e.Kind = TEntryKind::ekDirectory;
  e.Id = {dev, ino};
  e.Mode = mode;
  return e;
}

class DumpExportTest : public ::testing::Test {
 protected:
  testing::StringDumpSink sink;
  TDumpWriter writer{sink};
  TDumpExporter exporter{writer, 4096};

  // The dump's lines after its header, with the closing bracket.
  std::string Body() {
    std::string reason;
    EXPECT_TRUE(writer.Finish(&reason)) << reason;
    return sink.Data.substr(sink.Data.find('\n') + 1);
  }
};

TEST_F(DumpExportTest, EntriesBecomeItemsOfTheirFolderOnceItIsListed) {
  writer.Begin("volumar", "5.0", 0);
  exporter.FolderBegin("/data/", Folder(7, 2));
  exporter.FolderListed(7, 4096);
  exporter.Entry(File("sparse", 1 << 20, 8192));
  exporter.Entry(File("twice", 10, 4096, 2));
  exporter.Entry(File("pipe", 0, 0, 1, TEntryKind::ekFifo));
  exporter.Entry(File("link", 0, 0, 1, TEntryKind::ekSymlink));
  TListEntry mount = File("mnt", 0, 0, 1, TEntryKind::ekDirectory);
  mount.Attr = faDirectory | faReparsePoint;
  exporter.Entry(mount);
  // What a dump read back says its writer left out, and a folder whose dump gave its own sizes
  // without a mode (ncdu without -e): written again as they were.
  TListEntry proc = File("proc", 0, 0);
  proc.Attr = faReparsePoint | LeftOutAttr(TDumpExcluded::KernelFs);
  exporter.Entry(proc);
  TListEntry firm = File("firm", 0, 0, 1, TEntryKind::ekSymlink);
  firm.Attr = faReparsePoint | LeftOutAttr(TDumpExcluded::FirmLink);
  exporter.Entry(firm);
  TListEntry sized = Folder(7, 3);
  sized.Size = 4096;
  sized.Allocated = 8192;
  exporter.FolderBegin("sized", sized);
  exporter.FolderListed(2, 4096);
  exporter.FolderEnd();
  exporter.FolderUnread("locked");
  exporter.FolderEnd();
  EXPECT_EQ(Body(),
            "[{\"name\":\"/data\",\"asize\":224,\"dsize\":4096,\"dev\":7,\"volumar_names\":7},\n"
            "{\"name\":\"sparse\",\"asize\":1048576,\"dsize\":8192},\n"
            "{\"name\":\"twice\",\"asize\":10,\"dsize\":4096,\"ino\":99,\"hlnkc\":true,"
            "\"nlink\":2},\n"
            "{\"name\":\"pipe\",\"notreg\":true,\"mode\":4096},\n"
            "{\"name\":\"link\",\"notreg\":true,\"mode\":40960},\n"
            "{\"name\":\"mnt\",\"excluded\":\"othfs\"},\n"
            "{\"name\":\"proc\",\"excluded\":\"kernfs\"},\n"
            "{\"name\":\"firm\",\"notreg\":true,\"excluded\":\"frmlnk\",\"mode\":40960},\n"
            "[{\"name\":\"sized\",\"asize\":4096,\"dsize\":8192,\"volumar_names\":2}],\n"
            "[{\"name\":\"locked\",\"read_error\":true}]]]\n");
}

TEST_F(DumpExportTest, AFolderThatCannotBeListedIsAReadError) {
  writer.Begin("volumar", "5.0", 0);
  exporter.FolderBegin("/", Folder(1, 2));
  exporter.FolderListed(3, 4096);
  exporter.Entry(File("kept", 1, 4096));
  exporter.FolderBegin("sub", Folder(1, 3));
  exporter.FolderUnread("sub");
  exporter.FolderEnd();
  const std::string body = Body();
  EXPECT_NE(body.find("[{\"name\":\"/\",\"asize\":96,\"dsize\":4096,\"dev\":1,"
                      "\"volumar_names\":3},\n"
                      "{\"name\":\"kept\""),
            std::string::npos);
  EXPECT_NE(body.find("[{\"name\":\"sub\",\"read_error\":true}]]"), std::string::npos);
}

// Where the listing examined them, entries carry what ncdu -e writes (whole mode, owner, group,
// time) and folders their own sizes beside the names this program counts; a file's dsize is
// what it occupies in clusters, and DEL is escaped as ncdu requires.
TEST_F(DumpExportTest, ExaminedEntriesCarryTheirOwnFiguresAndTheExtendedFields) {
  writer.Begin("volumar", "5.0", 0, 1024);
  TListEntry root = Folder(7, 2, 040755);
  root.Size = 4096;
  root.Allocated = 8192;
  root.Uid = 1000;
  root.Gid = 100;
  root.Mtime = 1700000000;
  exporter.FolderBegin("/data/", root);
  exporter.FolderListed(3, 4096);
  TListEntry f = File("a\x7f", 100, 4096);
  f.Mode = 0100644;
  f.Mtime = -5;
  exporter.Entry(f);
  exporter.FolderEnd();
  const std::string body = Body();
  EXPECT_NE(sink.Data.find("\"timestamp\":0,\"cluster_size\":1024}"), std::string::npos);
  EXPECT_EQ(body,
            "[{\"name\":\"/data\",\"asize\":4096,\"dsize\":8192,\"dev\":7,\"uid\":1000,"
            "\"gid\":100,\"mode\":16877,\"mtime\":1700000000,\"volumar_names\":3},\n"
            "{\"name\":\"a\\u007f\",\"asize\":100,\"dsize\":4096,\"uid\":0,\"gid\":0,"
            "\"mode\":33188,\"mtime\":-5}]]\n");
}

// With -mounts each volume's files are rounded to its own cluster size, and the top of a volume
// whose size differs from its parent's records it, so that an import counts them alike.
TEST_F(DumpExportTest, EachVolumeRoundsItsFilesToItsOwnClusterSize) {
  writer.Begin("volumar", "5.0", 0, 4096, {}, true);
  exporter.FolderBegin("/r/", Folder(1, 2));
  exporter.FolderListed(3, 4096);
  exporter.Entry(File("a", 100, 4096));
  exporter.FolderBegin("small", Folder(2, 2));
  exporter.FolderListed(3, 1024);
  exporter.Entry(File("b", 100, 1024));
  exporter.FolderBegin("same", Folder(3, 2));
  exporter.FolderListed(2, 1024);
  exporter.FolderEnd();
  exporter.FolderEnd();
  exporter.Entry(File("c", 100, 4096));  // told after a subfolder: the root's volume again
  exporter.FolderEnd();
  EXPECT_EQ(Body(),
            "[{\"name\":\"/r\",\"asize\":96,\"dsize\":4096,\"dev\":1,\"volumar_names\":3},\n"
            "{\"name\":\"a\",\"asize\":100,\"dsize\":4096,\"dev\":7},\n"
            "[{\"name\":\"small\",\"asize\":96,\"dsize\":1024,\"dev\":2,\"volumar_names\":3,"
            "\"volumar_cluster_size\":1024},\n"
            "{\"name\":\"b\",\"asize\":100,\"dsize\":1024,\"dev\":7},\n"
            "[{\"name\":\"same\",\"asize\":64,\"dsize\":1024,\"dev\":3,\"volumar_names\":2}]],\n"
            "{\"name\":\"c\",\"asize\":100,\"dsize\":4096,\"dev\":7}]]\n");
  EXPECT_NE(sink.Data.find("\"cluster_size\":4096,\"volumar_mounts\":true}"), std::string::npos);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A dump written over an old, longer file: the file ends as the new dump alone, whether the run
// closes it or gives up before (a failed write, an exception), and whatever it wrote; never with
// the old file's tail.
TEST(FileDumpSinkTest, AFileWrittenOverKeepsNothingOfTheOldOne) {
  struct TCase {
    size_t Length;  // written, the first byte in a call of its own
    bool Closed;
  };
  const std::string path = testing::TempPath("written-over.json");
  for (const TCase c : {TCase{0, true}, TCase{1, true}, TCase{2000, true}, TCase{200000, true},
                        TCase{0, false}, TCase{200000, false}}) {
    SCOPED_TRACE(std::to_string(c.Length) + (c.Closed ? " closed" : " given up"));
    testing::WriteTextFile(path, std::string(300000, 'o'));
    const std::string dump = c.Length == 0 ? "" : "[" + std::string(c.Length - 1, 'n');
    {
      TFileDumpSink sink;
      std::string reason;
      ASSERT_TRUE(sink.Open(path, &reason)) << reason;
      if (!dump.empty()) {
        EXPECT_TRUE(sink.Write(std::string_view(dump).substr(0, 1), &reason)) << reason;
        EXPECT_TRUE(sink.Write(std::string_view(dump).substr(1), &reason)) << reason;
      }
      if (c.Closed) {
        EXPECT_TRUE(sink.Close(&reason)) << reason;
      }
    }
    const std::string text = FileText(path);
    ASSERT_EQ(text.size(), dump.size());
    EXPECT_TRUE(text == dump);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace volumar
