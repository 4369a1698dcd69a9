/*
 * Keeps the largest files offered during a scan, up to a limit. A heap ordered by GoesBefore holds
 * the worst kept file at its front, so a new file replaces it only when it ranks before it. Once
 * the heap is full, the worst size is published in threshold_. Take sorts and hands out the list,
 * and MergeLargestFiles joins two sorted lists and cuts the result to the limit.
 */
#include "scan/largest_files.h"

#include <algorithm>
#include <iterator>

namespace volumar {

namespace {

// Whether a goes before b in the list: more bytes, or as many and a path first in byte order.
bool GoesBefore(const TLargeFile& a, const TLargeFile& b) {
  if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
  return a.Path < b.Path;
}

// folder + name against path, without joining them.
bool PathBefore(std::string_view folder, std::string_view name, std::string_view path) {
  // Folder "/a/" with name "b" against path "/a/c": the heads are equal, then "b" against "c"
  // gives true.
  const std::string_view head = path.substr(0, std::min(folder.size(), path.size()));
  if (const int c = folder.compare(head); c != 0) return c < 0;
  if (path.size() < folder.size()) return false;
  return name < path.substr(folder.size());
}

}  // namespace

void TLargestFiles::Start(size_t limit) {
  heap_.clear();
  // Reserves at most 4096 entries, however large the limit.
  heap_.reserve(std::min<size_t>(limit, 4096));
  limit_ = limit;
  threshold_.store(0, std::memory_order_relaxed);
}

void TLargestFiles::Offer(int64_t bytes, std::string_view folderPath, std::string_view name) {
  if (limit_ == 0) return;
  if (heap_.size() < limit_) {
    TLargeFile file{bytes, std::string(folderPath)};
    file.Path += name;
    heap_.push_back(std::move(file));
    std::push_heap(heap_.begin(), heap_.end(), GoesBefore);
  } else {
    const TLargeFile& worst = heap_.front();
    // Equal sizes are decided by path, without building the joined string.
    if (bytes < worst.Bytes ||
        (bytes == worst.Bytes && !PathBefore(folderPath, name, worst.Path)))
      return;
    // pop_heap moves the worst entry to the back, where it is overwritten in place.
    std::pop_heap(heap_.begin(), heap_.end(), GoesBefore);
    TLargeFile& out = heap_.back();
    out.Bytes = bytes;
    out.Path.assign(folderPath);
    out.Path += name;
    std::push_heap(heap_.begin(), heap_.end(), GoesBefore);
  }
  // The threshold is published only once the list is full; until then it stays 0.
  if (heap_.size() == limit_) threshold_.store(heap_.front().Bytes, std::memory_order_relaxed);
}

std::vector<TLargeFile> TLargestFiles::Take() {
  std::sort_heap(heap_.begin(), heap_.end(), GoesBefore);
  std::vector<TLargeFile> list = std::move(heap_);
  heap_ = {};
  threshold_.store(0, std::memory_order_relaxed);
  return list;
}

void MergeLargestFiles(std::vector<TLargeFile>& list, std::vector<TLargeFile> more, size_t limit) {
  const auto middle = static_cast<std::ptrdiff_t>(list.size());
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  // Both lists must already be in GoesBefore order for the merge to be correct.
  std::inplace_merge(list.begin(), list.begin() + middle, list.end(), GoesBefore);
  if (list.size() > limit) list.resize(limit);
}

}  // namespace volumar
