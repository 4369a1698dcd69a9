// The folder readers of a scan with several threads: worker threads open and list the folders
// ahead of the thread that builds the tree, in nearly the order that thread will want them, and
// hand each folder over as a compact record of what its listing gave.
//
// Threads: the builder calls every member from one thread. A worker reads a folder without a
// lock and publishes it under the reader's one mutex; the builder only reads a TFolderRead once
// Take has returned it, and never after Release. Descriptors: at most ParentBudget folders stay
// open for their subfolders still to be opened (others are reopened by name from the nearest
// open ancestor, each checked against the identity it was listed with), plus the folders being
// read, of which at most MaxReading are in flight at once, plus about as many given up and
// waiting to be closed outside the lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/folder_listing.h"
#include "scan/accounting.h"
#include "scan/packed_entries.h"

namespace volumar {

// What reading one folder gave. Files of one name are summed here; a file of several names is
// kept whole, since whether its bytes count depends on which name the walk meets first.
struct TFolderRead {
  platform::TListOpen Opened = platform::TListOpen::loFirst;  // opening it
  platform::TListOpen Listed = platform::TListOpen::loFirst;  // listing it, once opened
  bool ParentLost = false;  // its parent could not be opened again: not tried
  bool Cache = false;       // opened, and left out as a cache: not listed
  platform::TFileId Id;     // as its parent's listing gave it
  int64_t Cluster = 1;      // its volume's cluster size, which its files are rounded to
  // With an observer, its listing read whole: every entry that is not a subfolder to visit, in
  // listing order, headed by the folder's own entry and figures, with the memory they hold in
  // the read-ahead's budget until the builder has handed them on. Beside what the builder reads
  // first: another thread wrote them, and each further line it reads costs it a wait.
  size_t KeptCost = 0;
  TPackedEntries Kept;
  std::string Reason;
  TFolderFigures Figures;  // of its files alone: the builder adds the multi-name files
  std::vector<TLinkedFile> Linked;
  TFileCandidates Large;  // with -files=N
  struct TSubfolder {  // narrow: a folder of millions of subfolders holds one each
    platform::TFileId Id;
    uint32_t NameStart;
    uint32_t NameLength;
  };
  std::vector<TSubfolder> Subfolders;  // in listing order
  std::vector<uint32_t> Mounts;        // the indexes of those that are mount points, ascending
  // The entries listed but not examined (faUnreadable), their names in Names, in listing order.
  std::vector<TSubfolder> Unread;
  std::string Names;                   // the subfolders' names, then the unread entries'
  // With an observer: the folder's own entry, examined once it was open (its Name empty).
  platform::TListEntry Self;

  bool Read() const {
    return !ParentLost && Opened == platform::TListOpen::loFirst &&
           Listed == platform::TListOpen::loFirst;
  }
  std::string_view UnreadName(size_t index) const {
    return std::string_view(Names).substr(Unread[index].NameStart, Unread[index].NameLength);
  }
  std::string_view SubfolderName(size_t index) const {
    return std::string_view(Names).substr(Subfolders[index].NameStart,
                                          Subfolders[index].NameLength);
  }
};


class TReadAhead {
 public:
  struct TNode;

  // Folders kept open for their subfolders, and folders read at once: far below the 1,024
  // descriptors a process gets by default.
  static constexpr size_t ParentBudget = 64;
  static constexpr size_t MaxReading = 64;
  // More threads could never read at once; each costs a listing buffer and a stack.
  static constexpr int32_t MaxWorkers = 64;
  // The folders the readers may hold read (a few hundred bytes each) less what a reader costs
  // in their terms (its listing buffer, its stack's used pages, its share of the allocator):
  // readers and folders read ahead share one memory budget. Never fewer than MinNodes.
  static constexpr size_t NodeBudget = 3584;
  static constexpr size_t NodesPerReader = 64;
  static constexpr size_t MinNodes = 1024;
  // With an observer: the bytes of kept entries that folders read ahead may hold (a folder
  // holding more is still read, by the builder when no reader may).
  static constexpr size_t KeptBudget = 1 << 20;
  // Past these a folder's listing is refused, as a failed read: its record counts in 32 bits.
  static constexpr size_t MaxSubfolders = UINT32_MAX;
  static constexpr size_t MaxNameBytes = UINT32_MAX - 65536;

  TReadAhead();
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // Starts up to workers threads that read ahead of the builder; the number that started, which
  // may be fewer (even none: the builder then reads every folder itself).
  int32_t Start(int32_t workers, const TReadRules& rules);
  // Reads the root, opened as root; its path is pathLength long with its separator.
  TNode* ReadRoot(platform::TFolderHandle root, size_t pathLength);
  // The subfolder of parent at index of its listing, read: the builder takes each folder's
  // subfolders from the last listed to the first, passing over those whose path is too long.
  // Rethrows what failed a worker.
  TNode* Take(TNode* parent, size_t index);
  // The builder is done with node: it and whatever was read ahead below it are freed.
  void Release(TNode* node);
  // As Release, for a node whose every subfolder the builder took: freed by the next Take.
  void ReleaseTaken(TNode* node);
  // The builder has told the observer of node's kept entries: they go, and the readers may
  // read further ahead.
  void DropKept(TNode* node);
  // Ends the workers and frees every node; the destructor calls it.
  void Stop();

  static const TFolderRead& ReadOf(const TNode* node);
  // As ReadOf, for the builder to hand on the node's kept entries (an observer may take them).
  static TFolderRead& ReadOf(TNode* node);

 private:
  // What one thread reads folders with.
  struct TReader {
    std::unique_ptr<platform::IFolderListing> Listing;
    TExcludeScope Scope;
    // A folder's kept entries are packed here as they are listed, then placed in Slabs (or,
    // for a big folder, moved or copied at their size): no allocation for each folder, nor
    // for each time a buffer grows.
    TPackedEntries Kept;
    TPackedSlabs Slabs;
  };
  void InitReader(TReader& reader) const;
  void WorkerLoop();
  TNode* Dispatch(TNode& parent, size_t index, bool queued, TNode*& base);
  void ReadChild(TNode& child, TNode& base, TReader& reader, platform::TFolderHandle& reopened);
  void ListFolder(TNode& node, TReader& reader);
  bool Finish(TNode& child, TNode& base, platform::TFolderHandle& reopened);
  bool Publish(TNode& node);
  void SkipTooLong(TNode& node);
  void Unstack(TNode& node);
  static bool WantedBefore(const TNode& a, const TNode& b);
  void CloseHandle(TNode& node);
  void KeepToBudget();
  void Free(TNode& node);
  bool HasWork() const;
  void TakenAhead();
  void FreeReleased(std::unique_lock<std::mutex>& lock);
  void ReleaseLocked(TNode* node, std::unique_lock<std::mutex>& lock);
  void CloseDeferred(std::unique_lock<std::mutex>& lock);
  void Leave(std::unique_lock<std::mutex>& lock);

  TReadRules rules_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable readDone_;
  std::vector<std::thread> workers_;
  TReader builderReader_;
  std::vector<std::unique_ptr<TNode>> nodes_;  // every node made; the free ones in free_
  std::vector<TNode*> free_;
  TNode* top_ = nullptr;     // the stack of folders with subfolders still to open
  TNode* bottom_ = nullptr;  // its oldest
  size_t readAhead_ = 0;     // read or being read, not yet taken by the builder
  // KeptCost of the nodes read and not yet replayed, less dropped_: the builder's drops since
  // its last Take, kept by it alone, on a line of its own (the readers' counts around
  // keptBytes_ would otherwise move to the builder's core for each folder it drops).
  size_t keptBytes_ = 0;
  alignas(64) size_t dropped_ = 0;
  alignas(64) size_t window_ = 0;
  size_t maxNodes_ = 0;  // made by readers; the builder, reading for itself, may pass it
  bool paused_ = false;  // the window filled up, and the builder has not taken enough since
  // Every node is in use: the readers sleep until the builder has freed a sixteenth of them,
  // rather than wake for each one it frees (under a folder of 100,000 subfolders, 16 readers
  // slept and woke 44,000 times, and took 4 times as long as 8).
  bool starved_ = false;
  size_t reading_ = 0;
  size_t openParents_ = 0;
  TNode* awaited_ = nullptr;
  TNode* current_ = nullptr;  // the folder whose subfolders the builder last took
  bool stop_ = false;
  std::exception_ptr failure_;
  // Given up under the lock, closed once out of it: by the next reader to leave it, or by the
  // builder when MaxReading of them wait.
  std::vector<platform::TFolderHandle> closing_;
  std::vector<platform::TFolderHandle> builderClosing_;
  std::vector<TNode*> gone_;  // Release's list, kept for its capacity
  std::vector<TNode*> released_;  // given to ReleaseTaken, not freed yet
};

}  // namespace volumar
