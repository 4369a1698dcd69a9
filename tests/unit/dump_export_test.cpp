// The scan observer that writes a dump: what each kind of entry becomes, and a folder whose
// listing fails half-way leaving nothing of its entries behind.
#include "dump/dump_export.h"

#include <gtest/gtest.h>

#include "dump_fakes.h"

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
  exporter.FolderBegin("/data/", {7, 2});
  exporter.Entry(File("sparse", 1 << 20, 8192));
  exporter.Entry(File("twice", 10, 4096, 2));
  exporter.Entry(File("pipe", 0, 0, 1, TEntryKind::ekFifo));
  exporter.Entry(File("link", 0, 0, 1, TEntryKind::ekSymlink));
  TListEntry mount = File("mnt", 0, 0, 1, TEntryKind::ekDirectory);
  mount.Attr = faDirectory | faReparsePoint;
  exporter.Entry(mount);
  exporter.FolderListed(7);
  exporter.FolderUnread("locked");
  exporter.FolderEnd();
  EXPECT_EQ(Body(),
            "[{\"name\":\"/data\",\"asize\":224,\"dsize\":4096,\"dev\":7},\n"
            "{\"name\":\"sparse\",\"asize\":1048576,\"dsize\":8192},\n"
            "{\"name\":\"twice\",\"asize\":10,\"dsize\":4096,\"ino\":99,\"hlnkc\":true,"
            "\"nlink\":2},\n"
            "{\"name\":\"pipe\",\"mode\":4096,\"notreg\":true},\n"
            "{\"name\":\"link\",\"mode\":40960,\"notreg\":true},\n"
            "{\"name\":\"mnt\",\"excluded\":\"othfs\"},\n"
            "[{\"name\":\"locked\",\"read_error\":true}]]]\n");
}

TEST_F(DumpExportTest, AListingThatFailsHalfWayLeavesOnlyAReadError) {
  writer.Begin("volumar", "5.0", 0);
  exporter.FolderBegin("/", {1, 2});
  exporter.Entry(File("kept", 1, 4096));
  exporter.FolderListed(3);
  exporter.FolderBegin("sub", {1, 3});
  exporter.Entry(File("lost", 5, 4096));
  exporter.FolderUnread("sub");
  exporter.FolderEnd();
  const std::string body = Body();
  EXPECT_EQ(body.find("lost"), std::string::npos);
  EXPECT_NE(body.find("[{\"name\":\"/\",\"asize\":96,\"dsize\":4096,\"dev\":1},\n"
                      "{\"name\":\"kept\""),
            std::string::npos);
  EXPECT_NE(body.find("[{\"name\":\"sub\",\"read_error\":true}]]"), std::string::npos);
}

}  // namespace
}  // namespace volumar
