// The dump of a scan written off the scan's path: the thread that builds the tree only copies
// what the scan observer is told into blocks, and a writer thread of its own formats them into
// the dump.
//
// Threads: the builder makes every call but Run's; the writer thread runs Run and owns the
// exporter (and through it the writer and its sink) from Start to Finish. The one narrow queue
// between them holds at most MaxBlocks blocks of about BlockBytes each, a folder's packed
// entries counted in the block that carries them: a builder that gets ahead waits, so the
// memory stays bounded whatever the tree.
#pragma once

#include <chrono>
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

class alignas(64) TQueuedExporter : public IScanObserver {
 public:
  static constexpr size_t MaxBlocks = 12;
  // How often an idle writer looks for blocks.
  static constexpr std::chrono::milliseconds Poll{1};

  // target receives every call, in order, on the writer thread; blocks are handed over once
  // they hold blockBytes.
  explicit TQueuedExporter(IScanObserver& target, size_t blockBytes = 32 * 1024);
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
  // Takes kept as it is: the builder never reads the entries (which another thread packed)
  // and frees nothing.
  void Entries(TPackedEntries& kept) override;
  // Takes kept whole, head and all: the builder reads nothing of the folder but its name.
  void FolderRead(std::string_view name, TPackedEntries& kept) override;
  void FolderListed(int64_t entries, int64_t cluster) override;
  void FolderUnread(std::string_view name) override;
  void FolderEnd() override;

 private:
  enum class TCall : char { FolderBegin, Entry, Excluded, Entries, Read, Listed, Unread, End };

  // The calls as bytes, and the buffers of the folders' entries they carry, in order.
  struct TBlock {
    std::string Calls;
    std::vector<TPackedBuffer> Entries;
    size_t EntryBytes = 0;
    size_t Size() const { return Calls.size() + EntryBytes; }
  };

  void Put(TCall call, const platform::TListEntry* e, std::string_view name);
  void Carry(TPackedEntries& kept);
  void Hand(bool last);
  void Run();
  void Replay(TBlock& block);

  // A block's calls start in this much: most of a block is its folders' entries, which the
  // calls only point to, and a spare block keeps what its calls grew to.
  static constexpr size_t CallsReserve = 4096;

  IScanObserver& Target;
  const size_t BlockBytes;
  // The builder writes its block for every call, while the writer thread reads Target for every
  // entry: on lines of their own, or each write would take the line from the other thread.
  alignas(64) TBlock Current;  // the builder's block being filled
  alignas(64) std::mutex Mutex;
  std::condition_variable Ready;  // a block to replay, or the end
  std::condition_variable Room;   // the queue has room again
  std::deque<TBlock> Full;
  std::vector<TBlock> Spare;
  bool Done = false;
  bool Stopped = false;  // the writer thread ended (done, or failed)
  std::exception_ptr Failure;
  std::thread Writer;
};

}  // namespace volumar
