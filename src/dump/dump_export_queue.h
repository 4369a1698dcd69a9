// The dump of a scan written off the scan's path: the thread that builds the tree only copies
// what the scan observer is told into blocks, and a writer thread of its own formats them into
// the dump.
//
// Threads: the builder makes every call but Run's; the writer thread runs Run and owns the
// exporter (and through it the writer and its sink) from Start to Finish. The one narrow queue
// between them holds at most MaxBlocks blocks of about BlockBytes each: a builder that gets
// ahead waits, so the memory stays bounded whatever the tree.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/scan_observer.h"

namespace volumar {

class TQueuedExporter : public IScanObserver {
 public:
  static constexpr size_t MaxBlocks = 4;

  // target receives every call, in order, on the writer thread; blocks are handed over once
  // they hold blockBytes.
  explicit TQueuedExporter(IScanObserver& target, size_t blockBytes = 64 * 1024);
  // Ends the writer thread if Finish was not called (the scan failed with an exception).
  ~TQueuedExporter() override;
  TQueuedExporter(const TQueuedExporter&) = delete;
  TQueuedExporter& operator=(const TQueuedExporter&) = delete;

  // Starts the writer thread; false when it could not be started (then call target yourself).
  bool Start();
  // Hands over what is left and waits until target has been told everything; rethrows what
  // failed the writer thread.
  void Finish();

  void FolderBegin(std::string_view name, const platform::TListEntry& self) override;
  void Entry(const platform::TListEntry& e) override;
  void Excluded(const platform::TListEntry& e) override;
  void Entries(const TPackedEntries& kept) override;
  void FolderListed(int64_t entries, int64_t cluster) override;
  void FolderUnread(std::string_view name) override;
  void FolderEnd() override;

 private:
  enum class TCall : char { FolderBegin, Entry, Excluded, Entries, Listed, Unread, End };

  void Put(TCall call, const platform::TListEntry* e, std::string_view name);
  void Hand(bool last);
  void Run();
  void Replay(std::string_view block);

  IScanObserver& Target;
  const size_t BlockBytes;
  std::string Current;  // the builder's block being filled
  std::mutex Mutex;
  std::condition_variable Ready;  // a block to replay, or the end
  std::condition_variable Room;   // the queue has room again
  std::deque<std::string> Full;
  std::vector<std::string> Spare;
  bool Done = false;
  bool Stopped = false;  // the writer thread ended (done, or failed)
  std::exception_ptr Failure;
  std::thread Writer;
};

}  // namespace volumar
