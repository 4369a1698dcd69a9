#include "dump/dump_writer.h"

#include <charconv>
#include <cstring>

namespace volumar {

namespace {

// The format's own version: 1.2 has `nlink` beside `hlnkc`.
constexpr std::string_view Header = "[1,2,{\"progname\":";

bool NotRegular(TDumpKind kind) {
  return kind != TDumpKind::Regular && kind != TDumpKind::Directory;
}

}  // namespace

TDumpWriter::TDumpWriter(TDumpSink& sink, size_t blockSize)
    : Sink(sink), BlockSize(blockSize < 4096 ? 4096 : blockSize) {
  // Entries are written in place, and flushed once the block is full: one past the block fits
  // without growing unless its name is very long.
  Buffer.resize(BlockSize + 4096);
  Devs.reserve(64);
}

char* TDumpWriter::Room(size_t bound) {
  if (Used + bound > Buffer.size()) Buffer.resize(Used + bound + 4096);
  return Buffer.data() + Used;
}

void TDumpWriter::Append(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  Used += text.size();
}

void TDumpWriter::Begin(std::string_view progname, std::string_view progver, int64_t timestamp,
                        int64_t clusterSize, std::span<const TMetaText> texts, bool mounts) {
  Append(Header);
  Name(progname);
  Append(",\"progver\":");
  Name(progver);
  Append(",\"timestamp\":");
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, timestamp).ptr;
  Append(std::string_view(digits, static_cast<size_t>(end - digits)));
  if (clusterSize > 0) Number(DumpClusterKey, static_cast<uint64_t>(clusterSize));
  if (mounts) {
    Append(",\"");
    Append(DumpMountsKey);
    Append("\":true");
  }
  for (const auto& [key, value] : texts) {
    Append(",");
    Name(key);
    Append(":");
    Name(value);
  }
  Append("}");
  Begun = true;
}

void TDumpWriter::BeginFolder(const TDumpItem& folder) {
  if (WriteFailed) return;
  if (!Begun || (Devs.empty() && RootWritten)) {
    Fail("the scan described more than one tree");
    return;
  }
  Append(",\n[");
  Entry(folder, true);
  uint64_t parentDev = Devs.empty() ? 0 : Devs.back();
  Devs.push_back(folder.DevKnown ? folder.Dev : parentDev);
  RootWritten = true;
  FlushIfFull();
}

void TDumpWriter::Item(const TDumpItem& item) {
  if (WriteFailed) return;
  if (Devs.empty()) {
    Fail("the scan described an entry outside every folder");
    return;
  }
  Entry(item, false);
  FlushIfFull();
}

void TDumpWriter::EndFolder() {
  if (WriteFailed) return;
  if (Devs.empty()) {
    Fail("the scan closed more folders than it opened");
    return;
  }
  Devs.pop_back();
  Append("]");
}

bool TDumpWriter::Finish(std::string* reason) {
  if (!WriteFailed && (!RootWritten || !Devs.empty()))
    Fail("the scan ended before the tree was complete");
  if (!WriteFailed) {
    Append("]\n");
    Flush();
  }
  if (WriteFailed && reason != nullptr) *reason = Reason;
  return !WriteFailed;
}

namespace {

// The writing of one entry, byte by byte into room its caller made: an entry is written for
// every file, and appending each piece to a string would cost more than the piece. A literal's
// length is known here, so that its copy is a move or two rather than a call.
template <size_t N>
char* Put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Whether one of the 8 bytes of w must be escaped; bytes from 0x80 up never are.
bool AnyEscaped(uint64_t w) {
  constexpr uint64_t Ones = 0x0101010101010101;
  constexpr uint64_t Highs = 0x8080808080808080;
  const auto zeroIn = [](uint64_t v) { return (v - Ones) & ~v & Highs; };
  return (((w - Ones * 0x20) & ~w & Highs) | zeroIn(w ^ (Ones * '"')) |
          zeroIn(w ^ (Ones * '\\')) | zeroIn(w ^ (Ones * 0x7f))) != 0;
}

// Names go out byte for byte. JSON requires escapes for '"', '\' and the control bytes below
// 0x20; DEL (0x7F) is escaped too, since ncdu refuses it raw (and writes it so itself). Every
// other byte is written as it is, including bytes that are not valid UTF-8.
// ncdu writes such names the same way and reads them back byte for byte, and gdu loads them
// (showing U+FFFD in their place). Escaping them as \u00XX instead would turn each byte into
// a different character for every reader, so the name could never be matched or reopened.
char* PutName(char* out, std::string_view name) {
  static constexpr char Hex[] = "0123456789abcdef";
  *out++ = '"';
  // Most names need no escape: eight bytes at a time while none of them does.
  while (name.size() >= 8) {
    uint64_t w;
    std::memcpy(&w, name.data(), 8);
    if (AnyEscaped(w)) break;
    std::memcpy(out, name.data(), 8);
    out += 8;
    name.remove_prefix(8);
  }
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') {
      *out++ = ch;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        out = Put(out, "u00");
        *out++ = Hex[c >> 4];
        *out++ = Hex[c & 15];
    }
  }
  *out++ = '"';
  return out;
}

// `,"key":value`, for the unsigned and signed fields alike; field is `,"key":`.
template <size_t N, typename TInt>
inline char* PutNumber(char* out, const char (&field)[N], TInt value) {
  return std::to_chars(Put(out, field), out + N + 24, value).ptr;
}

template <typename TInt>
char* PutNumber(char* out, std::string_view key, TInt value) {
  out = Put(out, ",\"");
  out = Put(out, key);
  out = Put(out, "\":");
  return std::to_chars(out, out + 24, value).ptr;
}

// The most an entry of that name takes: every byte of the name escaped, every field written.
size_t EntryBound(std::string_view name) {
  return 6 * name.size() + 512;
}

}  // namespace

// Fields follow ncdu's own order; zero sizes and default flags are left out, as the format's
// defaults give them back. A file's entry follows the entry before it on a line of its own.
void TDumpWriter::Entry(const TDumpItem& item, bool folder) {
  char* const start = Room(EntryBound(item.Name));
  char* out = start;
  if (!folder) out = Put(out, ",\n");
  Used += static_cast<size_t>(PutEntry(out, item, folder) - start);
}

char* TDumpWriter::PutEntry(char* out, const TDumpItem& item, bool folder) {
  out = Put(out, "{\"name\":");
  out = PutName(out, item.Name);
  if (item.Asize != 0) out = PutNumber(out, ",\"asize\":", item.Asize);
  if (item.Dsize != 0) out = PutNumber(out, ",\"dsize\":", item.Dsize);
  if (item.DevKnown && (Devs.empty() || item.Dev != Devs.back()))
    out = PutNumber(out, ",\"dev\":", item.Dev);
  if (!folder && item.Nlink > 1) {
    out = PutNumber(out, ",\"ino\":", item.Ino);
    out = Put(out, ",\"hlnkc\":true");
    out = PutNumber(out, ",\"nlink\":", item.Nlink);
  }
  if (NotRegular(item.Kind)) out = Put(out, ",\"notreg\":true");
  if (item.ReadError) out = Put(out, ",\"read_error\":true");
  if (item.Excluded != TDumpExcluded::None) {
    // A reason the format has no word for is still an exclusion; "pattern" is the closest.
    std::string_view excluded = DumpExcludedText(item.Excluded);
    if (item.Excluded == TDumpExcluded::Other) excluded = "pattern";
    out = Put(out, ",\"excluded\":\"");
    out = Put(out, excluded);
    *out++ = '"';
  }
  if (item.Extended) {
    // Most entries of a folder have the owner, group and mode of the entry before: their text
    // is copied as it was written then.
    if (!Owner.Valid || Owner.Uid != item.Uid || Owner.Gid != item.Gid || Owner.Mode != item.Mode) {
      char* text = Owner.Text;
      text = PutNumber(text, ",\"uid\":", item.Uid);
      text = PutNumber(text, ",\"gid\":", item.Gid);
      if (item.Mode != 0) text = PutNumber(text, ",\"mode\":", item.Mode);
      Owner.Valid = true;
      Owner.Uid = item.Uid;
      Owner.Gid = item.Gid;
      Owner.Mode = item.Mode;
      Owner.Size = static_cast<size_t>(text - Owner.Text);
    }
    out = Put(out, std::string_view(Owner.Text, Owner.Size));
    out = PutNumber(out, ",\"mtime\":", item.Mtime);
  } else if (item.Mode != 0) {
    out = PutNumber(out, ",\"mode\":", item.Mode);
  }
  if (folder && item.Names >= 0)
    out = PutNumber(out, DumpNamesKey, static_cast<uint64_t>(item.Names));
  if (folder && item.Cluster > 0)
    out = PutNumber(out, DumpFolderClusterKey, static_cast<uint64_t>(item.Cluster));
  *out++ = '}';
  return out;
}

void TDumpWriter::Name(std::string_view name) {
  char* const start = Room(EntryBound(name));
  Used += static_cast<size_t>(PutName(start, name) - start);
}

template <typename TInt>
void TDumpWriter::Number(std::string_view key, TInt value) {
  char* const start = Room(key.size() + 32);
  Used += static_cast<size_t>(PutNumber(start, key, value) - start);
}

void TDumpWriter::Fail(std::string reason) {
  if (WriteFailed) return;
  WriteFailed = true;
  Reason = std::move(reason);
  Used = 0;
}

void TDumpWriter::FlushIfFull() {
  if (Used >= BlockSize) Flush();
}

void TDumpWriter::Flush() {
  std::string reason;
  if (Used > 0 && !Sink.Write(std::string_view(Buffer.data(), Used), &reason)) {
    Fail(reason.empty() ? "the dump could not be written" : reason);
    return;
  }
  Used = 0;
}

}  // namespace volumar
