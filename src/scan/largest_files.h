// The largest files of a run (-files=N): the N files that occupy the most bytes, ties in the
// order of their paths, kept while the tree is read.
//
// The list is a heap of N entries whose worst is on top: a file enters only when it beats that
// one, and only then is its path made, in the string of the file it pushes out. Memory is N
// paths whatever the number of files; nothing is allocated per file.
//
// Threads: Offer and Take belong to the thread that builds the tree. Threshold may be read from
// any thread, so that readers can leave out early the files that could never enter; it only
// grows, so a file left out by an old value would have been left out by the new one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace volumar {

// The most files -files= lists.
inline constexpr int32_t MaxLargestFiles = 100000;

struct TLargeFile {
  int64_t Bytes = 0;
  std::string Path;
  bool operator==(const TLargeFile&) const = default;
};

class TLargestFiles {
 public:
  TLargestFiles() = default;
  TLargestFiles(const TLargestFiles&) = delete;
  TLargestFiles& operator=(const TLargestFiles&) = delete;

  // Starts an empty list of at most limit files; 0 keeps none.
  void Start(size_t limit);
  bool Active() const { return limit_ > 0; }
  // The fewest bytes a file may occupy and still enter the list.
  int64_t Threshold() const { return threshold_.load(std::memory_order_relaxed); }
  // The file name of the folder at folderPath (with its separator), occupying bytes.
  void Offer(int64_t bytes, std::string_view folderPath, std::string_view name);
  // The list, largest first, and the heap emptied.
  std::vector<TLargeFile> Take();

 private:
  std::vector<TLargeFile> heap_;
  size_t limit_ = 0;
  std::atomic<int64_t> threshold_{0};
};

// Adds the files of more (a list Take gave) to list, which then holds the limit largest of both
// in the list's order, as one run over all of them would have kept.
void MergeLargestFiles(std::vector<TLargeFile>& list, std::vector<TLargeFile> more, size_t limit);

}  // namespace volumar
