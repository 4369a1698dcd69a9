/*
 * Compiles shell-glob exclude patterns and matches entry names against them. TGlob turns one
 * pattern component into tokens: literal runs share one string, and bracket classes become ranges.
 * When the tokens form a plain name, prefix, suffix or infix, TGlob uses a fast test; otherwise it
 * uses a backtracking walk. TExcludes splits each pattern at '/' into globs. A lone unanchored
 * component becomes a name pattern, tried in every folder; the rest become path patterns. Enter
 * finds which path patterns' leading components match a folder's path, and Excludes tests names
 * against the name patterns and the live path patterns' last components.
 */
#include "scan/exclude.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "platform/utf8.h"

namespace volumar {

namespace {

// A byte that is not part of UTF-8 is a character of its own, unlike any code point.
constexpr char32_t StrayByteBase = 0x110000;

// The character at text[at]: its code point and its length in bytes.
size_t DecodeAt(std::string_view text, size_t at, char32_t& c) {
  const size_t length = platform::DecodeUtf8(text, at, c);
  if (length != 0) return length;
  // Invalid UTF-8 maps above the Unicode range, at StrayByteBase plus the byte, so a stray byte
  // equals no real character yet still advances by one byte.
  c = StrayByteBase + static_cast<unsigned char>(text[at]);
  return 1;
}

size_t CharLengthAt(std::string_view text, size_t at) {
  char32_t c = 0;
  return DecodeAt(text, at, c);
}

// Only ASCII A to Z fold; other letters keep their case.
constexpr char FoldByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char32_t FoldChar(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// text equals literal, which is folded already when case is ignored.
bool SameText(std::string_view text, std::string_view literal, bool ignoreCase) {
  if (text.size() != literal.size()) return false;
  if (!ignoreCase) return text == literal;
  for (size_t i = 0; i < text.size(); ++i)
    if (FoldByte(text[i]) != literal[i]) return false;
  return true;
}

bool HasText(std::string_view text, std::string_view literal, bool ignoreCase) {
  if (!ignoreCase) return text.find(literal) != std::string_view::npos;
  if (literal.size() > text.size()) return false;
  // Tries each start in turn: "dat" in "update" fails at 0 to 2 and matches at 3.
  for (size_t at = 0; at + literal.size() <= text.size(); ++at)
    if (SameText(text.substr(at, literal.size()), literal, true)) return true;
  return false;
}

// The POSIX classes a bracket may name, numbered from 1.
constexpr std::string_view ClassNames[] = {"alpha", "digit", "alnum", "upper",
                                           "lower", "space", "punct", "xdigit"};

bool InNamedClass(uint8_t named, char32_t c) {
  // A non-ASCII character belongs to no named class.
  if (c >= 128) return false;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  switch (named) {
    case 1:
      return upper || lower;
    case 2:
      return digit;
    case 3:
      return upper || lower || digit;
    case 4:
      return upper;
    case 5:
      return lower;
    case 6:
      // Space, and the controls from tab to carriage return.
      return c == ' ' || (c >= '\t' && c <= '\r');
    case 7:
      // Printable ASCII, other than the space, that is neither a letter nor a digit.
      return c > ' ' && c < 127 && !(upper || lower || digit);
    case 8:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
      return false;
  }
}

std::string Invalid(std::string_view pattern, std::string_view what) {
  return "Invalid exclude pattern \"" + std::string(pattern) + "\": " + std::string(what);
}

}  // namespace

// All state is reset, so a TGlob can be compiled again. ignoreCase_ is set before Parse because
// addLiteral folds as it stores.
bool TGlob::Compile(std::string_view text, bool ignoreCase, std::string* problem) {
  ignoreCase_ = ignoreCase;
  literals_.clear();
  tokens_.clear();
  ranges_.clear();
  if (!Parse(text, problem)) return false;
  ChooseShape();
  return true;
}

bool TGlob::Parse(std::string_view text, std::string* problem) {
  // Adjacent literal pieces extend one token. Its Start was fixed when it began, and literals_
  // only grows at its end, so the run stays contiguous.
  const auto addLiteral = [&](std::string_view piece) {
    if (tokens_.empty() || tokens_.back().Kind != TKind::Literal)
      tokens_.push_back({TKind::Literal, false, static_cast<uint32_t>(literals_.size()), 0});
    for (char c : piece) literals_.push_back(ignoreCase_ ? FoldByte(c) : c);
    tokens_.back().Length += static_cast<uint32_t>(piece.size());
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      // Repeated '*' collapse into one Star, so "a**b" behaves as "a*b".
      if (tokens_.empty() || tokens_.back().Kind != TKind::Star) tokens_.push_back({TKind::Star});
      ++i;
    } else if (c == '?') {
      tokens_.push_back({TKind::Any});
      ++i;
    } else if (c == '[') {
      // A successful ParseClass returns at least at + 2, so 0 can only mean failure.
      i = ParseClass(text, i, problem);
      if (i == 0) return false;
    } else {
      // A '\' is dropped and the next character is taken literally, so "\*" matches a star only; a
      // '\' at the end fails.
      if (c == '\\' && ++i == text.size()) {
        if (problem != nullptr) *problem = "it ends in a \\ that escapes nothing";
        return false;
      }
      // A whole UTF-8 character is copied, so a multi-byte character is never split.
      const size_t length = CharLengthAt(text, i);
      addLiteral(text.substr(i, length));
      i += length;
    }
  }
  return true;
}

// Reads the bracket at text[at]; gives the index after it, or 0 with the problem.
size_t TGlob::ParseClass(std::string_view text, size_t at, std::string* problem) {
  // Start is the first range this class will add; Length is set once the ']' is found.
  TToken token{TKind::Class, false, static_cast<uint32_t>(ranges_.size()), 0};
  size_t i = at + 1;
  if (i < text.size() && (text[i] == '!' || text[i] == '^')) {
    token.Negated = true;
    ++i;
  }
  const auto unclosed = [&] {
    if (problem != nullptr) *problem = "a [ is not closed by a ]";
    return size_t{0};
  };
  // One member character, '\' taking the next as it is.
  const auto member = [&](char32_t& c) {
    // Returns false when a '\' ends the text, which the caller reports as an unclosed bracket.
    if (text[i] == '\\' && ++i == text.size()) return false;
    i += DecodeAt(text, i, c);
    return true;
  };
  for (bool first = true;; first = false) {
    if (i >= text.size()) return unclosed();
    // A ']' right after '[' (or after '!' or '^') is a member, so "[]a]" holds ']' and 'a'.
    if (text[i] == ']' && !first) break;
    // A "[:name:]" adds one Named range. An unknown name is an error, not a set of letters.
    if (text.substr(i).starts_with("[:")) {
      const size_t end = text.find(":]", i + 2);
      if (end == std::string_view::npos) return unclosed();
      const std::string_view name = text.substr(i + 2, end - i - 2);
      uint8_t named = 0;
      for (size_t k = 0; k < std::size(ClassNames); ++k)
        if (name == ClassNames[k]) named = static_cast<uint8_t>(k + 1);
      if (named == 0) {
        if (problem != nullptr) *problem = "[:" + std::string(name) + ":] is not a class";
        return 0;
      }
      ranges_.push_back({0, 0, named});
      i = end + 2;
      continue;
    }
    char32_t low = 0;
    if (!member(low)) return unclosed();
    char32_t high = low;
    // A '-' forms a range only when something other than ']' follows it. In "[a-]" the '-' is a
    // member, and "[a-c]" adds one range from a to c.
    if (i + 1 < text.size() && text[i] == '-' && text[i + 1] != ']') {
      ++i;
      if (!member(high)) return unclosed();
    }
    ranges_.push_back({low, high, 0});
  }
  token.Length = static_cast<uint32_t>(ranges_.size() - token.Start);
  tokens_.push_back(token);
  // The index just past the closing ']'.
  return i + 1;
}

// The common forms are matched without the general walk: a name, "x*", "*.o", "*x*".
void TGlob::ChooseShape() {
  const auto kinds = [&](std::initializer_list<TKind> wanted) {
    if (tokens_.size() != wanted.size()) return false;
    size_t k = 0;
    for (TKind kind : wanted)
      if (tokens_[k++].Kind != kind) return false;
    return true;
  };
  // An empty token list becomes Literal with an empty literal, matching only the empty name.
  shape_ = TShape::General;
  // Reset to an empty literal, so a lone "*" tests a zero-length prefix and matches every name.
  fast_ = TToken{TKind::Literal};
  if (tokens_.empty() || kinds({TKind::Literal})) {
    shape_ = TShape::Literal;
  } else if (kinds({TKind::Star})) {
    shape_ = TShape::Prefix;  // of nothing: every name
  } else if (kinds({TKind::Literal, TKind::Star})) {
    shape_ = TShape::Prefix;
  } else if (kinds({TKind::Star, TKind::Literal})) {
    shape_ = TShape::Suffix;
  } else if (kinds({TKind::Star, TKind::Literal, TKind::Star})) {
    shape_ = TShape::Infix;
  }
  if (shape_ == TShape::General) return;
  // Each fast shape has exactly one literal token, and this loop finds it.
  for (const TToken& t : tokens_)
    if (t.Kind == TKind::Literal) fast_ = t;
}

std::string_view TGlob::LiteralOf(const TToken& token) const {
  return std::string_view(literals_).substr(token.Start, token.Length);
}

bool TGlob::Matches(std::string_view name) const {
  const std::string_view literal = LiteralOf(fast_);
  switch (shape_) {
    case TShape::Literal:
      return SameText(name, literal, ignoreCase_);
    case TShape::Prefix:
      return name.size() >= literal.size() &&
             SameText(name.substr(0, literal.size()), literal, ignoreCase_);
    case TShape::Suffix:
      return name.size() >= literal.size() &&
             SameText(name.substr(name.size() - literal.size()), literal, ignoreCase_);
    case TShape::Infix:
      return HasText(name, literal, ignoreCase_);
    case TShape::General:
    default:
      return MatchTokens(name);
  }
}

// The walk of the glob: on a mismatch the last '*' takes one more character and the tokens
// after it are tried again. One '*' to go back to is enough, since a later one can take
// whatever an earlier one would have.
bool TGlob::MatchTokens(std::string_view name) const {
  constexpr size_t None = SIZE_MAX;
  size_t t = 0;
  size_t at = 0;
  size_t star = None;
  size_t starAt = 0;
  while (at < name.size() || t < tokens_.size()) {
    if (t < tokens_.size()) {
      if (tokens_[t].Kind == TKind::Star) {
        star = t++;
        starAt = at;
        continue;
      }
      size_t next = 0;
      if (StepMatches(tokens_[t], name, at, next)) {
        at = next;
        ++t;
        continue;
      }
    }
    // Fails when no star exists or the star already holds the rest of the name.
    if (star == None || starAt >= name.size()) return false;
    starAt += CharLengthAt(name, starAt);
    at = starAt;
    t = star + 1;
  }
  return true;
}

bool TGlob::StepMatches(const TToken& token, std::string_view name, size_t at,
                        size_t& next) const {
  if (token.Kind == TKind::Literal) {
    const std::string_view literal = LiteralOf(token);
    // The literal must fit in what is left of the name before its text is compared.
    if (name.size() - at < literal.size() ||
        !SameText(name.substr(at, literal.size()), literal, ignoreCase_))
      return false;
    next = at + literal.size();
    return true;
  }
  if (at >= name.size()) return false;
  char32_t c = 0;
  next = at + DecodeAt(name, at, c);
  // Any takes any one character. A class matches when membership differs from Negated, so "[!a]"
  // takes any one character but 'a'.
  return token.Kind == TKind::Any || ClassHas(token, c) != token.Negated;
}

bool TGlob::ClassHas(const TToken& token, char32_t c) const {
  const auto has = [&](char32_t x) {
    for (uint32_t k = token.Start; k < token.Start + token.Length; ++k) {
      const TRange& r = ranges_[k];
      if (r.Named != 0 ? InNamedClass(r.Named, x) : x >= r.Low && x <= r.High) return true;
    }
    return false;
  };
  if (has(c)) return true;
  // With case ignored, the other ASCII case is tried too, so "[A-Z]" matches 'q'.
  if (!ignoreCase_) return false;
  const char32_t lower = FoldChar(c);
  const char32_t upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  return (lower != c && has(lower)) || (upper != c && has(upper));
}

bool TExcludes::Add(std::string_view pattern, std::string* problem) {
  std::string_view text = pattern;
  bool foldersOnly = false;
  // Trailing slashes mark the pattern as folders only: "build/" becomes "build", matching folders.
  while (!text.empty() && text.back() == '/') {
    foldersOnly = true;
    text.remove_suffix(1);
  }
  const bool anchored = text.starts_with('/') || text.starts_with("./");
  std::vector<std::string_view> parts;
  // Splits at '/' and drops empty and "." components, so "./src//x" gives src and x. Any ".." is
  // refused.
  for (size_t at = 0; at <= text.size();) {
    size_t slash = text.find('/', at);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(at, slash - at);
    if (part == "..") {
      if (problem != nullptr) *problem = Invalid(pattern, ".. would leave the folder measured");
      return false;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  // "/" or "." alone leaves no component.
  if (parts.empty()) {
    if (problem != nullptr) *problem = Invalid(pattern, "it names no entry");
    return false;
  }
  std::vector<TGlob> globs(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string what;
    if (!globs[k].Compile(parts[k], NamesIgnoreCase, &what)) {
      if (problem != nullptr) *problem = Invalid(pattern, what);
      return false;
    }
  }
  // "/build" is a single component but anchored, so it becomes a path pattern that reaches only
  // the root's entries.
  if (parts.size() == 1 && !anchored) {
    names_.push_back({std::move(globs[0]), foldersOnly});
    return true;
  }
  pathDepth_ = std::max(pathDepth_, static_cast<int32_t>(parts.size()) - 1);
  paths_.push_back({std::move(globs), foldersOnly});
  return true;
}

// Live is cleared first, so without path patterns, or too deep, a folder has none live.
void TExcludes::Enter(std::string_view relativePath, char separator, TExcludeScope& scope) const {
  scope.Live.clear();
  if (paths_.empty()) return;
  scope.Parts.clear();
  for (size_t at = 0; at < relativePath.size();) {
    size_t end = relativePath.find(separator, at);
    if (end == std::string_view::npos) end = relativePath.size();
    // Empty components are skipped, so a doubled separator counts once.
    if (end > at) scope.Parts.push_back(relativePath.substr(at, end - at));
    at = end + 1;
  }
  if (static_cast<int64_t>(scope.Parts.size()) > pathDepth_) return;
  for (size_t i = 0; i < paths_.size(); ++i) {
    const std::vector<TGlob>& globs = paths_[i].Parts;
    if (globs.size() != scope.Parts.size() + 1) continue;
    bool leads = true;
    for (size_t k = 0; leads && k < scope.Parts.size(); ++k) leads = globs[k].Matches(scope.Parts[k]);
    if (leads) scope.Live.push_back(static_cast<uint32_t>(i));
  }
}

bool TExcludes::Excludes(const TExcludeScope& scope, std::string_view name, bool folder) const {
  // Name patterns are tried first. A folders-only pattern is skipped for files.
  for (const TNamePattern& p : names_)
    if ((folder || !p.FoldersOnly) && p.Glob.Matches(name)) return true;
  for (uint32_t i : scope.Live) {
    const TPathPattern& p = paths_[i];
    if ((folder || !p.FoldersOnly) && p.Parts.back().Matches(name)) return true;
  }
  return false;
}

bool CompileExcludes(const std::vector<std::string>& patterns, TExcludes& excludes,
                     std::string* problem) {
  // Add refuses before storing, so on failure excludes holds the patterns before the failing one.
  excludes = TExcludes{};
  for (const std::string& p : patterns)
    if (!excludes.Add(p, problem)) return false;
  return true;
}

bool IsCacheFolder(const platform::TFolderHandle& folder) {
  char start[CacheTagSignature.size()];
  const int64_t got =
      platform::FileSystem().ReadFileStart(folder, CacheTagName, start, sizeof start);
  // A failed read, or a file shorter than the signature, does not make a cache.
  return got > 0 && IsCacheTag(std::string_view(start, static_cast<size_t>(got)));
}

}  // namespace volumar
