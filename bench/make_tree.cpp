// Builds the synthetic folder tree that the scan benchmarks measure, always the same one for
// the same size, so that figures of different days compare.
//
//   volumar_bench_tree DIR [full|small]
//
// DIR/main  a tree of folders of mixed depths and fan-outs, files of mixed counts and sizes
// DIR/wide  one folder with many empty subfolders, named in no particular order
// DIR/flat  one folder with many files and no subfolders
//
// The tree is built under DIR.part and renamed to DIR when complete, so an interrupted run
// never leaves a tree that looks finished. Its figures go to DIR.info (outside the tree, so
// they are not measured).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_random.h"

namespace {

// Bump when the shape changes, so that an old tree is rebuilt rather than compared.
constexpr int TreeVersion = 1;

struct TShape {
  const char* Label;
  int MainFolders;
  int WideFolders;
  int FlatFiles;
  double FilesMu;     // log of the typical file count of a folder
  double FilesSigma;  // spread of that count
  int BigFolders;     // folders that get thousands of files on top
  int BigFiles;
  int HubFolders;  // folders that attract many subfolders
};

constexpr TShape FullShape{"full", 30000, 100000, 50000, 1.45, 1.25, 30, 4000, 12};
constexpr TShape SmallShape{"small", 300, 2000, 500, 1.0, 1.0, 2, 100, 3};

// Relative paths below main/ stay this short so that any root of reasonable length keeps every
// folder inside the scanner's 255-character path limit.
constexpr size_t MaxRelativePath = 150;

using volumar::bench::TRandom;

constexpr const char* Words[] = {
    "src",     "lib",    "Documents", "photos", "cache",    "node_modules", "build", "tmp",
    "Music",   "share",  "include",   "assets", "Projects", "backup",       "logs",  "data",
    "config",  "locale", "icons",     "man",    "Archive",  "test",         "x86",   "Vendor",
    "release", "dist",   "Templates", "fonts",  "db",       "web",          "out",   "Reports"};
constexpr const char* Extensions[] = {".txt", ".jpg", ".so", ".h",   ".cpp", ".json", ".png",
                                      ".gz",  ".mp3", ".py", ".log", "",     ".html", ".o"};

std::string FolderName(TRandom& rnd, int index) {
  std::string name = Words[rnd.Below(std::size(Words))];
  if (rnd.Below(3) == 0) name += Words[rnd.Below(std::size(Words))];
  name += std::to_string(index);
  return name;
}

std::string FileName(TRandom& rnd, int index) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string name;
  size_t len = 1 + rnd.Below(rnd.Below(4) == 0 ? 40 : 12);
  for (size_t i = 0; i < len; ++i) name += letters[rnd.Below(sizeof letters - 1)];
  name += '.';
  name += std::to_string(index);
  name += Extensions[rnd.Below(std::size(Extensions))];
  return name;
}

uint64_t FileSize(TRandom& rnd) {
  double u = rnd.Unit();
  if (u < 0.05) return 0;
  if (u < 0.40) return rnd.LogUniform(1, 4096);
  if (u < 0.80) return rnd.LogUniform(4096, 1 << 20);
  if (u < 0.99) return rnd.LogUniform(1 << 20, 256.0 * (1 << 20));
  return rnd.LogUniform(256.0 * (1 << 20), 8.0 * (1ull << 30));  // a few above 4 GB
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "volumar_bench_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct TTotals {
  int64_t Folders = 0;
  int64_t Files = 0;
  int64_t Bytes = 0;
};

// Files are sparse: their size costs no disk blocks and no write time.
void MakeFile(int dirFd, const std::string& name, uint64_t size, TTotals& totals) {
  int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + name);
  if (size > 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) Fail("size " + name);
  close(fd);
  ++totals.Files;
  totals.Bytes += static_cast<int64_t>(size);
}

int MakeFolder(int parentFd, const std::string& name, TTotals& totals) {
  if (mkdirat(parentFd, name.c_str(), 0755) != 0) Fail("mkdir " + name);
  int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open " + name);
  ++totals.Folders;
  return fd;
}

struct TNode {
  int Parent;
  size_t PathLength;
  std::string Name;
  int Children = 0;
  int FirstChild = -1;
  int NextSibling = -1;
  int Files = 0;
};

// A random recursive tree: each new folder hangs under a folder chosen at random, so most
// folders are shallow leaves and a few are deep; a handful of hubs gather wide fan-outs.
std::vector<TNode> PlanMain(const TShape& shape, TRandom& rnd) {
  std::vector<TNode> nodes;
  nodes.push_back({-1, 0, "", 0});
  std::vector<int> hubs;
  while (static_cast<int>(nodes.size()) < shape.MainFolders + 1) {
    int parent;
    if (!hubs.empty() && rnd.Below(20) == 0)
      parent = hubs[rnd.Below(hubs.size())];
    else
      parent = static_cast<int>(rnd.Below(nodes.size()));
    std::string name = FolderName(rnd, nodes[parent].Children);
    while (nodes[parent].PathLength + name.size() + 1 > MaxRelativePath) {
      parent = nodes[parent].Parent;
      name = FolderName(rnd, nodes[parent].Children);
    }
    TNode n{parent, nodes[parent].PathLength + name.size() + 1, name};
    ++nodes[parent].Children;
    n.NextSibling = nodes[parent].FirstChild;
    nodes[parent].FirstChild = static_cast<int>(nodes.size());
    nodes.push_back(std::move(n));
    if (static_cast<int>(hubs.size()) < shape.HubFolders && nodes.size() % 997 == 0)
      hubs.push_back(static_cast<int>(nodes.size()) - 1);
  }
  for (auto& n : nodes) {
    double count = std::exp(shape.FilesMu + shape.FilesSigma * rnd.Normal());
    n.Files = static_cast<int>(std::min(count, 3000.0));
  }
  for (int i = 0; i < shape.BigFolders; ++i)
    nodes[1 + rnd.Below(nodes.size() - 1)].Files += shape.BigFiles / 2 + rnd.Below(shape.BigFiles);
  return nodes;
}

void BuildMain(int nodeIndex, int fd, std::vector<TNode>& nodes, TRandom& rnd, TTotals& totals) {
  TNode& node = nodes[nodeIndex];
  for (int i = 0; i < node.Files; ++i) MakeFile(fd, FileName(rnd, i), FileSize(rnd), totals);
  for (int c = node.FirstChild; c >= 0; c = nodes[c].NextSibling) {
    int childFd = MakeFolder(fd, nodes[c].Name, totals);
    BuildMain(c, childFd, nodes, rnd, totals);
    close(childFd);
  }
}

// Names in an order unrelated to their sort order, of mixed case and length, all distinct.
void BuildWide(int fd, int count, TTotals& totals) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    uint32_t h = i * 2654435761u;  // a bijection of 32-bit numbers
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", h);
    std::string name = Words[h % std::size(Words)];
    name += '-';
    name += hex;
    if (mkdirat(fd, name.c_str(), 0755) != 0) Fail("mkdir " + name);
    ++totals.Folders;
  }
}

void BuildFlat(int fd, int count, TRandom& rnd, TTotals& totals) {
  for (int i = 0; i < count; ++i) MakeFile(fd, FileName(rnd, i), FileSize(rnd), totals);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: volumar_bench_tree DIR [full|small]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string_view size = argc == 3 ? argv[2] : "full";
  if (size != "full" && size != "small") {
    std::fprintf(stderr, "volumar_bench_tree: size is full or small, not %s\n", argv[2]);
    return 2;
  }
  const TShape& shape = size == "full" ? FullShape : SmallShape;
  const std::string part = dir + ".part";
  std::error_code ec;
  std::filesystem::remove_all(part, ec);
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(part);

  TRandom rnd{20261215};
  TTotals main;
  TTotals wide;
  TTotals flat;
  int rootFd = open(part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) Fail("open " + part);
  {
    std::vector<TNode> nodes = PlanMain(shape, rnd);
    int fd = MakeFolder(rootFd, "main", main);
    BuildMain(0, fd, nodes, rnd, main);
    close(fd);
  }
  {
    int fd = MakeFolder(rootFd, "wide", wide);
    BuildWide(fd, shape.WideFolders, wide);
    close(fd);
  }
  {
    int fd = MakeFolder(rootFd, "flat", flat);
    BuildFlat(fd, shape.FlatFiles, rnd, flat);
    close(fd);
  }
  close(rootFd);
  if (std::rename(part.c_str(), dir.c_str()) != 0) Fail("rename " + part);

  // Folder counts include the top folder of each part; the whole tree adds its own root.
  FILE* info = std::fopen((dir + ".info").c_str(), "w");
  if (info == nullptr) Fail("write " + dir + ".info");
  std::fprintf(info, "version %d %s\n", TreeVersion, shape.Label);
  std::fprintf(info, "main %lld %lld %lld\n", static_cast<long long>(main.Folders),
               static_cast<long long>(main.Files), static_cast<long long>(main.Bytes));
  std::fprintf(info, "wide %lld %lld %lld\n", static_cast<long long>(wide.Folders),
               static_cast<long long>(wide.Files), static_cast<long long>(wide.Bytes));
  std::fprintf(info, "flat %lld %lld %lld\n", static_cast<long long>(flat.Folders),
               static_cast<long long>(flat.Files), static_cast<long long>(flat.Bytes));
  std::fclose(info);
  std::printf("%s: %lld folders, %lld files\n", dir.c_str(),
              static_cast<long long>(main.Folders + wide.Folders + flat.Folders + 1),
              static_cast<long long>(main.Files + wide.Files + flat.Files));
  return 0;
}
