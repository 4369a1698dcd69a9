// The dump writer: the exact text of a small tree, name escapes, the sink's blocks, a failing
// sink, and a scan cut short.
#include "dump/dump_writer.h"

#include <gtest/gtest.h>

#include "dump_fakes.h"

namespace volumar {
namespace {

using testing::StringDumpSink;

TDumpItem Entry(std::string_view name, uint64_t asize = 0, uint64_t dsize = 0) {
  TDumpItem item;
  item.Name = name;
  item.Asize = asize;
  item.Dsize = dsize;
  return item;
}

TEST(DumpWriterTest, WritesEveryFieldTheFormatHas) {
  StringDumpSink sink;
  TDumpWriter w(sink);
  w.Begin("volumar", "5.0", 1700000000);
  TDumpItem root = Entry("/data", 4096, 4096);
  root.Dev = 64;
  root.DevKnown = true;
  w.BeginFolder(root);
  TDumpItem linked = Entry("linked", 5, 4096);
  linked.Ino = 77;
  linked.Nlink = 3;
  linked.Dev = 64;  // the folder's device: not repeated
  linked.DevKnown = true;
  w.Item(linked);
  TDumpItem link = Entry("link", 5);
  link.Kind = TDumpKind::Symlink;
  link.Mode = 0120777;
  w.Item(link);
  TDumpItem fifo = Entry("fifo");
  fifo.Kind = TDumpKind::Fifo;
  w.Item(fifo);
  TDumpItem mount = Entry("mnt");
  mount.Kind = TDumpKind::Directory;
  mount.Dev = 65;
  mount.DevKnown = true;
  mount.Excluded = TDumpExcluded::OtherFs;
  w.Item(mount);
  TDumpItem sub = Entry("sub", 4096, 4096);
  sub.ReadError = true;
  w.BeginFolder(sub);
  w.Item(Entry("empty"));
  w.EndFolder();
  w.EndFolder();
  std::string reason;
  ASSERT_TRUE(w.Finish(&reason)) << reason;
  EXPECT_EQ(sink.Data,
            "[1,2,{\"progname\":\"volumar\",\"progver\":\"5.0\",\"timestamp\":1700000000},\n"
            "[{\"name\":\"/data\",\"asize\":4096,\"dsize\":4096,\"dev\":64},\n"
            "{\"name\":\"linked\",\"asize\":5,\"dsize\":4096,\"ino\":77,\"hlnkc\":true,"
            "\"nlink\":3},\n"
            "{\"name\":\"link\",\"asize\":5,\"notreg\":true,\"mode\":41471},\n"
            "{\"name\":\"fifo\",\"notreg\":true},\n"
            "{\"name\":\"mnt\",\"dev\":65,\"excluded\":\"othfs\"},\n"
            "[{\"name\":\"sub\",\"asize\":4096,\"dsize\":4096,\"read_error\":true},\n"
            "{\"name\":\"empty\"}]]]\n");
}

std::string Repeated(std::string_view text, size_t times) {
  std::string out = "\"";
  for (size_t i = 0; i < times; ++i) out += text;
  return out + "\"";
}

TEST(DumpWriterTest, EscapesWhatJsonAndNcduRequire) {
  struct TCase {
    const char* Label;
    std::string Name;
    std::string Json;
  };
  const TCase cases[] = {
      {"plain", "a b.txt", "\"a b.txt\""},
      {"quote and backslash", "q\"b\\", "\"q\\\"b\\\\\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other control bytes", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"DEL escaped, UTF-8 as it is", "\x7f\xc3\xa9\xf0\x9f\x98\x80",
       "\"\\u007f\xc3\xa9\xf0\x9f\x98\x80\""},
      {"invalid UTF-8 byte for byte", "bad\xff\xfe\xc3", "\"bad\xff\xfe\xc3\""},
      // Six times its length: more than the room past the smallest block, which must grow.
      {"a long name, every byte escaped", std::string(2000, '\x01'),
       Repeated("\\u0001", 2000)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    StringDumpSink sink;
    TDumpWriter w(sink, 4096);
    w.Begin("p", "v", 0);
    w.BeginFolder(Entry("/r"));
    w.Item(Entry(c.Name));
    w.EndFolder();
    ASSERT_TRUE(w.Finish(nullptr));
    std::string expected = "{\"name\":" + c.Json + "}]]\n";
    ASSERT_GE(sink.Data.size(), expected.size());
    EXPECT_EQ(sink.Data.substr(sink.Data.size() - expected.size()), expected);
  }
}

// Names are scanned eight bytes at a time: a byte to escape is found wherever it stands in a
// long name, and the bytes beside the escaped ones (space, '!', '#', '[', ']', '~', 0x80, 0xff)
// are not taken for them.
TEST(DumpWriterTest, EscapesAByteWhereverItStandsInALongName) {
  const std::pair<char, std::string> bytes[] = {
      {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'"', "\\\""}, {'\\', "\\\\"},
      {'\x7f', "\\u007f"}, {' ', " "},               {'!', "!"},       {'#', "#"},
      {'[', "["},             {']', "]"},               {'~', "~"},       {'\x80', "\x80"},
      {'\xff', "\xff"}};
  constexpr size_t Length = 19;  // two words and a tail
  for (const auto& [byte, json] : bytes) {
    for (size_t at = 0; at < Length; ++at) {
      SCOPED_TRACE(::testing::Message() << "byte " << int(static_cast<unsigned char>(byte))
                                      << " at " << at);
      std::string name(Length, 'a');
      name[at] = byte;
      StringDumpSink sink;
      TDumpWriter w(sink);
      w.Begin("p", "v", 0);
      w.BeginFolder(Entry("/r"));
      w.Item(Entry(name));
      w.EndFolder();
      ASSERT_TRUE(w.Finish(nullptr));
      const std::string expected = "{\"name\":\"" + std::string(at, 'a') + json +
                                   std::string(Length - at - 1, 'a') + "\"}]]\n";
      ASSERT_GE(sink.Data.size(), expected.size());
      EXPECT_EQ(sink.Data.substr(sink.Data.size() - expected.size()), expected);
    }
  }
}

// The owner, group and mode of an entry are its own, whichever of them changed from the entry
// before, and an entry without them between two with them changes nothing.
TEST(DumpWriterTest, WritesEachEntrysOwnerGroupAndMode) {
  struct TCase {
    bool Extended;
    uint32_t Uid, Gid, Mode;
    const char* Json;
  };
  const TCase cases[] = {
      {true, 0, 0, 0100644, ",\"uid\":0,\"gid\":0,\"mode\":33188,\"mtime\":9"},
      {true, 0, 0, 0100644, ",\"uid\":0,\"gid\":0,\"mode\":33188,\"mtime\":9"},
      {true, 0, 0, 0100755, ",\"uid\":0,\"gid\":0,\"mode\":33261,\"mtime\":9"},
      {true, 0, 5, 0100755, ",\"uid\":0,\"gid\":5,\"mode\":33261,\"mtime\":9"},
      {true, 7, 5, 0100755, ",\"uid\":7,\"gid\":5,\"mode\":33261,\"mtime\":9"},
      {false, 0, 0, 0120777, ",\"notreg\":true,\"mode\":41471"},
      {true, 7, 5, 0100755, ",\"uid\":7,\"gid\":5,\"mode\":33261,\"mtime\":9"},
  };
  StringDumpSink sink;
  TDumpWriter w(sink);
  w.Begin("p", "v", 0);
  w.BeginFolder(Entry("/r"));
  std::string expected;
  for (const TCase& c : cases) {
    TDumpItem item = Entry("f");
    item.Extended = c.Extended;
    item.Uid = c.Uid;
    item.Gid = c.Gid;
    item.Mode = c.Mode;
    item.Mtime = 9;
    if (!c.Extended) item.Kind = TDumpKind::Symlink;
    w.Item(item);
    expected += std::string(",\n{\"name\":\"f\"") + c.Json + "}";
  }
  w.EndFolder();
  ASSERT_TRUE(w.Finish(nullptr));
  expected += "]]\n";
  ASSERT_GE(sink.Data.size(), expected.size());
  EXPECT_EQ(sink.Data.substr(sink.Data.size() - expected.size()), expected);
}

// Blocks of at least the chosen size reach the sink; nothing is written before a block fills.
TEST(DumpWriterTest, HandsTheSinkWholeBlocks) {
  StringDumpSink sink;
  TDumpWriter w(sink, 4096);
  w.Begin("p", "v", 0);
  w.BeginFolder(Entry("/r"));
  std::string name(100, 'n');
  for (int i = 0; i < 30; ++i) w.Item(Entry(name, 1, 1));
  EXPECT_TRUE(sink.WriteSizes.empty());
  for (int i = 0; i < 300; ++i) w.Item(Entry(name, 1, 1));
  w.EndFolder();
  ASSERT_TRUE(w.Finish(nullptr));
  ASSERT_GE(sink.WriteSizes.size(), 3u);
  for (size_t i = 0; i + 1 < sink.WriteSizes.size(); ++i) EXPECT_GE(sink.WriteSizes[i], 4096u);
  EXPECT_EQ(sink.Data.substr(sink.Data.size() - 5), "1}]]\n");
}

TEST(DumpWriterTest, RemembersTheFirstFailedWriteAndWritesNoMore) {
  StringDumpSink sink;
  sink.FailAfter = 1;
  TDumpWriter w(sink, 4096);
  w.Begin("p", "v", 0);
  w.BeginFolder(Entry("/r"));
  std::string name(100, 'n');
  for (int i = 0; i < 1000; ++i) w.Item(Entry(name));
  EXPECT_TRUE(w.Failed());
  w.EndFolder();
  std::string reason;
  EXPECT_FALSE(w.Finish(&reason));
  EXPECT_EQ(reason, "No space left on device");
  EXPECT_EQ(sink.WriteSizes.size(), 2u);  // one that worked, one that failed, no retries
}

// A dump of part of a tree must not pass for a whole one: it keeps no closing bracket.
TEST(DumpWriterTest, ScanCutShortLeavesTheDumpOpen) {
  StringDumpSink sink;
  TDumpWriter w(sink);
  w.Begin("p", "v", 0);
  w.BeginFolder(Entry("/r"));
  w.BeginFolder(Entry("sub"));
  w.EndFolder();
  std::string reason;
  EXPECT_FALSE(w.Finish(&reason));
  EXPECT_EQ(reason, "the scan ended before the tree was complete");
  EXPECT_EQ(sink.Data.find("]]"), std::string::npos);
}

}  // namespace
}  // namespace volumar
