// Drives the dump module on its own from the end-to-end tests, apart from any scan:
//   dump_tool show FILE      one line per folder and item of the dump read from FILE
//   dump_tool copy IN OUT    reads IN and writes its tree again with the dump writer
// A dump that cannot be read gives the reader's message on standard error and status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dump/dump_export.h"
#include "dump/dump_reader.h"
#include "dump/dump_writer.h"

namespace {

using namespace volumar;

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += Digits[c >> 4];
    out += Digits[c & 15];
  }
  return out;
}

std::string PathOf(const TDumpTree& tree, uint32_t folder) {
  std::vector<std::string_view> names;
  for (uint32_t f = folder; f != DumpNoFolder; f = tree.Parent(f))
    names.push_back(tree.Name(tree.FolderEntry(f)));
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

// <D|F> <hex path> asize dsize dev ino nlink kind excluded flags
void Show(const std::string& path, const TDumpEntry& e, char letter) {
  std::printf("%c %s %llu %llu %llu %llu %u %d %d %d\n", letter, Hex(path).c_str(),
              (unsigned long long)e.Asize, (unsigned long long)e.Dsize, (unsigned long long)e.Dev,
              (unsigned long long)e.Ino, e.Nlink, static_cast<int>(e.Kind),
              static_cast<int>(e.Excluded), e.Flags);
}

bool Load(const char* name, TDumpTree& tree) {
  FILE* f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
    return false;
  }
  TFileDumpSource source(f);
  std::string message;
  bool ok = ReadDump(source, tree, &message);
  if (f != stdin) std::fclose(f);
  if (!ok) std::fprintf(stderr, "%s\n", message.c_str());
  return ok;
}

TDumpItem ItemOf(const TDumpTree& tree, const TDumpEntry& e) {
  TDumpItem item;
  item.Name = tree.Name(e);
  item.Asize = e.Asize;
  item.Dsize = e.Dsize;
  item.Dev = e.Dev;
  item.DevKnown = true;
  item.Ino = e.Ino;
  item.Nlink = e.Nlink;
  item.Kind = e.Kind;
  item.Excluded = e.Excluded;
  item.ReadError = e.ReadError();
  return item;
}

// The tree again in its own order, depth-first with an explicit stack as a scan would go.
bool Copy(const TDumpTree& tree, TDumpSink& sink) {
  TDumpWriter w(sink);
  w.Begin("volumar", "test", tree.Meta().Timestamp);
  struct TLevel {
    uint32_t Folder;
    size_t Next;
  };
  std::vector<TLevel> stack{{0, 0}};
  w.BeginFolder(ItemOf(tree, tree.FolderEntry(0)));
  while (!stack.empty()) {
    TLevel& top = stack.back();
    auto items = tree.Items(top.Folder);
    if (top.Next == items.size()) {
      w.EndFolder();
      stack.pop_back();
      continue;
    }
    const TDumpEntry& e = items[top.Next++];
    if (e.IsFolder()) {
      w.BeginFolder(ItemOf(tree, e));
      stack.push_back({e.Folder, 0});
    } else {
      w.Item(ItemOf(tree, e));
    }
  }
  std::string reason;
  if (w.Finish(&reason)) return true;
  std::fprintf(stderr, "%s\n", reason.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dump_tool show FILE | dump_tool copy IN OUT\n");
    return 1;
  }
  TDumpTree tree;
  if (!Load(argv[2], tree)) return 2;
  if (std::strcmp(argv[1], "show") == 0) {
    for (uint32_t f = 0; f < tree.FolderCount(); ++f) {
      std::string path = PathOf(tree, f);
      Show(path, tree.FolderEntry(f), 'D');
      for (const TDumpEntry& e : tree.Items(f))
        if (!e.IsFolder()) Show(path + "/" + std::string(tree.Name(e)), e, 'F');
    }
    return 0;
  }
  if (std::strcmp(argv[1], "copy") == 0 && argc == 4) {
    TFileDumpSink sink;
    std::string reason;
    if (!sink.Open(argv[3], &reason)) return 1;
    const bool ok = Copy(tree, sink);
    return sink.Close(&reason) && ok ? 0 : 1;
  }
  return 1;
}
