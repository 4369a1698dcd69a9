/*
 * Packs folder listing entries into compact byte records and unpacks them again. Add writes each
 * record into a 4 KB stage, and Flush moves the stage into First and then into 64 KB chunks in
 * More. Each record is a head byte, a varint name length, the name, then varint figures. The inode
 * and time are coded as differences from the entry before, and the device, owner and link count
 * are left out when a head bit says so. UnpackOne reads records back in the same order, carrying
 * the previous entry's figures in a TFigures. TakeFrom moves a reader's entries into a folder's
 * record behind an optional head whose figures are packed whole, placing small folders in shared
 * slabs. A slab counts its users and is freed by whichever LetGo drops the count to zero.
 */
#include "scan/packed_entries.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace volumar {

namespace {

// The head byte: the kind, then what the entry shares with the one before it.
constexpr uint8_t KindBits = 0x0f;
constexpr uint8_t ExcludedBit = 0x10;
constexpr uint8_t SameDeviceBit = 0x20;
constexpr uint8_t SameOwnerBit = 0x40;  // mode, owner and group
// Set when the link count is 1, so the record leaves the count out.
constexpr uint8_t OneLinkBit = 0x80;

// Base-128, low seven bits first, with the high bit set on every byte but the last: 300 gives 0xAC
// 0x02. A 64-bit value needs at most 10 bytes, which is where every "10 bytes" bound here comes
// from.
char* PutNumber(char* out, uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>(0x80 | (v & 0x7f));
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

// Reads back what PutNumber wrote, with no length check, so in must hold whole numbers; Append
// keeps whole records in each buffer.
uint64_t TakeNumber(std::string_view& in) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto c = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= static_cast<uint64_t>(c & 0x7f) << shift;
    if ((c & 0x80) == 0) return v;
  }
}

// A difference, small either way, in few bytes; the arithmetic wraps, so any two values do.
uint64_t ZigZag(uint64_t now, uint64_t before) {
  // Maps differences 0, -1, 1, -2 to 0, 1, 2, 3. With now 105 and before 100, d is 5 and the
  // result is 10; with now 100 and before 105, d is -5 and the result is 9.
  const auto d = static_cast<int64_t>(now - before);
  return (static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63);
}

uint64_t UnZigZag(uint64_t v, uint64_t before) {
  // Undoes ZigZag: 9 gives 4 XOR all ones, which is -5, and before 105 plus -5 gives 100.
  return before + ((v >> 1) ^ (0 - (v & 1)));
}

// Copies n bytes as a few moves of fixed size inline, the last ones overlapping those before,
// so that nothing past either end is read or written: a call to copy a length not known costs
// more than the copy of a name.
void CopyShort(char* to, const char* from, size_t n) {
  // For n = 20 the loop copies bytes 0..15 and the final move copies 4..19; for n = 16 only the
  // final move runs.
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    // Under 4 bytes the copy goes byte by byte; n = 0 copies nothing.
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

void TPackedEntries::Add(const platform::TListEntry& e, bool excluded) {
  // The decoders start from zeroed figures, so the first entry of an empty list must be packed
  // against zeros too, not against a folder packed before.
  if (Bytes == 0) Last = {};
  uint8_t head = static_cast<uint8_t>(static_cast<uint8_t>(e.Kind) & KindBits);
  if (excluded) head |= ExcludedBit;
  const bool sameDevice = e.Id.Device == Last.Device;
  const bool sameOwner = e.Mode == Last.Mode && e.Uid == Last.Uid && e.Gid == Last.Gid;
  if (sameDevice) head |= SameDeviceBit;
  if (sameOwner) head |= SameOwnerBit;
  if (e.Links == 1) head |= OneLinkBit;
  // The head and its name's length, the name, then the figures, each in 10 bytes at most.
  const size_t most = 1 + 10 + e.Name.size() + 10 * 10;
  if (Stage == nullptr) Stage = std::make_unique<char[]>(StageBytes);
  // The staged records go out before this one, which keeps the records in the order they were
  // added.
  if (Staged + most > StageBytes) {
    Flush();
    // A name longer than any a listing gives goes straight to the buffers.
    if (most > StageBytes) {
      std::string record(most, '\0');
      // Append counts these bytes in Bytes itself.
      const size_t size = static_cast<size_t>(PutRecord(record.data(), e, head) - record.data());
      Append(std::string_view(record).substr(0, size));
      return;
    }
  }
  char* const at = Stage.get() + Staged;
  const size_t size = static_cast<size_t>(PutRecord(at, e, head) - at);
  Staged += size;
  // Bytes includes staged bytes so that Empty and Size see them; Flush takes them out again before
  // Append adds them back.
  Bytes += size;
}

// The figures written depend on the same head bits UnpackOne tests, and they must be written in
// exactly UnpackOne's order.
char* TPackedEntries::PutRecord(char* p, const platform::TListEntry& e, uint8_t head) {
  const bool sameDevice = (head & SameDeviceBit) != 0;
  const bool sameOwner = (head & SameOwnerBit) != 0;
  *p++ = static_cast<char>(head);
  p = PutNumber(p, e.Name.size());
  CopyShort(p, e.Name.data(), e.Name.size());
  p += e.Name.size();
  p = PutNumber(p, e.Attr);
  p = PutNumber(p, e.Size);
  p = PutNumber(p, e.Allocated);
  p = PutNumber(p, ZigZag(e.Id.Inode, Last.Inode));
  p = PutNumber(p, ZigZag(static_cast<uint64_t>(e.Mtime), static_cast<uint64_t>(Last.Mtime)));
  if (!sameDevice) p = PutNumber(p, e.Id.Device);
  if (e.Links != 1) p = PutNumber(p, e.Links);
  if (!sameOwner) {
    p = PutNumber(p, e.Mode);
    p = PutNumber(p, e.Uid);
    p = PutNumber(p, e.Gid);
  }
  // The link count is not carried forward: each record states it or sets OneLinkBit.
  Last = {e.Id.Device, e.Id.Inode, e.Mtime, e.Mode, e.Uid, e.Gid};
  return p;
}

void TPackedEntries::Flush() {
  if (Staged == 0) return;
  const size_t staged = std::exchange(Staged, 0);
  Bytes -= staged;
  Append(std::string_view(Stage.get(), staged));
}

// Whole records only: a buffer never ends inside one.
void TPackedEntries::Append(std::string_view records) {
  // No record is ever split, so each buffer can be unpacked on its own. First may grow past its
  // capacity up to ChunkBytes; a chunk never grows past the size it was reserved at. For example,
  // a chunk holding 60,000 bytes with 65,536 reserved gets a new chunk for a 6,000-byte append.
  std::string* out = More.empty() ? &First : &More.back();
  if (out->size() + records.size() >
      std::max(out->capacity(), out == &First ? ChunkBytes : size_t{0})) {
    More.emplace_back();
    out = &More.back();
    out->reserve(std::max(ChunkBytes, records.size()));
  }
  out->append(records);
  Bytes += records.size();
}

// Figures the head bits leave out keep their value in last from the previous record. e.Name points
// into in.
void TPackedEntries::UnpackOne(std::string_view& in, TFigures& last, platform::TListEntry& e,
                               bool& excluded) {
  const auto head = static_cast<uint8_t>(in.front());
  in.remove_prefix(1);
  e.Kind = static_cast<platform::TEntryKind>(head & KindBits);
  excluded = (head & ExcludedBit) != 0;
  const auto length = static_cast<size_t>(TakeNumber(in));
  e.Name = in.substr(0, length);
  in.remove_prefix(length);
  e.Attr = static_cast<uint32_t>(TakeNumber(in));
  e.Size = TakeNumber(in);
  e.Allocated = TakeNumber(in);
  last.Inode = UnZigZag(TakeNumber(in), last.Inode);
  last.Mtime = static_cast<int64_t>(UnZigZag(TakeNumber(in), static_cast<uint64_t>(last.Mtime)));
  if ((head & SameDeviceBit) == 0) last.Device = TakeNumber(in);
  e.Links = (head & OneLinkBit) != 0 ? 1 : TakeNumber(in);
  if ((head & SameOwnerBit) == 0) {
    last.Mode = static_cast<uint32_t>(TakeNumber(in));
    last.Uid = static_cast<uint32_t>(TakeNumber(in));
    last.Gid = static_cast<uint32_t>(TakeNumber(in));
  }
  // The shared figures always come from last, so records that state them and records that omit
  // them decode the same way.
  e.Id = {last.Device, last.Inode};
  e.Mtime = last.Mtime;
  e.Mode = last.Mode;
  e.Uid = last.Uid;
  e.Gid = last.Gid;
}

size_t TPackedEntries::Capacity() const {
  // The stage counts in full once it exists; a placed piece counts only its own bytes, not its
  // slab.
  size_t held = First.capacity() + Placed.Held() + (Stage != nullptr ? StageBytes : 0);
  for (const std::string& chunk : More) held += chunk.capacity();
  return held;
}

void TPackedEntries::Clear(size_t keep) {
  First.clear();
  // First's buffer is kept for reuse when its capacity is at most keep; Clear(SIZE_MAX) always
  // keeps it. Staged records are dropped, not flushed.
  if (First.capacity() > keep) std::string().swap(First);
  std::vector<std::string>().swap(More);
  Placed.Reset();
  Bytes = HeadBytes = Staged = 0;
  Last = {};
}

namespace {

// The head's figures as they are, each in 10 bytes at most.
constexpr size_t MaxHeadBytes = 14 * 10;

// The head's figures are packed whole, not as differences, in the order ReadHead reads them.
// Self's name is not packed.
size_t PackHead(const TPackedEntries::THead& head, char* out) {
  const platform::TListEntry& e = head.Self;
  char* p = out;
  p = PutNumber(p, static_cast<uint8_t>(e.Kind));
  p = PutNumber(p, e.Attr);
  p = PutNumber(p, e.Size);
  p = PutNumber(p, e.Allocated);
  p = PutNumber(p, e.Id.Device);
  p = PutNumber(p, e.Id.Inode);
  p = PutNumber(p, e.Links);
  p = PutNumber(p, e.MountPoint ? 1 : 0);
  p = PutNumber(p, e.Mode);
  p = PutNumber(p, e.Uid);
  p = PutNumber(p, e.Gid);
  // Zigzag against 0 lets a small negative value such as -1 take one byte instead of ten.
  p = PutNumber(p, ZigZag(static_cast<uint64_t>(e.Mtime), 0));
  p = PutNumber(p, ZigZag(static_cast<uint64_t>(head.Entries), 0));
  p = PutNumber(p, ZigZag(static_cast<uint64_t>(head.Cluster), 0));
  return static_cast<size_t>(p - out);
}

}  // namespace

void TPackedEntries::ReadHead(std::string_view& in, THead& head) {
  platform::TListEntry& e = head.Self;
  e = {};
  e.Kind = static_cast<platform::TEntryKind>(TakeNumber(in));
  e.Attr = static_cast<uint32_t>(TakeNumber(in));
  e.Size = TakeNumber(in);
  e.Allocated = TakeNumber(in);
  e.Id.Device = TakeNumber(in);
  e.Id.Inode = TakeNumber(in);
  e.Links = TakeNumber(in);
  e.MountPoint = TakeNumber(in) != 0;
  e.Mode = static_cast<uint32_t>(TakeNumber(in));
  e.Uid = static_cast<uint32_t>(TakeNumber(in));
  e.Gid = static_cast<uint32_t>(TakeNumber(in));
  e.Mtime = static_cast<int64_t>(UnZigZag(TakeNumber(in), 0));
  head.Entries = static_cast<int64_t>(UnZigZag(TakeNumber(in), 0));
  head.Cluster = static_cast<int64_t>(UnZigZag(TakeNumber(in), 0));
}

// TakeFrom always puts the head at the start of the first buffer. The returned size is the skip to
// pass to ForEachIn.
size_t TPackedEntries::HeadOf(std::span<const TPackedBuffer> buffers, THead& head) {
  const std::string_view bytes = buffers.front().Bytes();
  std::string_view in = bytes;
  ReadHead(in, head);
  return bytes.size() - in.size();
}

TPackedEntries::THead TPackedEntries::Head() const {
  THead head;
  // When there is no head (HeadBytes 0), the head comes back all zeros.
  std::string_view in = Placed.Bytes().empty() ? std::string_view(First) : Placed.Bytes();
  if (HeadBytes > 0) ReadHead(in, head);
  return head;
}

void TPackedEntries::TakeFrom(TPackedEntries& from, TPackedSlabs* slabs, const THead* head) {
  // The flush is needed so that from.Bytes, First and More cover every entry.
  from.Flush();
  // Its own buffer stays where the entries fit: the one-thread walk hands one on per folder.
  First.clear();
  More.clear();
  Placed.Reset();
  char headBytes[MaxHeadBytes];
  const size_t headSize = head != nullptr ? PackHead(*head, headBytes) : 0;
  const std::string_view packedHead(headBytes, headSize);
  if (from.More.empty() && slabs != nullptr &&
      headSize + from.Bytes <= TPackedSlabs::PieceBytes) {
    Placed = slabs->Place(packedHead, from.First);
  } else if (from.More.empty()) {
    if (headSize + from.First.size() > First.capacity()) {
      std::string().swap(First);
      First.reserve(headSize + from.First.size());
    }
    First.append(packedHead);
    First.append(from.First);
  } else {
    // With several buffers, First holds the head alone and from's buffers are moved in whole; the
    // head's skip then leaves nothing of First to unpack.
    First.assign(packedHead);
    More.reserve(1 + from.More.size());
    More.push_back(std::move(from.First));
    for (std::string& chunk : from.More) More.push_back(std::move(chunk));
  }
  Bytes = headSize + from.Bytes;
  HeadBytes = headSize;
  Last = from.Last;
  // from keeps its First buffer whatever its size, since in the first two cases it was not moved
  // away.
  from.Clear(SIZE_MAX);
}

size_t TPackedEntries::MoveTo(std::vector<TPackedBuffer>& out) {
  if (Empty()) return 0;
  Flush();
  if (!Placed.Bytes().empty()) {
    // The rest is empty already: left untouched.
    out.push_back(std::move(Placed));
    // TakeFrom left First and More empty when it placed the entries.
    Bytes = HeadBytes = 0;
    return 1;
  }
  size_t moved = 0;
  if (!First.empty()) {
    out.emplace_back(std::move(First));
    ++moved;
  }
  for (std::string& chunk : More) out.emplace_back(std::move(chunk));
  moved += More.size();
  // Clear(0) frees the moved-from First and empties More.
  Clear(0);
  return moved;
}

// A slab's header; its bytes follow it.
struct TPackedSlab {
  // The starting use belongs to the TPackedSlabs filling the slab; Place adds one use per piece.
  std::atomic<uint32_t> Users = 1;
  // The slab's bytes follow its header in the same allocation Place makes.
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

void LetGo(TPackedSlab* slab) {
  // The last holder frees the slab; acq_rel orders every earlier holder's use before the free.
  if (slab == nullptr || slab->Users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  slab->~TPackedSlab();
  ::operator delete(slab);
}

}  // namespace

TPackedBuffer::TPackedBuffer(TPackedBuffer&& other) noexcept
    : Slab(std::exchange(other.Slab, nullptr)), Piece(std::exchange(other.Piece, {})) {
  // A piece leaves the rest of other unread: another thread wrote it.
  if (Slab == nullptr) Own = std::move(other.Own);
}

TPackedBuffer& TPackedBuffer::operator=(TPackedBuffer&& other) noexcept {
  if (this != &other) {
    // This releases this buffer's own slab use or string before it takes other's.
    Reset();
    Slab = std::exchange(other.Slab, nullptr);
    Piece = std::exchange(other.Piece, {});
    if (Slab == nullptr) Own = std::move(other.Own);
  }
  return *this;
}

void TPackedBuffer::Reset() {
  LetGo(std::exchange(Slab, nullptr));
  Piece = {};
  std::string().swap(Own);
}

TPackedBuffer TPackedSlabs::Place(std::string_view head, std::string_view bytes) {
  const size_t size = head.size() + bytes.size();
  // With 7,500 bytes used and an 800-byte piece, 8,300 exceeds 8,192, so the old slab is let go
  // with its end unused and a new one is made. A piece must fit in an empty slab; TakeFrom keeps
  // pieces to 1,024 bytes.
  if (Current == nullptr || Used + size > SlabBytes) {
    Reset();
    Current = new (::operator new(sizeof(TPackedSlab) + SlabBytes)) TPackedSlab;
    Used = 0;
  }
  char* at = Current->Data() + Used;
  if (!head.empty()) std::memcpy(at, head.data(), head.size());
  if (!bytes.empty()) std::memcpy(at + head.size(), bytes.data(), bytes.size());
  Used += size;
  // Relaxed is enough, because this thread already holds a use and the count cannot reach zero
  // meanwhile.
  Current->Users.fetch_add(1, std::memory_order_relaxed);
  return TPackedBuffer(Current, std::string_view(at, size));
}

void TPackedSlabs::Reset() {
  // The slab survives until its last piece is let go.
  LetGo(std::exchange(Current, nullptr));
}

}  // namespace volumar
