#include "dump/dump_writer.h"

#include <charconv>
#include <cstring>
#include <memory>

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
  // One entry past the block fits without growing: entries are flushed once the block is full.
  Buffer.reserve(BlockSize + 1024);
  Devs.reserve(64);
}

void TDumpWriter::Begin(std::string_view progname, std::string_view progver, int64_t timestamp,
                        int64_t clusterSize, std::span<const TMetaText> texts, bool mounts) {
  Buffer += Header;
  Name(progname);
  Buffer += ",\"progver\":";
  Name(progver);
  Buffer += ",\"timestamp\":";
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, timestamp).ptr;
  Buffer.append(digits, end);
  if (clusterSize > 0) Number(DumpClusterKey, static_cast<uint64_t>(clusterSize));
  if (mounts) {
    Buffer += ",\"";
    Buffer += DumpMountsKey;
    Buffer += "\":true";
  }
  for (const auto& [key, value] : texts) {
    Buffer += ',';
    Name(key);
    Buffer += ':';
    Name(value);
  }
  Buffer += '}';
  Begun = true;
}

void TDumpWriter::BeginFolder(const TDumpItem& folder) {
  if (WriteFailed) return;
  if (!Begun || (Devs.empty() && RootWritten)) {
    Fail("the scan described more than one tree");
    return;
  }
  Buffer += ",\n[";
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
  Buffer += ",\n";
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
  Buffer += ']';
}

bool TDumpWriter::Finish(std::string* reason) {
  if (!WriteFailed && (!RootWritten || !Devs.empty()))
    Fail("the scan ended before the tree was complete");
  if (!WriteFailed) {
    Buffer += "]\n";
    Flush();
  }
  if (WriteFailed && reason != nullptr) *reason = Reason;
  return !WriteFailed;
}

namespace {

// The writing of one entry, byte by byte into room its caller made: an entry is written for
// every file, and appending each piece to a string would cost more than the piece.
char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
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

// `,"key":value`, for the unsigned and signed fields alike.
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

// Appends what write puts in room of bound bytes (on the stack unless the name is very long),
// write giving the end of what it put.
template <typename TWrite>
void AppendWritten(std::string& buffer, size_t bound, TWrite write) {
  char onStack[2048];
  std::unique_ptr<char[]> onHeap;
  if (bound > sizeof onStack) onHeap = std::make_unique<char[]>(bound);
  char* const start = onHeap ? onHeap.get() : onStack;
  buffer.append(start, write(start));
}

}  // namespace

// Fields follow ncdu's own order; zero sizes and default flags are left out, as the format's
// defaults give them back.
void TDumpWriter::Entry(const TDumpItem& item, bool folder) {
  AppendWritten(Buffer, EntryBound(item.Name),
                [&](char* out) { return PutEntry(out, item, folder); });
}

char* TDumpWriter::PutEntry(char* out, const TDumpItem& item, bool folder) const {
  out = Put(out, "{\"name\":");
  out = PutName(out, item.Name);
  if (item.Asize != 0) out = PutNumber(out, "asize", item.Asize);
  if (item.Dsize != 0) out = PutNumber(out, "dsize", item.Dsize);
  if (item.DevKnown && (Devs.empty() || item.Dev != Devs.back()))
    out = PutNumber(out, "dev", item.Dev);
  if (!folder && item.Nlink > 1) {
    out = PutNumber(out, "ino", item.Ino);
    out = Put(out, ",\"hlnkc\":true");
    out = PutNumber(out, "nlink", item.Nlink);
  }
  if (NotRegular(item.Kind)) out = Put(out, ",\"notreg\":true");
  if (item.ReadError) out = Put(out, ",\"read_error\":true");
  // A reason the format has no word for is still an exclusion; "pattern" is the closest.
  std::string_view excluded = DumpExcludedText(item.Excluded);
  if (item.Excluded == TDumpExcluded::Other) excluded = "pattern";
  if (!excluded.empty()) {
    out = Put(out, ",\"excluded\":\"");
    out = Put(out, excluded);
    *out++ = '"';
  }
  if (item.Extended) {
    out = PutNumber(out, "uid", item.Uid);
    out = PutNumber(out, "gid", item.Gid);
  }
  if (item.Mode != 0) out = PutNumber(out, "mode", item.Mode);
  if (item.Extended) out = PutNumber(out, "mtime", item.Mtime);
  if (folder && item.Names >= 0)
    out = PutNumber(out, DumpNamesKey, static_cast<uint64_t>(item.Names));
  if (folder && item.Cluster > 0)
    out = PutNumber(out, DumpFolderClusterKey, static_cast<uint64_t>(item.Cluster));
  *out++ = '}';
  return out;
}

void TDumpWriter::Name(std::string_view name) {
  AppendWritten(Buffer, EntryBound(name), [&](char* out) { return PutName(out, name); });
}

template <typename TInt>
void TDumpWriter::Number(std::string_view key, TInt value) {
  Buffer += ",\"";
  Buffer += key;
  Buffer += "\":";
  char digits[24];
  Buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TDumpWriter::Fail(std::string reason) {
  if (WriteFailed) return;
  WriteFailed = true;
  Reason = std::move(reason);
  Buffer.clear();
}

void TDumpWriter::FlushIfFull() {
  if (Buffer.size() >= BlockSize) Flush();
}

void TDumpWriter::Flush() {
  std::string reason;
  if (!Buffer.empty() && !Sink.Write(Buffer, &reason)) {
    Fail(reason.empty() ? "the dump could not be written" : reason);
    return;
  }
  Buffer.clear();
}

}  // namespace volumar
