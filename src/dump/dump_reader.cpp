#include "dump/dump_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace volumar {

size_t TFileDumpSource::Read(char* buf, size_t n, std::string* reason) {
  const size_t k = std::fread(buf, 1, n, File);
  if (k == 0 && std::ferror(File) != 0) *reason = std::strerror(errno);
  Count += static_cast<int64_t>(k);
  return k;
}

namespace {

constexpr size_t InputBlock = 1 << 16;

// A fault in the dump, thrown inside the parser and turned into the message at its edge.
struct TDumpFault {
  uint64_t Offset;
  std::string What;
  bool ReadFailure = false;
};

struct TNumber {
  uint64_t Offset = 0;
  uint64_t Value = 0;
  bool Negative = false;
  bool Whole = true;  // no fraction and no exponent
  bool Overflow = false;
};

// One info object as the dump gives it, before it becomes a folder or an item.
struct TInfo {
  uint64_t Offset = 0;     // of its '{'
  uint64_t NameAt = 0;     // of its name's opening quote
  uint64_t NulAt = 0;      // of the first \u0000 in its name, when HasNul
  uint64_t NameStart = 0;  // in the arena
  uint64_t Asize = 0, Dsize = 0, Dev = 0, Ino = 0, Nlink = 0, Mode = 0, Names = 0, Cluster = 0;
  uint32_t Uid = 0, Gid = 0;  // with keepExtended
  int64_t Mtime = 0;
  bool HasOwnerOrTime = false;  // uid, gid or mtime given (with keepExtended)
  bool HasName = false, HasNul = false, HasDev = false, HasNlink = false, HasMode = false;
  bool HasNames = false;
  bool HardLink = false, ReadError = false, NotRegular = false;
  TDumpExcluded Excluded = TDumpExcluded::None;
};

std::string Quoted(int c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char Hex[] = "0123456789abcdef";
  return std::string("byte 0x") + Hex[(c >> 4) & 15] + Hex[c & 15];
}

}  // namespace

class TDumpParser {
 public:
  TDumpParser(TDumpSource& source, TDumpTree& tree, const TDumpFold* fold, bool keepExtended)
      : Source(source),
        Tree(tree),
        Fold(fold),
        KeepExtended(keepExtended),
        Buf(new char[InputBlock]) {}

  void Parse() {
    // This program's writer holds a dump's first byte back, a NUL in its place, while it writes
    // over an old one: a dump that starts so was never finished.
    if (Peek() == 0) Fault("a dump whose writing never finished (its first byte is still 0x00)");
    Expect('[', "'[' (the start of the dump)");
    ParseVersion();
    Expect(',', "','");
    ParseMeta();
    if (Fold != nullptr) {
      Rules.Cluster = Fold->ClusterGiven > 0   ? Fold->ClusterGiven
                      : Meta.ClusterSize > 0 ? Meta.ClusterSize
                                             : Fold->DefaultCluster;
      Rules.DirMode = Fold->DirMode;
    }
    Expect(',', "','");
    ParseTree();
    Expect(']', "']' (the end of the dump)");
    if (SkipSpace() >= 0) Fault("unexpected data after the end of the dump");
    // The run of items grew by doubling; what stays is the tree, so give the slack back.
    Tree.Entries.shrink_to_fit();
    Tree.ItemExtended.shrink_to_fit();
  }

 private:
  // ---- Input ----

  int Peek() {
    if (Pos == Len && !Fill()) return -1;
    return static_cast<unsigned char>(Buf[Pos]);
  }
  uint64_t Offset() const { return Base + Pos; }

  bool Fill() {
    if (AtEnd) return false;
    Base += Len;
    Pos = Len = 0;
    std::string reason;
    size_t n = Source.Read(Buf.get(), InputBlock, &reason);
    if (n == 0) {
      if (!reason.empty()) throw TDumpFault{Base, reason, true};
      AtEnd = true;
      return false;
    }
    Len = n;
    return true;
  }

  int SkipSpace() {
    for (;;) {
      int c = Peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      ++Pos;
    }
  }

  [[noreturn]] void Fault(std::string what) { FaultAt(Offset(), std::move(what)); }
  [[noreturn]] void FaultAt(uint64_t offset, std::string what) {
    throw TDumpFault{offset, std::move(what)};
  }
  // The fault of finding something other than expected at the current place.
  [[noreturn]] void Unexpected(std::string_view expected) {
    std::string what = Peek() < 0 ? "the dump ends early; expected " : "expected ";
    what += expected;
    if (Peek() >= 0) what += ", found " + Quoted(Peek());
    Fault(std::move(what));
  }

  void Expect(char c, std::string_view expected) {
    if (SkipSpace() != static_cast<unsigned char>(c)) Unexpected(expected);
    ++Pos;
  }

  // ---- JSON values ----

  // A string at the current place ('"'); its bytes are appended to out unless out is null.
  // nulAt receives the offset of the first \u0000, if any.
  void ParseString(std::string* out, uint64_t* nulAt) {
    ++Pos;
    for (;;) {
      if (Pos == Len && !Fill()) Fault("the dump ends inside a string");
      const char* start = Buf.get() + Pos;
      const char* end = Buf.get() + Len;
      const char* p = start;
      while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
      if (out != nullptr) out->append(start, p);
      Pos += p - start;
      if (p == end) continue;
      if (*p == '"') {
        ++Pos;
        return;
      }
      if (*p != '\\') Fault("a control byte in a string must be written as an escape");
      ParseEscape(out, nulAt);
    }
  }

  void ParseEscape(std::string* out, uint64_t* nulAt) {
    uint64_t at = Offset();
    ++Pos;
    int c = Peek();
    char plain = 0;
    switch (c) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      case -1:
        Fault("the dump ends inside a string");
      default:
        FaultAt(at, "the escape \\" + std::string(1, static_cast<char>(c)) + " is not valid");
    }
    ++Pos;
    if (plain != 0) {
      if (out != nullptr) out->push_back(plain);
      return;
    }
    uint32_t code = Hex4(at);
    if (code >= 0xDC00 && code <= 0xDFFF) FaultAt(at, "a lone surrogate in a \\u escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (Peek() != '\\') FaultAt(at, "a lone surrogate in a \\u escape");
      ++Pos;
      if (Peek() != 'u') FaultAt(at, "a lone surrogate in a \\u escape");
      ++Pos;
      uint32_t low = Hex4(at);
      if (low < 0xDC00 || low > 0xDFFF) FaultAt(at, "a lone surrogate in a \\u escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code == 0 && nulAt != nullptr && *nulAt == UINT64_MAX) *nulAt = at;
    if (out != nullptr) AppendUtf8(*out, code);
  }

  uint32_t Hex4(uint64_t escapeAt) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      int c = Peek();
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (c < 0) Fault("the dump ends inside a string");
      if (digit < 0) FaultAt(escapeAt, "a \\u escape needs four hexadecimal digits");
      code = code * 16 + static_cast<uint32_t>(digit);
      ++Pos;
    }
    return code;
  }

  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // A number by JSON's grammar; its value when it is a whole number of 0 or more.
  TNumber ParseNumber() {
    TNumber n;
    n.Offset = Offset();
    if (Peek() == '-') {
      n.Negative = true;
      ++Pos;
    }
    int c = Peek();
    if (c < '0' || c > '9') Unexpected("a digit");
    if (c == '0') {
      ++Pos;
    } else {
      while ((c = Peek()) >= '0' && c <= '9') {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (n.Value > (UINT64_MAX - digit) / 10) n.Overflow = true;
        n.Value = n.Value * 10 + digit;
        ++Pos;
      }
    }
    if (Peek() == '.') {
      n.Whole = false;
      ++Pos;
      Digits();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      n.Whole = false;
      ++Pos;
      if (Peek() == '+' || Peek() == '-') ++Pos;
      Digits();
    }
    return n;
  }

  void Digits() {
    int c = Peek();
    if (c < '0' || c > '9') Unexpected("a digit");
    while ((c = Peek()) >= '0' && c <= '9') ++Pos;
  }

  void ParseLiteral(std::string_view word) {
    uint64_t at = Offset();
    for (char w : word) {
      if (Peek() != static_cast<unsigned char>(w)) {
        if (Peek() < 0) Fault("the dump ends inside a value");
        FaultAt(at, "expected a value");
      }
      ++Pos;
    }
  }

  // Skips one value of any kind, nested to any depth, without recursion.
  void SkipValue() {
    std::vector<char>& open = SkipStack;
    open.clear();
    for (;;) {
      if (!SkipOneToken(open)) continue;  // a container opened: its first value comes next
      for (;;) {
        if (open.empty()) return;
        char close = open.back() == '{' ? '}' : ']';
        int c = SkipSpace();
        if (c == close) {
          ++Pos;
          open.pop_back();
          continue;
        }
        if (c != ',') Unexpected(open.back() == '{' ? "',' or '}'" : "',' or ']'");
        ++Pos;
        if (open.back() == '{') ParseKey();
        break;
      }
    }
  }

  // Starts a value: a scalar is read whole; a container is opened, or read whole when empty.
  // True when the value is complete.
  bool SkipOneToken(std::vector<char>& open) {
    int c = SkipSpace();
    switch (c) {
      case '{':
        ++Pos;
        if (SkipSpace() == '}') {
          ++Pos;
          return true;
        }
        open.push_back('{');
        ParseKey();
        return false;
      case '[':
        ++Pos;
        if (SkipSpace() == ']') {
          ++Pos;
          return true;
        }
        open.push_back('[');
        return false;
      case '"':
        ParseString(nullptr, nullptr);
        return true;
      case 't':
        ParseLiteral("true");
        return true;
      case 'f':
        ParseLiteral("false");
        return true;
      case 'n':
        ParseLiteral("null");
        return true;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ParseNumber();
          return true;
        }
        Unexpected("a value");
    }
  }

  // A key and its ':'; the key's bytes land in Key.
  void ParseKey() {
    if (SkipSpace() != '"') Unexpected("a key in quotes");
    Key.clear();
    ParseString(&Key, nullptr);
    Expect(':', "':'");
  }

  uint64_t ParseWhole() {
    if (int c = SkipSpace(); c != '-' && (c < '0' || c > '9')) Unexpected("a number");
    TNumber n = ParseNumber();
    if (n.Negative || !n.Whole) FaultAt(n.Offset, "expected a whole number of 0 or more");
    if (n.Overflow) FaultAt(n.Offset, "a number above 18446744073709551615");
    return n.Value;
  }

  bool ParseBool() {
    int c = SkipSpace();
    if (c == 't') {
      ParseLiteral("true");
      return true;
    }
    if (c == 'f') {
      ParseLiteral("false");
      return false;
    }
    Unexpected("true or false");
  }

  // ---- The dump ----

  void ParseVersion() {
    SkipSpace();
    uint64_t at = Offset();
    uint64_t major = ParseWhole();
    Expect(',', "','");
    SkipSpace();
    uint64_t minorAt = Offset();
    uint64_t minor = ParseWhole();
    if (major != 1)
      FaultAt(at, "format version " + std::to_string(major) + " is not supported (1 is)");
    if (minor > 2)
      FaultAt(minorAt,
              "format version 1." + std::to_string(minor) + " is not supported (1.0 to 1.2 are)");
    Meta.Major = 1;
    Meta.Minor = static_cast<int>(minor);
  }

  // The metadata is free-form: the three keys are taken when they have the expected kind of
  // value, and everything else is skipped.
  void ParseMeta() {
    if (SkipSpace() != '{') Unexpected("'{' (the metadata)");
    ++Pos;
    if (SkipSpace() == '}') {
      ++Pos;
      return;
    }
    for (;;) {
      ParseKey();
      int c = SkipSpace();
      if ((Key == "progname" || Key == "progver" || Key == "host") && c == '"') {
        std::string& field = Key == "progname"  ? Meta.Progname
                             : Key == "progver" ? Meta.Progver
                                                : Meta.Host;
        field.clear();
        ParseString(&field, nullptr);
      } else if (Key == "shard" && c == '"') {
        std::string text;
        ParseString(&text, nullptr);
        ParseShardText(text, Meta.Shard, Meta.ShardCount);
      } else if (Key == "timestamp" && (c == '-' || (c >= '0' && c <= '9'))) {
        TNumber n = ParseNumber();
        if (n.Whole && !n.Overflow && n.Value <= uint64_t{INT64_MAX})
          Meta.Timestamp =
              n.Negative ? -static_cast<int64_t>(n.Value) : static_cast<int64_t>(n.Value);
      } else if (Key == DumpClusterKey && c >= '0' && c <= '9') {
        Meta.ClusterSize = ParseClusterSize();
      } else if (Key == DumpMountsKey && (c == 't' || c == 'f')) {
        Meta.Mounts = ParseBool();
      } else {
        SkipValue();
      }
      if (!NextMember()) return;
    }
  }

  // A cluster size from 1 to 2^31 - 1; 0 (not said) for any other number.
  int64_t ParseClusterSize() {
    TNumber n = ParseNumber();
    return n.Whole && !n.Overflow && !n.Negative && n.Value >= 1 && n.Value <= uint64_t{INT32_MAX}
               ? static_cast<int64_t>(n.Value)
               : 0;
  }

  // After a member of an object: true at ',', false at the closing '}'.
  bool NextMember() {
    int c = SkipSpace();
    if (c != ',' && c != '}') Unexpected("',' or '}'");
    ++Pos;
    return c == ',';
  }

  void ParseInfo(TInfo& info) {
    info = TInfo{};
    info.Offset = Offset();
    info.NameStart = Arena.size();
    ++Pos;  // '{'
    if (SkipSpace() == '}') FaultAt(info.Offset, "an entry without a name");
    do {
      ParseKey();
      ParseMember(info);
    } while (NextMember());
    if (!info.HasName) FaultAt(info.Offset, "an entry without a name");
  }

  void ParseMember(TInfo& info) {
    if (Key == "name") {
      if (SkipSpace() != '"') Unexpected("a name in quotes");
      Arena.resize(info.NameStart);  // a repeated key: the last one counts
      info.HasName = true;
      info.NameAt = Offset();
      uint64_t nulAt = UINT64_MAX;
      ParseString(&Arena, &nulAt);
      info.HasNul = nulAt != UINT64_MAX;
      info.NulAt = nulAt;
    } else if (Key == "asize") {
      info.Asize = ParseWhole();
    } else if (Key == "dsize") {
      info.Dsize = ParseWhole();
    } else if (Key == "dev") {
      info.Dev = ParseWhole();
      info.HasDev = true;
    } else if (Key == "ino") {
      info.Ino = ParseWhole();
    } else if (Key == "nlink") {
      info.Nlink = ParseWhole();
      info.HasNlink = true;
    } else if (Key == "mode") {
      info.Mode = ParseWhole();
      info.HasMode = true;
    } else if (Key == "hlnkc") {
      info.HardLink = ParseBool();
    } else if (Key == "read_error") {
      info.ReadError = ParseBool();
    } else if (Key == "notreg") {
      info.NotRegular = ParseBool();
    } else if (Key == "excluded") {
      ParseExcluded(info);
    } else if (Key == DumpNamesKey) {
      info.Names = ParseWhole();
      info.HasNames = true;
    } else if (Key == DumpFolderClusterKey) {
      info.Cluster = ParseWhole();
    } else if (KeepExtended && (Key == "uid" || Key == "gid")) {
      // Kept where they are owners a system could give; any other value is passed over, as
      // an import that writes no dump passes over the key.
      const uint64_t id = ParseOptionalNumber(false, UINT32_MAX);
      (Key == "uid" ? info.Uid : info.Gid) = static_cast<uint32_t>(id);
      info.HasOwnerOrTime = true;
    } else if (KeepExtended && Key == "mtime") {
      info.Mtime = static_cast<int64_t>(ParseOptionalNumber(true, INT64_MAX));
      info.HasOwnerOrTime = true;
    } else {
      SkipValue();
    }
  }

  // A whole number up to most (negative where signed, as two's complement); 0 for a value of
  // any other form, which is passed over.
  uint64_t ParseOptionalNumber(bool isSigned, uint64_t most) {
    const int c = SkipSpace();
    if (c != '-' && (c < '0' || c > '9')) {
      SkipValue();
      return 0;
    }
    const TNumber n = ParseNumber();
    if (!n.Whole || n.Overflow || n.Value > most || (n.Negative && !isSigned)) return 0;
    return n.Negative ? 0 - n.Value : n.Value;
  }

  // A mode alone is a kind (this program's Windows dumps give a link's or a device's so): the
  // extended fields are a mode with an owner or a time, as ncdu -e writes them.
  static TDumpExtended ExtendedOf(const TInfo& info) {
    TDumpExtended x;
    if (!info.HasMode || !info.HasOwnerOrTime || info.Mode == 0 || info.Mode > UINT32_MAX)
      return x;
    x.Mode = static_cast<uint32_t>(info.Mode);
    x.Uid = info.Uid;
    x.Gid = info.Gid;
    x.Mtime = info.Mtime;
    return x;
  }

  // A string naming the reason; true and false are taken too, as a reason not given.
  void ParseExcluded(TInfo& info) {
    int c = SkipSpace();
    if (c == 't' || c == 'f') {
      info.Excluded = ParseBool() ? TDumpExcluded::Other : TDumpExcluded::None;
      return;
    }
    if (c != '"') Unexpected("a string");
    Key.clear();
    ParseString(&Key, nullptr);
    info.Excluded = DumpExcludedFromText(Key);
  }

  void CheckName(const TInfo& info, bool root) {
    std::string_view name(Arena.data() + info.NameStart, Arena.size() - info.NameStart);
    if (info.HasNul) FaultAt(info.NulAt, "a name holding a NUL character");
    if (name.empty()) FaultAt(info.NameAt, "an empty name");
    if (root) return;
    if (name == "." || name == "..") FaultAt(info.NameAt, "the name \"" + std::string(name) + "\"");
    if (name.find('/') != std::string_view::npos) FaultAt(info.NameAt, "a name holding '/'");
  }

  TDumpEntry MakeEntry(const TInfo& info, bool folder) {
    TDumpEntry e;
    e.Asize = info.Asize;
    e.Dsize = info.Dsize;
    e.Dev = info.HasDev ? info.Dev : Open.empty() ? 0 : Tree.Folders[Open.back().Folder].Self.Dev;
    e.Ino = info.Ino;
    e.NameOffset = info.NameStart;
    uint64_t length = Arena.size() - info.NameStart;
    if (length > UINT32_MAX) FaultAt(info.NameAt, "a name of more than 4 GiB");
    e.NameLength = static_cast<uint32_t>(length);
    uint64_t nlink = info.HasNlink ? info.Nlink : info.HardLink ? 2 : 1;
    e.Nlink = static_cast<uint32_t>(std::min<uint64_t>(nlink, UINT32_MAX));
    e.Kind = EntryKind(info, folder);
    e.Excluded = info.Excluded;
    e.Flags = (info.ReadError ? TDumpEntry::FlagReadError : 0) |
              (info.NotRegular ? TDumpEntry::FlagNotRegular : 0) |
              (info.HardLink ? TDumpEntry::FlagHardLink : 0);
    return e;
  }

  static TDumpKind EntryKind(const TInfo& info, bool folder) {
    if (folder) return TDumpKind::Directory;
    if (info.HasMode && (info.Mode & DumpModeTypeMask) != 0)
      return DumpKindFromMode(static_cast<uint32_t>(info.Mode));
    // An entry left out is passed over for that alone; it is not regular only where it says so.
    return info.NotRegular ? TDumpKind::Other : TDumpKind::Regular;
  }

  // The directory arrays, nested to any depth: the stack of open folders is the only state.
  void ParseTree() {
    if (SkipSpace() != '[') Unexpected("'[' (the root folder)");
    ++Pos;
    OpenFolder();
    while (!Open.empty()) {
      int c = SkipSpace();
      if (c == ']') {
        ++Pos;
        CloseFolder();
        continue;
      }
      if (c != ',') Unexpected("',' or ']'");
      ++Pos;
      c = SkipSpace();
      if (c == '[') {
        ++Pos;
        OpenFolder();
      } else if (c == '{') {
        ParseInfo(Info);
        CheckName(Info, false);
        if (Fold != nullptr && Foldable(Info)) {
          FoldFile(Info);
        } else {
          Scratch.push_back(MakeEntry(Info, false));
          if (KeepExtended) ScratchExtended.push_back(ExtendedOf(Info));
        }
      } else {
        Unexpected("'[' (a folder) or '{' (an entry)");
      }
    }
  }

  // A regular file of one name with no mark: all a walk does with it is count it.
  static bool Foldable(const TInfo& info) {
    if (info.HardLink || info.ReadError || info.NotRegular || info.Excluded != TDumpExcluded::None)
      return false;
    if (info.HasNlink && info.Nlink > 1) return false;
    return !info.HasMode || (info.Mode & DumpModeTypeMask) == 0 ||
           DumpKindFromMode(static_cast<uint32_t>(info.Mode)) == TDumpKind::Regular;
  }

  void FoldFile(const TInfo& info) {
    platform::TListEntry e;
    e.Size = info.Asize;
    e.Allocated = info.Dsize;
    int64_t local = 0;
    int64_t waste = 0;
    AddFileBytes(e, Rules, Open.back().Cluster, local, waste);
    TDumpTree::TFolded& f = Tree.Folders[Open.back().Folder].Folded;
    ++f.Files;
    SatAddTo(f.Local, local);
    SatAddTo(f.Waste, waste);
    Arena.resize(info.NameStart);
  }

  // After a folder's '[': its own entry, which opens it.
  void OpenFolder() {
    if (SkipSpace() != '{') Unexpected("'{' (the folder's own entry)");
    ParseInfo(Info);
    CheckName(Info, Open.empty());
    if (Tree.Folders.size() >= DumpNoFolder) FaultAt(Info.Offset, "more than 4294967294 folders");
    uint32_t index = static_cast<uint32_t>(Tree.Folders.size());
    TDumpTree::TFolder folder;
    folder.Self = MakeEntry(Info, true);
    folder.Self.Folder = index;
    if (Info.HasNames) folder.Names = static_cast<int64_t>(std::min<uint64_t>(Info.Names, INT64_MAX));
    if (Info.Cluster >= 1 && Info.Cluster <= uint64_t{INT32_MAX})
      folder.Cluster = static_cast<int64_t>(Info.Cluster);
    // The cluster size its files fold with: -cl= for all, else the folder's own where the dump
    // records one, else its parent's.
    int64_t cluster = Open.empty() ? Rules.Cluster : Open.back().Cluster;
    if (Fold != nullptr && Fold->ClusterGiven <= 0 && folder.Cluster > 0) cluster = folder.Cluster;
    if (!Open.empty()) {
      folder.Parent = Open.back().Folder;
      Scratch.push_back(folder.Self);
      if (KeepExtended) ScratchExtended.push_back(ExtendedOf(Info));
    }
    Tree.Folders.push_back(folder);
    if (KeepExtended) Tree.OwnExtended.push_back(ExtendedOf(Info));
    Open.push_back({index, Scratch.size(), cluster});
  }

  // A closed folder's items are the top run of the scratch stack (its subfolders have moved
  // theirs out already); they move to the tree as one run.
  void CloseFolder() {
    TOpenFolder top = Open.back();
    Open.pop_back();
    TDumpTree::TFolder& folder = Tree.Folders[top.Folder];
    folder.FirstItem = Tree.Entries.size();
    folder.ItemCount = Scratch.size() - top.ScratchStart;
    Tree.Entries.insert(Tree.Entries.end(),
                        Scratch.begin() + static_cast<ptrdiff_t>(top.ScratchStart), Scratch.end());
    Scratch.resize(top.ScratchStart);
    if (KeepExtended) {
      const auto from = ScratchExtended.begin() + static_cast<ptrdiff_t>(top.ScratchStart);
      Tree.ItemExtended.insert(Tree.ItemExtended.end(), from, ScratchExtended.end());
      ScratchExtended.resize(top.ScratchStart);
    }
  }

  struct TOpenFolder {
    uint32_t Folder;
    size_t ScratchStart;
    int64_t Cluster;  // with Fold: what its files are counted in
  };

  TDumpSource& Source;
  TDumpTree& Tree;
  const TDumpFold* Fold;
  const bool KeepExtended;
  TReadRules Rules;  // with Fold: the walk's
  std::string& Arena = Tree.Arena;
  TDumpMeta& Meta = Tree.Meta_;
  std::unique_ptr<char[]> Buf;
  size_t Pos = 0;
  size_t Len = 0;
  uint64_t Base = 0;  // the offset of Buf[0] in the dump
  bool AtEnd = false;
  std::string Key;
  TInfo Info;
  std::vector<char> SkipStack;
  std::vector<TOpenFolder> Open;
  std::vector<TDumpEntry> Scratch;
  std::vector<TDumpExtended> ScratchExtended;  // beside Scratch, with KeepExtended
};

bool ReadDump(TDumpSource& source, TDumpTree& tree, std::string* message,
              const TDumpFold* fold, bool keepExtended) {
  TDumpTree built;
  try {
    TDumpParser(source, built, fold, keepExtended).Parse();
  } catch (const TDumpFault& fault) {
    if (message != nullptr) {
      *message =
          (fault.ReadFailure ? "Dump could not be read at byte " : "Dump is not valid at byte ") +
          std::to_string(fault.Offset) + ": " + fault.What;
    }
    return false;
  }
  tree = std::move(built);
  return true;
}

}  // namespace volumar
