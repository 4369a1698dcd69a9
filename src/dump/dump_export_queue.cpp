/*
 * Carries scan observer calls from the scan's thread to a writer thread that replays them onto the
 * target observer. Each call becomes bytes in the current block's Calls string, and the packed
 * entry buffers move into its Entries. Hand passes a block to the Full queue, which holds at most
 * MaxBlocks, and the writer thread in Run takes blocks from it and replays them in order. Emptied
 * blocks return through Spare for reuse. Start must come before any call and Finish after the last
 * one, since Finish hands the final block and rethrows what the writer threw.
 */
#include "dump/dump_export_queue.h"

#include <chrono>
#include <cstring>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

namespace volumar {

namespace {

// Entries are copied into the block with memcpy and read back the same way, which is defined only
// for trivially copyable types.
static_assert(std::is_trivially_copyable_v<platform::TListEntry>,
              "entries travel through the queue as bytes");

template <typename T>
void AppendBytes(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T TakeBytes(std::string_view& in) {
  T value;
  // memcpy is used because a value's bytes sit at any offset in the string, with no alignment for
  // T.
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return value;
}

}  // namespace

TQueuedExporter::TQueuedExporter(IScanObserver& target, size_t blockBytes)
    : Target(target), BlockBytes(blockBytes) {
  Current.Calls.reserve(CallsReserve);
}

TQueuedExporter::~TQueuedExporter() {
  // Without Start, nothing runs, and after Finish the thread is already joined. Otherwise the
  // writer replays whatever was already handed and then stops, while the calls still in Current
  // are never handed.
  if (!Writer.joinable()) return;
  {
    const std::lock_guard lock(Mutex);
    Done = true;
  }
  Ready.notify_all();
  Writer.join();
}

bool TQueuedExporter::Start() {
  try {
    Writer = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TQueuedExporter::Finish() {
  // Hand(true) sets Done, so Run ends once the queue is empty and join returns.
  Hand(true);
  Writer.join();
  // Rethrows here, on the scan's thread, an error the target threw during replay.
  if (Failure) std::rethrow_exception(Failure);
}

void TQueuedExporter::FolderBegin(std::string_view name, const platform::TListEntry& self) {
  Put(TCall::FolderBegin, &self, name);
}

void TQueuedExporter::Entry(const platform::TListEntry& e) {
  Put(TCall::Entry, &e, e.Name);
}

void TQueuedExporter::Excluded(const platform::TListEntry& e) {
  Put(TCall::Excluded, &e, e.Name);
}

void TQueuedExporter::Entries(TPackedEntries& kept) {
  Current.Calls.push_back(static_cast<char>(TCall::Entries));
  Carry(kept);
}

void TQueuedExporter::FolderRead(std::string_view name, TPackedEntries& kept) {
  std::string& out = Current.Calls;
  out.push_back(static_cast<char>(TCall::Read));
  // A Read record is laid out as its kind, the name's length as 64 bits, the name, and then the
  // count of buffers it owns.
  AppendBytes(out, static_cast<uint64_t>(name.size()));
  out.append(name);
  Carry(kept);
}

// The buffers of kept go with the block, after their count.
void TQueuedExporter::Carry(TPackedEntries& kept) {
  Current.EntryBytes += kept.Size();
  AppendBytes(Current.Calls, static_cast<uint64_t>(kept.MoveTo(Current.Entries)));
  if (Current.Size() >= BlockBytes) Hand(false);
}

void TQueuedExporter::FolderListed(int64_t entries, int64_t cluster) {
  Current.Calls.push_back(static_cast<char>(TCall::Listed));
  AppendBytes(Current.Calls, entries);
  AppendBytes(Current.Calls, cluster);
}

void TQueuedExporter::FolderUnread(std::string_view name) {
  Put(TCall::Unread, nullptr, name);
}

void TQueuedExporter::FolderEnd() {
  Current.Calls.push_back(static_cast<char>(TCall::End));
  if (Current.Size() >= BlockBytes) Hand(false);
}

// One call as bytes: its kind, the entry (its name view left out), the name's length and bytes.
void TQueuedExporter::Put(TCall call, const platform::TListEntry* e, std::string_view name) {
  std::string& out = Current.Calls;
  out.push_back(static_cast<char>(call));
  if (e != nullptr) {
    platform::TListEntry copy = *e;
    // The name view would point into the scan's memory, so it is cleared here and the name travels
    // as bytes after the entry.
    copy.Name = {};
    AppendBytes(out, copy);
  }
  AppendBytes(out, static_cast<uint64_t>(name.size()));
  out.append(name);
  if (Current.Size() >= BlockBytes) Hand(false);
}

void TQueuedExporter::Hand(bool last) {
  std::unique_lock lock(Mutex);
  // The scan waits while MaxBlocks blocks are queued, which bounds memory. Once Stopped is set, a
  // failed writer can never stall the scan.
  Room.wait(lock, [this] { return Full.size() < MaxBlocks || Stopped; });
  // After the writer has stopped, the block is dropped unsent.
  if (!Stopped && !Current.Calls.empty()) Full.push_back(std::move(Current));
  Current = TBlock();
  if (!Spare.empty()) {
    Current = std::move(Spare.back());
    Spare.pop_back();
  } else {
    Current.Calls.reserve(CallsReserve);
  }
  if (last) Done = true;
  // Waking a thread costs more than the writer's own look every Poll: the builder wakes it only
  // at the end, or before it would have to wait for room itself.
  const bool wake = Done || Full.size() >= MaxBlocks - 1;
  lock.unlock();
  if (wake) Ready.notify_one();
}

void TQueuedExporter::Run() {
  std::unique_lock lock(Mutex);
  for (;;) {
    if (Full.empty()) {
      if (Done) break;
      // Run also wakes every Poll without a signal, since Hand signals only at the end or when the
      // queue is nearly full.
      Ready.wait_for(lock, Poll, [this] { return !Full.empty() || Done; });
      continue;
    }
    TBlock block = std::move(Full.front());
    Full.pop_front();
    // The lock is released during replay so the scan can fill and hand blocks meanwhile; one queue
    // slot has just come free.
    lock.unlock();
    Room.notify_one();
    try {
      Replay(block);
    } catch (...) {
      lock.lock();
      Failure = std::current_exception();
      break;
    }
    // The folders' entries are freed here, off the builder's path.
    block.Calls.clear();
    block.Entries.clear();
    block.EntryBytes = 0;
    lock.lock();
    // A block that grew around a huge folder's calls is not kept for the next ones.
    if (Spare.size() < MaxBlocks && block.Calls.capacity() <= 2 * BlockBytes + 4096)
      Spare.push_back(std::move(block));
  }
  // A failed writer takes nothing more: the builder drops what it would hand over.
  Stopped = true;
  // Blocks that were queued but not yet replayed are discarded.
  Full.clear();
  lock.unlock();
  Room.notify_all();
}

void TQueuedExporter::Replay(TBlock& whole) {
  std::string_view block = whole.Calls;
  // Records take their buffers from whole.Entries in turn, each by its own count. For example,
  // counts of 2 and then 3 give buffers 0–1 to the first record and 2–4 to the second.
  size_t nextEntries = 0;
  while (!block.empty()) {
    const auto call = static_cast<TCall>(block.front());
    block.remove_prefix(1);
    switch (call) {
      case TCall::Listed:
      {
        // The two figures are read in two separate statements because argument evaluation order is
        // unspecified; within one call they could come out swapped.
        const auto entries = TakeBytes<int64_t>(block);
        Target.FolderListed(entries, TakeBytes<int64_t>(block));
        continue;
      }
      case TCall::End:
        Target.FolderEnd();
        continue;
      case TCall::Entries:
      case TCall::Read:
      {
        std::string_view name;
        if (call == TCall::Read) {
          const auto length = static_cast<size_t>(TakeBytes<uint64_t>(block));
          name = block.substr(0, length);
          block.remove_prefix(length);
        }
        const auto count = static_cast<size_t>(TakeBytes<uint64_t>(block));
        const auto buffers =
            std::span<const TPackedBuffer>(whole.Entries).subspan(nextEntries, count);
        nextEntries += count;
        size_t skip = 0;
        if (call == TCall::Read) {
          TPackedEntries::THead head;
          // A Read record's buffers start with a head holding the folder's own entry, entry count
          // and cluster size. ForEachIn skips over what the head occupies.
          skip = TPackedEntries::HeadOf(buffers, head);
          Target.FolderBegin(name, head.Self);
          Target.FolderListed(head.Entries, head.Cluster);
        }
        TPackedEntries::ForEachIn(
            buffers,
            [this](const platform::TListEntry& k, bool excluded) { Target.Tell(k, excluded); },
            skip);
        continue;
      }
      default:
        break;
    }
    platform::TListEntry e;
    // An Unread record carries no entry, only its name.
    if (call != TCall::Unread) e = TakeBytes<platform::TListEntry>(block);
    const auto length = static_cast<size_t>(TakeBytes<uint64_t>(block));
    const std::string_view name = block.substr(0, length);
    block.remove_prefix(length);
    // The name points into the block's Calls, which Run clears after Replay, so the target must
    // not keep it past the call.
    e.Name = name;
    switch (call) {
      case TCall::FolderBegin:
        Target.FolderBegin(name, e);
        break;
      case TCall::Entry:
        Target.Entry(e);
        break;
      case TCall::Excluded:
        Target.Excluded(e);
        break;
      case TCall::Unread:
      default:
        Target.FolderUnread(name);
        break;
    }
  }
}

}  // namespace volumar
