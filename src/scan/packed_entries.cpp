#include "scan/packed_entries.h"

namespace volumar {

namespace {

char* PutNumber(char* out, uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>(0x80 | (v & 0x7f));
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

uint64_t TakeNumber(std::string_view& in) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto c = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= static_cast<uint64_t>(c & 0x7f) << shift;
    if ((c & 0x80) == 0) return v;
  }
}

// Times before 1970 stay small too.
uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t UnZigZag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

}  // namespace

void TPackedEntries::Add(const platform::TListEntry& e, bool excluded) {
  // Each figure in 10 bytes at most: the record is made on the stack, then appended at once.
  char head[1 + 10];
  char* p = head;
  *p++ = static_cast<char>(static_cast<uint8_t>(e.Kind) | (excluded ? 0x80 : 0));
  p = PutNumber(p, e.Name.size());
  Bytes.append(head, p);
  Bytes.append(e.Name);
  char figures[11 * 10];
  p = figures;
  p = PutNumber(p, e.Attr);
  p = PutNumber(p, e.Size);
  p = PutNumber(p, e.Allocated);
  p = PutNumber(p, e.Id.Device);
  p = PutNumber(p, e.Id.Inode);
  p = PutNumber(p, e.Links);
  p = PutNumber(p, e.Mode);
  p = PutNumber(p, e.Uid);
  p = PutNumber(p, e.Gid);
  p = PutNumber(p, ZigZag(e.Mtime));
  Bytes.append(figures, p);
}

void TPackedEntries::Unpack(std::string_view& in, platform::TListEntry& e, bool& excluded) {
  const auto head = static_cast<uint8_t>(in.front());
  in.remove_prefix(1);
  e.Kind = static_cast<platform::TEntryKind>(head & 0x7f);
  excluded = (head & 0x80) != 0;
  const auto length = static_cast<size_t>(TakeNumber(in));
  e.Name = in.substr(0, length);
  in.remove_prefix(length);
  e.Attr = static_cast<uint32_t>(TakeNumber(in));
  e.Size = TakeNumber(in);
  e.Allocated = TakeNumber(in);
  e.Id.Device = TakeNumber(in);
  e.Id.Inode = TakeNumber(in);
  e.Links = TakeNumber(in);
  e.Mode = static_cast<uint32_t>(TakeNumber(in));
  e.Uid = static_cast<uint32_t>(TakeNumber(in));
  e.Gid = static_cast<uint32_t>(TakeNumber(in));
  e.Mtime = UnZigZag(TakeNumber(in));
}

void TPackedEntries::Clear(size_t keep) {
  Bytes.clear();
  if (Bytes.capacity() > keep) std::string().swap(Bytes);
}

}  // namespace volumar
