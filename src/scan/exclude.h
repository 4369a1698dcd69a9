// What a run leaves out of its figures: entries named by shell-glob patterns (-exclude,
// -exclude-from) and folders marked as caches (-exclude-caches). An entry left out is neither
// entered nor counted, as if it were not there; its name still takes its place among its folder's
// directory entries, which are on the disk whatever is measured.
//
// A pattern without a '/' matches an entry's name at any depth; one with a '/' matches its path
// below the root, component by component ("src/*.o" is a file of the root's folder src; a
// leading '/' only anchors: "/build" is the root's own build). A pattern ending in '/' matches
// folders only. Names are compared as they are on POSIX and without regard to the case of ASCII
// letters on Windows, as each system compares names.
//
// Compiled once, before the scan; matching allocates nothing and is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/platform_text.h"

namespace volumar {

// Windows tells names apart without regard to case; POSIX byte for byte.
inline constexpr bool NamesIgnoreCase = platform::NativePathStyle == platform::TPathStyle::psWindows;

// One shell-glob pattern for one name: '*' any run of characters, '?' one character (of UTF-8
// text, one code point), "[...]" one character of a set ("[!...]" or "[^...]" one not in it;
// ranges such as a-z; the POSIX classes [:alpha:] [:digit:] [:alnum:] [:upper:] [:lower:]
// [:space:] [:punct:] [:xdigit:]), '\' takes the next character as it is. '*' also matches a
// leading dot.
class TGlob {
 public:
  // Compiles text; false, with what is wrong in *problem, when it is not a pattern: an
  // unclosed '[', a '\' with nothing after it.
  bool Compile(std::string_view text, bool ignoreCase, std::string* problem);
  bool Matches(std::string_view name) const;

 private:
  enum class TShape : uint8_t { Literal, Prefix, Suffix, Infix, General };
  enum class TKind : uint8_t { Literal, Any, Star, Class };
  struct TToken {
    TKind Kind;
    bool Negated = false;
    uint32_t Start = 0;  // Literal: in literals_; Class: in ranges_
    uint32_t Length = 0;
  };
  struct TRange {
    char32_t Low;
    char32_t High;
    uint8_t Named = 0;  // a POSIX class (Low and High unused), 0 for a range
  };

  bool Parse(std::string_view text, std::string* problem);
  size_t ParseClass(std::string_view text, size_t at, std::string* problem);
  void ChooseShape();
  bool MatchTokens(std::string_view name) const;
  bool StepMatches(const TToken& token, std::string_view name, size_t at, size_t& next) const;
  bool ClassHas(const TToken& token, char32_t c) const;
  std::string_view LiteralOf(const TToken& token) const;

  TShape shape_ = TShape::General;
  bool ignoreCase_ = false;
  std::string literals_;  // every literal run, unescaped (folded when ignoring case)
  std::vector<TToken> tokens_;
  std::vector<TRange> ranges_;
  TToken fast_{TKind::Literal};  // the one literal of the fast shapes
};

// A folder's place below the root as the path patterns see it: which of them may match its
// entries. Made by TExcludes::Enter for each folder; reused from folder to folder, so that it
// allocates only while it grows.
struct TExcludeScope {
  bool Top = false;  // the root's own listing, which a shard of the scan splits
  std::vector<uint32_t> Live;  // path patterns whose last component its entries are matched to
  std::vector<std::string_view> Parts;  // scratch: the folder's path, split
};

class TExcludes {
 public:
  // Adds one pattern; false, with "Invalid exclude pattern ..." in *problem, when it cannot be
  // read or matches nothing.
  bool Add(std::string_view pattern, std::string* problem);
  bool Empty() const { return names_.empty() && paths_.empty(); }
  // The deepest folder below the root (the root 0) whose entries a path pattern may match;
  // -1 without path patterns. Deeper folders need no TExcludeScope of their own.
  int32_t PathDepth() const { return pathDepth_; }

  // Makes scope the one of the folder at relativePath below the root (empty for the root
  // itself), its components split by separator.
  void Enter(std::string_view relativePath, char separator, TExcludeScope& scope) const;
  // A scope with no path pattern live: what every folder deeper than PathDepth has.
  static void EnterDeep(TExcludeScope& scope) { scope.Live.clear(); }
  // Whether the entry name of the folder of scope is left out.
  bool Excludes(const TExcludeScope& scope, std::string_view name, bool folder) const;

 private:
  struct TNamePattern {
    TGlob Glob;
    bool FoldersOnly = false;
  };
  struct TPathPattern {
    std::vector<TGlob> Parts;
    bool FoldersOnly = false;
  };

  std::vector<TNamePattern> names_;
  std::vector<TPathPattern> paths_;
  int32_t pathDepth_ = -1;
};

// Compiles the patterns of a run: true with every one in excludes, or false with the first
// problem.
bool CompileExcludes(const std::vector<std::string>& patterns, TExcludes& excludes,
                     std::string* problem);

// A folder holding a file of this name that begins with the signature is a cache (the Cache
// Directory Tagging convention that tar, ncdu and backup tools keep): -exclude-caches leaves it
// out whole.
inline constexpr std::string_view CacheTagName = "CACHEDIR.TAG";
inline constexpr std::string_view CacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// Whether a file's first bytes (at least the signature's length when the file has them) make
// its folder a cache.
inline bool IsCacheTag(std::string_view firstBytes) {
  return firstBytes.starts_with(CacheTagSignature);
}

// Whether the open folder holds a cache tag (the file system's, from any thread).
bool IsCacheFolder(const platform::TFolderHandle& folder);

}  // namespace volumar
