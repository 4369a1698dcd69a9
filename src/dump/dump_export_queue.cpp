#include "dump/dump_export_queue.h"

#include <cstring>
#include <system_error>
#include <type_traits>

namespace volumar {

namespace {

static_assert(std::is_trivially_copyable_v<platform::TListEntry>,
              "entries travel through the queue as bytes");

template <typename T>
void AppendBytes(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T TakeBytes(std::string_view& in) {
  T value;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return value;
}

}  // namespace

TQueuedExporter::TQueuedExporter(IScanObserver& target, size_t blockBytes)
    : Target(target), BlockBytes(blockBytes) {
  Current.reserve(BlockBytes + 4096);
}

TQueuedExporter::~TQueuedExporter() {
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
  Hand(true);
  Writer.join();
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

// A folder's entries go over as they are packed: one copy, where each would cost its own.
void TQueuedExporter::Entries(const TPackedEntries& kept) {
  Put(TCall::Entries, nullptr, kept.Data());
}

void TQueuedExporter::FolderListed(int64_t entries, int64_t cluster) {
  Current.push_back(static_cast<char>(TCall::Listed));
  AppendBytes(Current, entries);
  AppendBytes(Current, cluster);
}

void TQueuedExporter::FolderUnread(std::string_view name) {
  Put(TCall::Unread, nullptr, name);
}

void TQueuedExporter::FolderEnd() {
  Current.push_back(static_cast<char>(TCall::End));
  if (Current.size() >= BlockBytes) Hand(false);
}

// One call as bytes: its kind, the entry (its name view left out), the name's length and bytes.
void TQueuedExporter::Put(TCall call, const platform::TListEntry* e, std::string_view name) {
  Current.push_back(static_cast<char>(call));
  if (e != nullptr) {
    platform::TListEntry copy = *e;
    copy.Name = {};
    AppendBytes(Current, copy);
  }
  AppendBytes(Current, static_cast<uint64_t>(name.size()));
  Current.append(name);
  if (Current.size() >= BlockBytes) Hand(false);
}

void TQueuedExporter::Hand(bool last) {
  std::unique_lock lock(Mutex);
  Room.wait(lock, [this] { return Full.size() < MaxBlocks || Stopped; });
  if (!Stopped && !Current.empty()) Full.push_back(std::move(Current));
  Current.clear();
  if (!Spare.empty()) {
    Current = std::move(Spare.back());
    Spare.pop_back();
    Current.clear();
  } else {
    Current.reserve(BlockBytes + 4096);
  }
  if (last) Done = true;
  lock.unlock();
  Ready.notify_one();
}

void TQueuedExporter::Run() {
  std::unique_lock lock(Mutex);
  for (;;) {
    Ready.wait(lock, [this] { return !Full.empty() || Done; });
    if (Full.empty()) break;
    std::string block = std::move(Full.front());
    Full.pop_front();
    lock.unlock();
    Room.notify_one();
    try {
      Replay(block);
    } catch (...) {
      lock.lock();
      Failure = std::current_exception();
      break;
    }
    lock.lock();
    block.clear();
    // A block that grew around a huge folder's entries is not kept for the next ones.
    if (Spare.size() < MaxBlocks && block.capacity() <= 2 * BlockBytes + 4096)
      Spare.push_back(std::move(block));
  }
  // A failed writer takes nothing more: the builder drops what it would hand over.
  Stopped = true;
  Full.clear();
  lock.unlock();
  Room.notify_all();
}

void TQueuedExporter::Replay(std::string_view block) {
  while (!block.empty()) {
    const auto call = static_cast<TCall>(block.front());
    block.remove_prefix(1);
    switch (call) {
      case TCall::Listed:
      {
        const auto entries = TakeBytes<int64_t>(block);
        Target.FolderListed(entries, TakeBytes<int64_t>(block));
        continue;
      }
      case TCall::End:
        Target.FolderEnd();
        continue;
      default:
        break;
    }
    platform::TListEntry e;
    if (call != TCall::Unread && call != TCall::Entries) e = TakeBytes<platform::TListEntry>(block);
    const auto length = static_cast<size_t>(TakeBytes<uint64_t>(block));
    const std::string_view name = block.substr(0, length);
    block.remove_prefix(length);
    e.Name = name;
    switch (call) {
      case TCall::Entries:
        TPackedEntries::ForEachIn(name, [this](const platform::TListEntry& k, bool excluded) {
          if (excluded)
            Target.Excluded(k);
          else
            Target.Entry(k);
        });
        break;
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
