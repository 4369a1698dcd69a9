// Listing entries kept for an observer until their folder's listing is known whole, packed as
// bytes: each figure as it differs from the entry before (the device and owner mostly not at all,
// the inode and time by little), about 10 bytes and the name each, where the entries themselves
// take over 100. A folder of tens of thousands of files is held in a few hundred kilobytes.
//
// Threads: the bytes are packed by one thread, then may be moved to others (a folder's reader
// hands them to the builder, which hands them to a dump's writer). A slab is shared by the
// folders placed in it, and freed by whichever thread lets go of its last piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"

namespace volumar {

struct TPackedSlab;

// Packed bytes that move from thread to thread: a buffer of their own, or a piece of a slab.
class TPackedBuffer {
 public:
  TPackedBuffer() = default;
  explicit TPackedBuffer(std::string own) : Own(std::move(own)) {}
  // Takes over one use of slab, given for the piece.
  TPackedBuffer(TPackedSlab* slab, std::string_view piece) : Slab(slab), Piece(piece) {}
  TPackedBuffer(TPackedBuffer&& other) noexcept;
  TPackedBuffer& operator=(TPackedBuffer&& other) noexcept;
  TPackedBuffer(const TPackedBuffer&) = delete;
  TPackedBuffer& operator=(const TPackedBuffer&) = delete;
  ~TPackedBuffer() { Reset(); }

  std::string_view Bytes() const { return Slab != nullptr ? Piece : std::string_view(Own); }
  // What it holds in memory: its own buffer's capacity, or its piece.
  size_t Held() const { return Slab != nullptr ? Piece.size() : Own.capacity(); }
  void Reset();

 private:
  // A piece is moved by its first two members alone.
  TPackedSlab* Slab = nullptr;
  std::string_view Piece;
  std::string Own;
};

// Where one thread places small folders' entries: one slab after another, each shared by the
// folders it holds, so that a folder costs no allocation of its own (every thread that
// allocates for each folder waits on the others in the allocator).
class TPackedSlabs {
 public:
  // Folders' entries up to this many bytes go into slabs; bigger ones get a buffer of their own.
  static constexpr size_t PieceBytes = 1024;
  static constexpr size_t SlabBytes = 8 * 1024;

  TPackedSlabs() = default;
  TPackedSlabs(const TPackedSlabs&) = delete;
  TPackedSlabs& operator=(const TPackedSlabs&) = delete;
  ~TPackedSlabs() { Reset(); }

  // Copies head and bytes (together at most PieceBytes) into the slab being filled, one after
  // the other.
  TPackedBuffer Place(std::string_view head, std::string_view bytes);
  // Lets go of the slab being filled: it is freed with the last piece of it.
  void Reset();

 private:
  TPackedSlab* Current = nullptr;
  size_t Used = 0;
};

class TPackedEntries {
 public:
  // A folder's own entry and what its listing gave, packed ahead of its entries by the thread
  // that read it, so that they travel together: the thread that hands the folder on never
  // reads what another one wrote.
  struct THead {
    platform::TListEntry Self;  // its Name empty
    int64_t Entries = 0;
    int64_t Cluster = 0;
  };

  // Keeps e, its name included; excluded marks an entry the run's excludes left out.
  void Add(const platform::TListEntry& e, bool excluded);
  // Calls f(entry, excluded) for each entry in the order added (the head is not one); the
  // entry's name is valid for the call only.
  template <typename F>
  void ForEach(F f) const {
    TFigures last;
    if (Placed.Bytes().empty()) {
      Unpack(std::string_view(First).substr(HeadBytes), last, f);
      for (const std::string& chunk : More) Unpack(chunk, last, f);
      if (Staged > 0) Unpack(std::string_view(Stage.get(), Staged), last, f);
    } else {
      Unpack(Placed.Bytes().substr(HeadBytes), last, f);
    }
  }
  // As ForEach, over the buffers MoveTo gave, in their order, from skip bytes into the first.
  template <typename F>
  static void ForEachIn(std::span<const TPackedBuffer> buffers, F f, size_t skip = 0) {
    TFigures last;
    for (const TPackedBuffer& buffer : buffers) {
      Unpack(buffer.Bytes().substr(skip), last, f);
      skip = 0;
    }
  }
  // The head that heads the buffers MoveTo gave of a kept that had one; the bytes it takes.
  static size_t HeadOf(std::span<const TPackedBuffer> buffers, THead& head);
  bool Empty() const { return Bytes == 0; }
  // The head TakeFrom packed ahead of the entries (none: a head of zeros).
  THead Head() const;
  // The bytes the entries take, and those held for them.
  size_t Size() const { return Bytes; }
  size_t Capacity() const;
  // Empties it; a buffer bigger than keep is given back rather than kept for the next folder.
  void Clear(size_t keep = 4096);
  // Holds from's entries at about their size, with head ahead of them where one is given, and
  // leaves from empty (it keeps its buffer for the next folder): a small folder's are placed in
  // slabs, or else copied into a buffer of their size; a big one's moved.
  void TakeFrom(TPackedEntries& from, TPackedSlabs* slabs = nullptr, const THead* head = nullptr);
  // Hands the entries over as the buffers that hold them, appended to out, and empties it; the
  // number of buffers appended.
  size_t MoveTo(std::vector<TPackedBuffer>& out);

 private:
  // What each entry is packed against: the one before.
  struct TFigures {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Mtime = 0;
    uint32_t Mode = 0;
    uint32_t Uid = 0;
    uint32_t Gid = 0;
  };
  // The first buffer grows as a string does up to ChunkBytes; past it, entries go on in buffers
  // of ChunkBytes each, so that a big folder wastes at most one buffer's end.
  static constexpr size_t ChunkBytes = 64 * 1024;
  // The entries a folder's reader packs go first into a stage of their own and on to the
  // buffers a few kilobytes at a time: a reader packs each entry between two system calls of
  // its listing, where a call out of line (an append, a copy of a length not known) costs
  // more than the packing. On /usr that takes an eighth off the processor time a dump adds to
  // the scan.
  static constexpr size_t StageBytes = 4096;

  char* PutRecord(char* p, const platform::TListEntry& e, uint8_t head);
  void Flush();
  void Append(std::string_view records);

  static void ReadHead(std::string_view& in, THead& head);
  static void UnpackOne(std::string_view& in, TFigures& last, platform::TListEntry& e,
                        bool& excluded);
  template <typename F>
  static void Unpack(std::string_view in, TFigures& last, F& f) {
    platform::TListEntry e;
    bool excluded = false;
    while (!in.empty()) {
      UnpackOne(in, last, e, excluded);
      f(e, excluded);
    }
  }
  // What the builder reads to hand the entries on comes first, in as few lines as may be.
  size_t Bytes = 0;
  TPackedBuffer Placed;  // where TakeFrom placed a small folder's entries (First then empty)
  size_t HeadBytes = 0;  // the head's, ahead of the entries in the first buffer
  std::string First;
  std::vector<std::string> More;
  TFigures Last;  // as of the last entry added; an empty one packs against nothing
  // Packed after the buffers' entries, not yet appended to them; made at the first Add, so
  // that a folder's record, which only takes entries packed elsewhere, holds none.
  std::unique_ptr<char[]> Stage;
  size_t Staged = 0;
};

}  // namespace volumar
