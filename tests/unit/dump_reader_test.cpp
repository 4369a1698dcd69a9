// The dump reader: round trips through the writer with hostile names, dumps as ncdu and gdu
// write them, the table of malformed dumps with the byte offset of each fault, nesting of
// 100,000 levels, and a reader that never leaves a half-built tree.
#include "dump/dump_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dump/dump_writer.h"
#include "dump_fakes.h"

namespace volumar {
namespace {

using testing::StringDumpSink;
using testing::StringDumpSource;

// Hands the dump to the reader in pieces of the given size and turns the outcome into one string:
// empty when the read worked, else the reader's message, so a test can compare it with "" or with
// the exact text it expects.
std::string Read(const std::string& dump, TDumpTree& tree, size_t piece = 4096) {
  StringDumpSource source(dump, piece);
  std::string message;
  if (!ReadDump(source, tree, &message)) return message;
  return "";
}

// The entry of folder named name; fails the test when there is none.
const TDumpEntry* Find(const TDumpTree& tree, uint32_t folder, std::string_view name) {
  // Only the folder's direct items are searched, and the first whose name matches byte for byte is
  // returned.
  for (const TDumpEntry& e : tree.Items(folder))
    if (tree.Name(e) == name) return &e;
  ADD_FAILURE() << "no entry " << name;
  return nullptr;
}

// Sets a name and both sizes; every other field keeps the default TDumpItem gives it.
TDumpItem Item(std::string_view name, uint64_t asize, uint64_t dsize) {
  TDumpItem item;
  item.Name = name;
  item.Asize = asize;
  item.Dsize = dsize;
  return item;
}

// Each name carries something the writer must escape, or a byte sequence that is not valid UTF-8;
// the round trip expects every one back unchanged, byte for byte.
const std::string HostileNames[] = {
    "q\"uote",
    "back\\slash",
    "new\nline",
    std::string("nul\x01\x1f\x7f", 6),
    "tab\there",
    "\xff\xfe",
    "half\xc3",
    "\xed\xa0\x80 surrogate bytes",
    "caf\xc3\xa9",
    "\xf0\x9f\x98\x80",
    "\\u0041 not an escape",
    " spaced ",
};

// Every field and every hostile name comes back as written, whatever the reader's pieces.
TEST(DumpReaderTest, RoundTripThroughTheWriter) {
  StringDumpSink sink;
  TDumpWriter w(sink);
  // The host text holds a quote and a newline, so it must be escaped too, and the shard text is
  // read back below as two numbers.
  const TDumpWriter::TMetaText texts[] = {{"host", "web\"1\n"}, {"shard", "3/4"}};
  w.Begin("volumar", "5.0", 1700000000, 0, texts);
  // The root's name is a whole path, unlike the names inside it, and carries a 0xff byte and
  // quotes; its device 9 is the one the subfolders are later expected to share.
  TDumpItem root = Item("/r\xff/\"x\"", 4096, 4096);
  root.Dev = 9;
  root.DevKnown = true;
  w.BeginFolder(root);
  for (const std::string& name : HostileNames) {
    TDumpItem sub = Item(name, 10, 4096);
    w.BeginFolder(sub);
    // Both sizes lie far above 2^32, so any narrowing to 32 bits between writer and reader would
    // show.
    w.Item(Item(name, 123456789012345ull, 123457000000000ull));
    w.EndFolder();
  }
  TDumpItem linked = Item("linked", 5, 4096);
  // The largest 64-bit inode and two links: the reader must keep the full value and mark the entry
  // as one of several names.
  linked.Ino = UINT64_MAX;
  linked.Nlink = 2;
  w.Item(linked);
  TDumpItem sock = Item("sock", 0, 0);
  sock.Kind = TDumpKind::Socket;
  sock.Mode = 0140755;
  w.Item(sock);
  TDumpItem mount = Item("mnt", 0, 0);
  mount.Dev = 10;
  mount.DevKnown = true;
  // An excluded mount whose device 10 differs from the root's 9, so it must come back as its own
  // value rather than the folder's.
  mount.Excluded = TDumpExcluded::OtherFs;
  w.Item(mount);
  w.EndFolder();
  ASSERT_TRUE(w.Finish(nullptr));

  // One-byte pieces split every token, seven-byte pieces split them at shifting places, and 65536
  // bytes hold this whole dump at once; each must give the same tree.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
    SCOPED_TRACE(piece);
    TDumpTree tree;
    ASSERT_EQ(Read(sink.Data, tree, piece), "");
    EXPECT_EQ(tree.Meta().Progname, "volumar");
    EXPECT_EQ(tree.Meta().Progver, "5.0");
    EXPECT_EQ(tree.Meta().Timestamp, 1700000000);
    // The writer opens the dump as version 1.2, so the minor number read back is 2.
    EXPECT_EQ(tree.Meta().Minor, 2);
    EXPECT_EQ(tree.Meta().Host, "web\"1\n");
    // The shard text "3/4" is parsed into its two numbers.
    EXPECT_EQ(std::pair(tree.Meta().Shard, tree.Meta().ShardCount), std::pair(3u, 4u));
    // Folders are numbered in the order they open: the root is 0, and the folder of the i-th
    // hostile name is i + 1, as checked below.
    ASSERT_EQ(tree.FolderCount(), 1 + std::size(HostileNames));
    EXPECT_EQ(tree.Name(tree.FolderEntry(0)), "/r\xff/\"x\"");
    EXPECT_EQ(tree.Parent(0), DumpNoFolder);
    auto items = tree.Items(0);
    // The root holds the subfolders first, then the three plain items, in the order they were
    // written.
    ASSERT_EQ(items.size(), std::size(HostileNames) + 3);
    for (size_t i = 0; i < std::size(HostileNames); ++i) {
      const TDumpEntry& sub = items[i];
      EXPECT_EQ(tree.Name(sub), HostileNames[i]);
      ASSERT_TRUE(sub.IsFolder());
      EXPECT_EQ(sub.Folder, i + 1);
      EXPECT_EQ(tree.Parent(sub.Folder), 0u);
      EXPECT_EQ(sub.Kind, TDumpKind::Directory);
      EXPECT_EQ(sub.Asize, 10u);
      // The subfolders were written with no device, so they take the root's.
      EXPECT_EQ(sub.Dev, 9u);
      auto inner = tree.Items(sub.Folder);
      ASSERT_EQ(inner.size(), 1u);
      EXPECT_EQ(tree.Name(inner[0]), HostileNames[i]);
      EXPECT_FALSE(inner[0].IsFolder());
      EXPECT_EQ(inner[0].Asize, 123456789012345ull);
      EXPECT_EQ(inner[0].Dsize, 123457000000000ull);
    }
    const TDumpEntry& linked = items[std::size(HostileNames)];
    EXPECT_EQ(linked.Ino, UINT64_MAX);
    EXPECT_EQ(linked.Nlink, 2u);
    // The entry reads back marked as one of several names.
    EXPECT_TRUE(linked.HardLinkMark());
    EXPECT_EQ(items[std::size(HostileNames) + 1].Kind, TDumpKind::Socket);
    // A socket comes back both as its own kind and as not regular.
    EXPECT_TRUE(items[std::size(HostileNames) + 1].NotRegular());
    const TDumpEntry& mnt = items[std::size(HostileNames) + 2];
    EXPECT_EQ(mnt.Excluded, TDumpExcluded::OtherFs);
    EXPECT_EQ(mnt.Dev, 10u);
  }
}

// Written by ncdu 1.18 (-o, then -e -o) and gdu 5.22 (-o) of one small tree: a file with two
// names, a link, a fifo, names with escapes and bytes that are not UTF-8.
const char NcduPlain[] =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797317982},\n"
    "[{\"name\":\"/tmp/dx/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
    "{\"name\":\"fifo\",\"notreg\":true},\n"
    "{\"name\":\"bad\xff\xfe name\",\"asize\":1,\"dsize\":4096},\n"
    "{\"name\":\"link\",\"asize\":5,\"notreg\":true},\n"
    "[{\"name\":\"sub\",\"asize\":4096,\"dsize\":4096},\n"
    "[{\"name\":\"deep\",\"asize\":4096,\"dsize\":4096}],\n"
    "{\"name\":\"hard\",\"asize\":5,\"dsize\":4096,\"ino\":10953191,\"hlnkc\":true,\"nlink\":2},\n"
    "{\"name\":\"big\",\"asize\":10000,\"dsize\":12288}],\n"
    "{\"name\":\"q\\\"u\\\\o\\tte\\nnl\\u0001\",\"asize\":1,\"dsize\":4096},\n"
    "{\"name\":\"pts\",\"dev\":26,\"excluded\":\"othfs\"},\n"
    "{\"name\":\"a.txt\",\"asize\":5,\"dsize\":4096,\"ino\":10953191,\"hlnkc\":true,\"nlink\":2}]]";
// The same tree with extended fields: each entry also carries uid, gid, mode and mtime, and with
// the mode the reader can tell a fifo, a link and a regular file apart, as the kinds test below
// expects.
const char NcduExtended[] =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797317982},\n"
    "[{\"name\":\"/tmp/dx/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024,\"uid\":0,\"gid\":0,"
    "\"mode\":16877,\"mtime\":1797317982},\n"
    "{\"name\":\"fifo\",\"uid\":0,\"gid\":0,\"mode\":4516,\"mtime\":1797317982,\"notreg\":true},\n"
    "{\"name\":\"link\",\"asize\":5,\"uid\":0,\"gid\":0,\"mode\":41471,\"mtime\":1797317982,"
    "\"notreg\":true},\n"
    "{\"name\":\"a.txt\",\"asize\":5,\"dsize\":4096,\"uid\":0,\"gid\":0,\"mode\":33188,"
    "\"mtime\":1797317982,\"ino\":10953191,\"hlnkc\":true,\"nlink\":2}]]";
const char Gdu[] =
    "[1,2,{\"progname\":\"gdu\",\"progver\":\"5.22.0-1+b1\",\"timestamp\":1797317982},\n"
    "[{\"name\":\"/tmp/dx/t\",\"mtime\":1797317982},\n"
    "[{\"name\":\"sub\",\"mtime\":1797317982},\n"
    "{\"name\":\"hard\",\"asize\":5,\"dsize\":4096,\"mtime\":1797317982,\"ino\":10953191,"
    "\"hlnkc\":true},\n"
    "[{\"name\":\"deep\",\"mtime\":1797317982}\n"
    "]],\n"
    "{\"name\":\"bad\\ufffd\\ufffd name\",\"asize\":1,\"dsize\":4096,\"mtime\":1797317982},\n"
    "{\"name\":\"a.txt\",\"asize\":5,\"dsize\":4096,\"mtime\":1797317982},\n"
    "{\"name\":\"link\",\"asize\":5,\"mtime\":1797317982,\"notreg\":true},\n"
    "{\"name\":\"fifo\",\"mtime\":1797317982}]]\n";

TEST(DumpReaderTest, ReadsNcduPlainDump) {
  TDumpTree tree;
  ASSERT_EQ(Read(NcduPlain, tree), "");
  EXPECT_EQ(tree.Meta().Progname, "ncdu");
  ASSERT_EQ(tree.FolderCount(), 3u);
  EXPECT_EQ(tree.Name(tree.FolderEntry(1)), "sub");
  EXPECT_EQ(tree.Name(tree.FolderEntry(2)), "deep");
  EXPECT_EQ(tree.Parent(2), 1u);
  EXPECT_EQ(tree.FolderEntry(2).Dev, 65024u);  // inherited from the root
  // sub holds the folder deep and the files hard and big.
  EXPECT_EQ(tree.Items(1).size(), 3u);
  EXPECT_EQ(tree.Items(2).size(), 0u);
  // With notreg and no mode, the reader knows only that the entry is not regular, not which kind
  // it is, so it is Other.
  EXPECT_EQ(Find(tree, 0, "fifo")->Kind, TDumpKind::Other);
  EXPECT_TRUE(Find(tree, 0, "link")->NotRegular());
  // The link gave no dsize, so it reads as 0.
  EXPECT_EQ(Find(tree, 0, "link")->Dsize, 0u);
  EXPECT_EQ(Find(tree, 0, "bad\xff\xfe name")->Dsize, 4096u);
  // Each escape in the name decodes to its single byte.
  EXPECT_EQ(Find(tree, 0, "q\"u\\o\tte\nnl\x01")->Asize, 1u);
  const TDumpEntry* pts = Find(tree, 0, "pts");
  EXPECT_EQ(pts->Excluded, TDumpExcluded::OtherFs);
  EXPECT_EQ(pts->Dev, 26u);
  const TDumpEntry* a = Find(tree, 0, "a.txt");
  EXPECT_EQ(a->Ino, 10953191u);
  EXPECT_EQ(a->Nlink, 2u);
  // a.txt gave no device, so it takes its folder's.
  EXPECT_EQ(a->Dev, 65024u);
  EXPECT_EQ(Find(tree, 1, "hard")->Ino, 10953191u);
  EXPECT_EQ(Find(tree, 1, "big")->Dsize, 12288u);
}

TEST(DumpReaderTest, ReadsKindsFromNcduExtendedDump) {
  TDumpTree tree;
  ASSERT_EQ(Read(NcduExtended, tree), "");
  EXPECT_EQ(Find(tree, 0, "fifo")->Kind, TDumpKind::Fifo);
  EXPECT_EQ(Find(tree, 0, "link")->Kind, TDumpKind::Symlink);
  EXPECT_EQ(Find(tree, 0, "a.txt")->Kind, TDumpKind::Regular);
  EXPECT_EQ(tree.FolderEntry(0).Kind, TDumpKind::Directory);
}

// Read to be written again, a dump keeps each entry's whole mode, owner, group and time, the
// folders' own included; an entry with no mode keeps none (gdu gives a time alone), and a value
// no system gives is passed over rather than refused, as a run that writes no dump does.
TEST(DumpReaderTest, KeepsTheExtendedFieldsForADumpWrittenAgain) {
  // Pieces of 7, no fold rules, and a last argument that asks the reader to keep the extended
  // fields, which a plain read drops, as the end of this test shows.
  const auto read = [](const std::string& dump, TDumpTree& tree) {
    StringDumpSource source(dump, 7);
    std::string message;
    EXPECT_TRUE(ReadDump(source, tree, &message, nullptr, true)) << message;
  };
  TDumpTree tree;
  read(NcduExtended, tree);
  const TDumpExtended root = tree.FolderExtended(0);
  EXPECT_EQ(root.Mode, 16877u);
  EXPECT_EQ(root.Mtime, 1797317982);
  const TDumpExtended fifo = tree.Extended(*Find(tree, 0, "fifo"));
  EXPECT_EQ(fifo.Mode, 4516u);
  const TDumpExtended a = tree.Extended(*Find(tree, 0, "a.txt"));
  EXPECT_EQ(a.Mode, 33188u);
  EXPECT_EQ(a.Mtime, 1797317982);

  TDumpTree gdu;
  read(Gdu, gdu);
  // gdu's sub gave only a time, so no mode is kept for it.
  EXPECT_EQ(gdu.FolderExtended(1).Mode, 0u);
  EXPECT_EQ(gdu.Extended(*Find(gdu, 0, "a.txt")).Mode, 0u);

  TDumpTree odd;
  // The root is ordinary; s has the largest 32-bit uid; f has a uid below 0, a gid just past 32
  // bits and a time written as a string; g has a fractional uid; kind has a mode and nothing else.
  // The read must still succeed.
  read("[1,2,{},\n[{\"name\":\"/r\",\"uid\":7,\"gid\":8,\"mode\":16877,\"mtime\":-5},\n"
       "[{\"name\":\"s\",\"uid\":4294967295,\"gid\":1,\"mode\":16872,\"mtime\":9}],\n"
       "{\"name\":\"f\",\"uid\":-1,\"gid\":4294967296,\"mode\":33188,\"mtime\":\"soon\"},\n"
       "{\"name\":\"g\",\"uid\":1.5,\"mode\":33188,\"mtime\":1e3},\n"
       "{\"name\":\"kind\",\"notreg\":true,\"mode\":40960}]]",
       odd);
  EXPECT_EQ(odd.FolderExtended(0).Uid, 7u);
  EXPECT_EQ(odd.FolderExtended(0).Gid, 8u);
  EXPECT_EQ(odd.FolderExtended(0).Mtime, -5);
  // The subfolder's own entry, and the same entry among its parent's items.
  EXPECT_EQ(odd.FolderExtended(1).Uid, 4294967295u);
  // The folder's entry among its parent's items carries the same extended fields as the folder's
  // own record.
  EXPECT_EQ(odd.Extended(*Find(odd, 0, "s")).Mode, 16872u);
  const TDumpExtended f = odd.Extended(*Find(odd, 0, "f"));
  EXPECT_EQ(f.Mode, 33188u);
  // Each out-of-range or wrong-typed value becomes 0 on its own, while the same entry's valid mode
  // is kept.
  EXPECT_EQ(f.Uid, 0u);
  EXPECT_EQ(f.Gid, 0u);
  EXPECT_EQ(f.Mtime, 0);
  EXPECT_EQ(odd.Extended(*Find(odd, 0, "g")).Uid, 0u);
  // A mode alone (a Windows dump's link) is a kind, not the extended fields: none are invented.
  EXPECT_EQ(odd.Extended(*Find(odd, 0, "kind")).Mode, 0u);

  // Read for a report alone, it keeps none.
  TDumpTree plain;
  // Read goes without the flag that keeps the extended fields.
  ASSERT_EQ(Read(NcduExtended, plain), "");
  EXPECT_EQ(plain.FolderExtended(0).Mode, 0u);
  EXPECT_EQ(plain.Extended(*Find(plain, 0, "a.txt")).Mode, 0u);
}

TEST(DumpReaderTest, ReadsGduDump) {
  TDumpTree tree;
  ASSERT_EQ(Read(Gdu, tree), "");
  ASSERT_EQ(tree.FolderCount(), 3u);
  EXPECT_EQ(tree.FolderEntry(1).Asize, 0u);  // gdu gives folders no size of their own
  auto sub = tree.Items(1);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(tree.Name(sub[0]), "hard");
  EXPECT_EQ(sub[0].Nlink, 2u);  // only hlnkc: several names
  EXPECT_TRUE(sub[1].IsFolder());
  EXPECT_EQ(tree.Name(sub[1]), "deep");
  // No hlnkc, so one name.
  EXPECT_EQ(Find(tree, 0, "a.txt")->Nlink, 1u);
  EXPECT_NE(Find(tree, 0, "bad\xef\xbf\xbd\xef\xbf\xbd name"), nullptr);
  EXPECT_EQ(Find(tree, 0, "fifo")->Kind, TDumpKind::Regular);  // gdu says nothing of it
}

// Older minor versions, unknown keys with values of every kind, whitespace anywhere.
TEST(DumpReaderTest, AcceptsOlderVersionsAndSkipsWhatItDoesNotKnow) {
  const std::string dump =
      " [ 1 , 0 , { \"progname\" : \"x\" , \"extra\" : [ {\"a\": [1, -2.5e+3, null]}, true ] } ,"
      "\r\n[ { \"name\" : \"/r\" , \"future\" : { \"k\" : [ [ ] , { } , \"\\u00e9\" ] } } ,"
      " { \"name\" : \"f\\u00e9\\ud83d\\ude00\" , \"asize\" : 0 , \"hlnkc\" : true ,"
      " \"mtime\" : -1 , \"excluded\" : \"kernfs\" } ] ] \n";
  TDumpTree tree;
  ASSERT_EQ(Read(dump, tree, 3), "");
  EXPECT_EQ(tree.Meta().Minor, 0);
  const TDumpEntry& f = tree.Items(0)[0];
  EXPECT_EQ(tree.Name(f), "f\xc3\xa9\xf0\x9f\x98\x80");
  // hlnkc with no nlink is taken as two names.
  EXPECT_EQ(f.Nlink, 2u);
  EXPECT_EQ(f.Excluded, TDumpExcluded::KernelFs);
}

// Opens the root, then depth folders, each inside the one before. Closed, it adds depth + 1
// brackets for those folders and the root, and one more for the dump: depth 1 gives
// [1,2,{},[{"name":"/r"},[{"name":"d"}]]]. Unclosed, it stops right after the deepest folder's own
// entry.
std::string Nested(int depth, bool closed) {
  std::string dump = "[1,2,{},[{\"name\":\"/r\"}";
  for (int i = 0; i < depth; ++i) dump += ",[{\"name\":\"d\"}";
  if (closed) dump += std::string(depth + 1, ']') + "]";
  return dump;
}

TEST(DumpReaderTest, NestingOf100000LevelsIsLimitedByMemoryOnly) {
  TDumpTree tree;
  // Folder i's parent is i - 1, and folder 99999 holds only folder 100000.
  ASSERT_EQ(Read(Nested(100000, true), tree), "");
  ASSERT_EQ(tree.FolderCount(), 100001u);
  EXPECT_EQ(tree.Parent(100000), 99999u);
  EXPECT_EQ(tree.Items(99999).size(), 1u);
  // The same depth inside a value the reader does not know.
  std::string skipped = "[1,2,{\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
                        "},[{\"name\":\"/r\"}]]";
  // The same depth in an unknown metadata value must be passed over without fault.
  ASSERT_EQ(Read(skipped, tree), "");
}

struct TBadCase {
  const char* Label;
  std::string Dump;  // '@' marks the byte the message must name, and is taken out
  const char* What;
};

TEST(DumpReaderTest, MalformedDumpsNameTheByteOfTheFault) {
  // The dump opened as far as the root folder's own entry and left open, for each case to go on
  // from.
  const std::string root = "[1,2,{},[{\"name\":\"/r\"}";
  // In "never finished" the explicit length 25 keeps the NUL byte, which would otherwise end the
  // literal right after the '@'.
  const TBadCase cases[] = {
      {"empty input", "@", "the dump ends early; expected '[' (the start of the dump)"},
      {"not a dump", "@<html>", "expected '[' (the start of the dump), found '<'"},
      {"never finished", std::string("@\0" "1,2,{},[{\"name\":\"/r\"}]]", 25),
       "a dump whose writing never finished (its first byte is still 0x00)"},
      {"major version 2", "[@2,0,{},[{\"name\":\"/r\"}]]",
       "format version 2 is not supported (1 is)"},
      {"minor version 3", "[1,@3,{},[{\"name\":\"/r\"}]]",
       "format version 1.3 is not supported (1.0 to 1.2 are)"},
      {"version as a string", "[@\"1\",2,{},[]]", "expected a number, found '\"'"},
      {"truncated after the metadata", "[1,2,{\"progname\":\"x\"},\n@",
       "the dump ends early; expected '[' (the root folder)"},
      {"truncated in a name", root + ",{\"name\":\"ab@", "the dump ends inside a string"},
      {"truncated in a folder", root + ",[{\"name\":\"s\"}@",
       "the dump ends early; expected ',' or ']'"},
      {"truncated before the last bracket", root + "]@",
       "the dump ends early; expected ']' (the end of the dump)"},
      {"missing comma", root + "@{\"name\":\"a\"}]]", "expected ',' or ']', found '{'"},
      {"bad escape", root + ",{\"name\":\"a@\\x\"}]]", "the escape \\x is not valid"},
      {"short \\u escape", root + ",{\"name\":\"a@\\u12G4\"}]]",
       "a \\u escape needs four hexadecimal digits"},
      {"lone high surrogate", root + ",{\"name\":\"a@\\ud800b\"}]]",
       "a lone surrogate in a \\u escape"},
      {"high surrogate before another", root + ",{\"name\":\"a@\\ud800\\u0041\"}]]",
       "a lone surrogate in a \\u escape"},
      {"lone low surrogate", root + ",{\"name\":\"@\\udc00\"}]]",
       "a lone surrogate in a \\u escape"},
      {"name with NUL", root + ",{\"name\":\"a@\\u0000b\"}]]", "a name holding a NUL character"},
      {"root name with NUL", "[1,2,{},[{\"name\":\"/r@\\u0000\"}]]",
       "a name holding a NUL character"},
      {"raw control byte", root + ",{\"name\":\"a@\n\"}]]",
       "a control byte in a string must be written as an escape"},
      {"entry without a name", root + ",@{\"asize\":1}]]", "an entry without a name"},
      {"empty name", root + ",{\"name\":@\"\"}]]", "an empty name"},
      {"name with a slash", root + ",{\"name\":@\"a/b\"}]]", "a name holding '/'"},
      {"name ..", root + ",[{\"name\":@\"..\"}]]]", "the name \"..\""},
      {"negative size", root + ",{\"name\":\"a\",\"asize\":@-1}]]",
       "expected a whole number of 0 or more"},
      {"fractional size", root + ",{\"name\":\"a\",\"dsize\":@1.5}]]",
       "expected a whole number of 0 or more"},
      {"size too large", root + ",{\"name\":\"a\",\"asize\":@18446744073709551616}]]",
       "a number above 18446744073709551615"},
      {"size as a string", root + ",{\"name\":\"a\",\"asize\":@\"1\"}]]",
       "expected a number, found '\"'"},
      {"flag not a boolean", root + ",{\"name\":\"a\",\"notreg\":@1}]]",
       "expected true or false, found '1'"},
      {"folder without its own entry", root + ",[@]]]",
       "expected '{' (the folder's own entry), found ']'"},
      {"bad value in an unknown key", root + ",{\"name\":\"a\",\"x\":[1,{\"y\":@]}]}]]",
       "expected a value, found ']'"},
      {"bad literal in an unknown key", root + ",{\"name\":\"a\",\"x\":@nul}]]",
       "expected a value"},
      {"a fifth element", root + "]@,1]", "expected ']' (the end of the dump), found ','"},
      {"trailing garbage", root + "]]\n@x", "unexpected data after the end of the dump"},
      {"a second dump", root + "]]@[1,2,{},[{\"name\":\"/r\"}]]",
       "unexpected data after the end of the dump"},
      {"truncated deep nesting", Nested(100000, false) + "@",
       "the dump ends early; expected ',' or ']'"},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The marker's index before it is erased is the byte offset the message must give: in "major
    // version 2" it is 1, the '2' right after the '['.
    size_t at = c.Dump.find('@');
    ASSERT_NE(at, std::string::npos);
    std::string dump = c.Dump;
    dump.erase(at, 1);
    TDumpTree tree;
    // Five-byte pieces put many of the faults across a piece boundary; the message must still name
    // the exact byte.
    EXPECT_EQ(Read(dump, tree, 5),
              "Dump is not valid at byte " + std::to_string(at) + ": " + c.What);
    // A failed read leaves the fresh tree empty, with no folder from the part that was read.
    EXPECT_EQ(tree.FolderCount(), 0u);
  }
}

TEST(DumpReaderTest, AFailedReadNamesTheSystemsReason) {
  // Pieces of 100; the source fails at byte 250, and the message must name that offset and the
  // system's text for the error. The prefix "could not be read" keeps such faults apart from a
  // dump that "is not valid".
  StringDumpSource source(NcduPlain, 100, 250);
  TDumpTree tree;
  std::string message;
  EXPECT_FALSE(ReadDump(source, tree, &message));
  EXPECT_EQ(message, "Dump could not be read at byte 250: Input/output error");
}

// A fault late in a dump leaves the tree the caller had, not a part of the new one.
TEST(DumpReaderTest, AFaultLeavesTheTreeAsItWas) {
  TDumpTree tree;
  ASSERT_EQ(Read(Gdu, tree), "");
  std::string bad = NcduPlain;
  // Dropping only the final ']' puts the fault after every entry has been read.
  bad.resize(bad.size() - 1);
  EXPECT_NE(Read(bad, tree), "");
  // NcduPlain also has three folders, so the program name is what shows the old tree was kept.
  EXPECT_EQ(tree.Meta().Progname, "gdu");
  EXPECT_EQ(tree.FolderCount(), 3u);
}

// The tree stays near the dump's own size: a typical entry costs about what its text does.
TEST(DumpReaderTest, TreeIsNoLargerThanTheDump) {
  StringDumpSink sink;
  TDumpWriter w(sink);
  w.Begin("volumar", "5.0", 0);
  w.BeginFolder(Item("/r", 4096, 4096));
  char name[32];
  for (int d = 0; d < 100; ++d) {
    // Both name patterns fit the 32-byte buffer with room to spare.
    snprintf(name, sizeof name, "folder%03d", d);
    w.BeginFolder(Item(name, 4096, 4096));
    for (int f = 0; f < 1000; ++f) {
      snprintf(name, sizeof name, "file-%05d.dat", f);
      w.Item(Item(name, 10000 + f, 12288));
    }
    w.EndFolder();
  }
  w.EndFolder();
  ASSERT_TRUE(w.Finish(nullptr));
  TDumpTree tree;
  ASSERT_EQ(Read(sink.Data, tree), "");
  // The 100 subfolders of the root plus 1000 files in each; the root's own entry is not counted as
  // an item.
  EXPECT_EQ(tree.ItemCount(), 100100u);
  // At most one and a half times the bytes of the dump's text.
  EXPECT_LE(tree.MemoryBytes(), sink.Data.size() * 3 / 2);
}

}  // namespace
}  // namespace volumar

namespace volumar {
namespace {

// Read with fold rules, a dump's plain files are counted into their folder as they are read, by
// the cluster size the dump records unless -cl= gives one, and kept nowhere; what a walk must
// see one by one (several names, marks, kinds, exclusions) stays an item. The metadata's
// cluster size and host, and a folder's recorded names, are taken.
TEST(DumpReaderTest, PlainFilesFoldIntoTheirFolderAsTheyAreRead) {
  // Only a, b and sparse at the root, and c in sub, are plain files; the others carry several
  // names, a kind, a read error or an exclusion, or are a folder. volumar_names gives the root's
  // recorded name count.
  const std::string dump = R"([1,2,{"progname":"volumar","cluster_size":1024,"host":"box"},
    [{"name":"/r","volumar_names":9},
     {"name":"a","asize":100,"dsize":4096},
     {"name":"b","asize":3000,"dsize":4096},
     {"name":"sparse","asize":1000000,"dsize":8192},
     {"name":"linked","asize":5,"dsize":4096,"ino":7,"hlnkc":true,"nlink":2},
     {"name":"pipe","notreg":true,"mode":4096},
     {"name":"gone","read_error":true},
     {"name":"left","asize":9,"excluded":"pattern"},
     [{"name":"sub"},{"name":"c","asize":1}]]])";
  struct TCase {
    int64_t Given;  // -cl=
    int64_t Local;  // of /r's folded files
    int64_t Waste;
  };
  // With the dump's 1024: a's 100 bytes take 1024 (924 wasted), b's 3000 take 3072 (72 wasted),
  // and sparse, whose rounded size would pass its dsize, counts at its 8192 with no waste. With
  // -cl=4096, a and b each take 4096, wasting 3996 and 1096.
  for (const TCase& c : {TCase{0, 1024 + 3072 + 8192, 924 + 72}, TCase{4096, 4096 + 4096 + 8192,
                                                                     3996 + 1096}}) {
    SCOPED_TRACE(c.Given);
    // Pieces of 64 bytes.
    StringDumpSource source(dump, 64);
    TDumpTree tree;
    std::string message;
    TDumpFold fold;
    fold.ClusterGiven = c.Given;
    ASSERT_TRUE(ReadDump(source, tree, &message, &fold)) << message;
    // The given cluster size changes how files fold, not the metadata that is read.
    EXPECT_EQ(tree.Meta().ClusterSize, 1024);
    EXPECT_EQ(tree.Meta().Host, "box");
    EXPECT_EQ(tree.Names(0), 9);
    std::vector<std::string> items;
    for (const TDumpEntry& e : tree.Items(0)) items.emplace_back(tree.Name(e));
    // The items that stay keep their order; folded files leave no entry.
    EXPECT_EQ(items, (std::vector<std::string>{"linked", "pipe", "gone", "left", "sub"}));
    EXPECT_EQ(tree.Folded(0).Files, 3);
    EXPECT_EQ(tree.Folded(0).Local, c.Local);
    EXPECT_EQ(tree.Folded(0).Waste, c.Waste);
    // sub folds its one file, c, and keeps no item.
    EXPECT_EQ(tree.Folded(1).Files, 1);
    EXPECT_TRUE(tree.Items(1).empty());
  }
}

}  // namespace
}  // namespace volumar
