// The bounded list of the largest files: the same list whatever order the files come in.
#include "scan/largest_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace volumar {
namespace {

struct TOffered {
  int64_t Bytes;
  std::string Folder;
  std::string Name;
};

std::vector<TLargeFile> ListOf(const std::vector<TOffered>& files, size_t limit) {
  TLargestFiles list;
  list.Start(limit);
  for (const TOffered& f : files) list.Offer(f.Bytes, f.Folder, f.Name);
  return list.Take();
}

// Every file, sorted by the list's order and cut to limit: what the list must give.
std::vector<TLargeFile> Expected(const std::vector<TOffered>& files, size_t limit) {
  std::vector<TLargeFile> all;
  for (const TOffered& f : files) all.push_back({f.Bytes, f.Folder + f.Name});
  std::sort(all.begin(), all.end(), [](const TLargeFile& a, const TLargeFile& b) {
    return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.Path < b.Path;
  });
  all.resize(std::min(limit, all.size()));
  return all;
}

TEST(LargestFilesTest, KeepsTheLargestAndBreaksTiesByPathInAnyOrder) {
  // Many ties at the edge of the list, and paths that differ in the folder or only in the name,
  // where one path is the start of another.
  std::vector<TOffered> files;
  const char* folders[] = {"/a/", "/a/b/", "/ab/", "/"};
  const char* names[] = {"x", "xy", "b", "a", "ab"};
  for (int i = 0; i < 200; ++i)
    files.push_back({(i * 7919) % 13 * 4096, folders[i % 4], std::string(names[i % 5]) + std::to_string(i % 9)});
  std::mt19937 random(1);
  for (size_t limit : {1, 5, 37, 199, 200, 500}) {
    SCOPED_TRACE(limit);
    const std::vector<TLargeFile> expected = Expected(files, limit);
    for (int round = 0; round < 5; ++round) {
      std::shuffle(files.begin(), files.end(), random);
      EXPECT_EQ(ListOf(files, limit), expected);
    }
  }
}

TEST(LargestFilesTest, TheThresholdIsTheSmallestListedOnceTheListIsFull) {
  TLargestFiles list;
  list.Start(2);
  list.Offer(100, "/", "a");
  EXPECT_EQ(list.Threshold(), 0);  // room left: any file enters
  list.Offer(300, "/", "b");
  EXPECT_EQ(list.Threshold(), 100);
  list.Offer(200, "/", "c");
  EXPECT_EQ(list.Threshold(), 200);
  list.Offer(50, "/", "d");
  EXPECT_EQ(list.Threshold(), 200);
  EXPECT_EQ(list.Take(), (std::vector<TLargeFile>{{300, "/b"}, {200, "/c"}}));
}

TEST(LargestFilesTest, AListOfNoneKeepsNothing) {
  TLargestFiles list;
  list.Start(0);
  list.Offer(100, "/", "a");
  EXPECT_FALSE(list.Active());
  EXPECT_TRUE(list.Take().empty());
}

}  // namespace
}  // namespace volumar
