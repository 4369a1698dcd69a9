// Shell-glob patterns for names and paths, and what an exclude set leaves out where.
#include "scan/exclude.h"

#include <gtest/gtest.h>

#include <string>

namespace volumar {
namespace {

// One row: a pattern, a name, and whether the pattern matches the name.
struct TGlobCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

// POSIX semantics (case kept); each row is one pattern against one name.
const TGlobCase GlobCases[] = {
    {"core", "core", true},
    {"core", "core2", false},
    {"core", "Core", false},
    {"*.o", "main.o", true},
    {"*.o", ".o", true},
    {"*.o", "main.oo", false},
    {"lib*", "libc.so", true},
    {"lib*", "lib", true},
    {"lib*", "xlib", false},
    {"*cache*", "my.cache.d", true},
    {"*cache*", "cach", false},
    {"*", ".hidden", true},
    {"?", "a", true},
    {"?", "\xC3\xA9", true},  // é: one character of two bytes
    {"?", "ab", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*a*b*c", "xaxbxbxc", true},  // the last star takes more on each try
    {"*a*b*c", "xaxbxbxcx", false},
    {"a*b?d", "aXbYbZd", true},
    {"[abc].txt", "b.txt", true},
    {"[abc].txt", "d.txt", false},
    {"[!abc].txt", "d.txt", true},
    {"[^abc].txt", "a.txt", false},
    {"[a-f]1", "e1", true},
    {"[a-f]1", "g1", false},
    {"[]x]", "]", true},  // a ] first is a member
    {"[a-]", "-", true},  // so is a - last
    {"[[:digit:]][[:upper:]]", "7Q", true},
    {"[[:digit:]][[:upper:]]", "7q", false},
    {"[!\xC3\xA9]", "\xC3\xA9", false},
    {"[\xC3\xA0-\xC3\xBF]x", "\xC3\xA9x", true},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\?", "a?", true},
    {"a\\?", "ab", false},
    {"\\[x]", "[x]", true},
    {"[\\]]", "]", true},
    {"*.[ch]", "x.h", true},
    {"*.[ch]", "x.o", false},
    {"\xFF*", "\xFF" "abc", true},  // bytes that are not UTF-8 match themselves
    {"?", "\xFF", true},
};

// Each row is compiled with case kept, since the second argument is false. Compile is asserted, so
// a refused pattern prints its problem text instead of a bare mismatch.
TEST(GlobTest, MatchesAsAShellMatchesNames) {
  for (const TGlobCase& c : GlobCases) {
    // All rows share one loop, so the trace names the pattern and name of any failing row.
    SCOPED_TRACE(std::string(c.Pattern) + " ~ " + c.Name);
    TGlob glob;
    std::string problem;
    ASSERT_TRUE(glob.Compile(c.Pattern, false, &problem)) << problem;
    EXPECT_EQ(glob.Matches(c.Name), c.Matches);
  }
}

// With the second argument true, ASCII letters fold in literals, around stars, in ranges and in
// classes: [A-C] takes 'b', and [[:upper:]] takes 'q'.
TEST(GlobTest, IgnoringCaseFoldsAsciiLettersInEveryShape) {
  const TGlobCase cases[] = {
      {"THUMBS.DB", "thumbs.db", true}, {"*.TMP", "a.tmp", true},   {"Lib*", "LIBX", true},
      {"*Cache*", "xCACHEx", true},     {"[A-C]?x", "bzX", true},   {"[[:upper:]]", "q", true},
      {"\xC3\x89", "\xC3\xA9", false},  // only ASCII letters fold
  };
  for (const TGlobCase& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " ~ " + c.Name);
    TGlob glob;
    // A null problem pointer is passed where the reason is not wanted.
    ASSERT_TRUE(glob.Compile(c.Pattern, true, nullptr));
    EXPECT_EQ(glob.Matches(c.Name), c.Matches);
  }
}

// Each refused pattern gives a fixed problem text. "[]" and "x[!" are unclosed because a ] right
// after [ or [! is a member, not the close.
TEST(GlobTest, RefusesWhatIsNoPattern) {
  const struct {
    const char* Pattern;
    const char* Problem;
  } cases[] = {
      {"[abc", "a [ is not closed by a ]"},
      {"x[!", "a [ is not closed by a ]"},
      {"[]", "a [ is not closed by a ]"},
      {"[a\\", "a [ is not closed by a ]"},
      {"[[:alpha:]", "a [ is not closed by a ]"},
      {"[[:letter:]]", "[:letter:] is not a class"},
      {"abc\\", "it ends in a \\ that escapes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    TGlob glob;
    std::string problem;
    EXPECT_FALSE(glob.Compile(c.Pattern, false, &problem));
    EXPECT_EQ(problem, c.Problem);
  }
}

// What a set of patterns leaves out of the folder at a relative path.
struct TExcludeCase {
  // An empty Folder means the root itself.
  const char* Folder;  // below the root, '/' between names
  const char* Name;
  bool IsFolder;
  bool Excluded;
};

// A bare name such as "*.o" matches at any depth, and a trailing '/' limits a pattern to folders.
// A pattern with a '/' before its last name, or a leading "/" or "./", is anchored at the root.
TEST(ExcludesTest, NamePatternsMatchAtAnyDepthAndPathPatternsOnlyWhereTheyLead) {
  TExcludes ex;
  for (const char* p : {"*.o", "node_modules/", "src/gen", "/top.txt", "./build/", "a/*/c?"}) {
    std::string problem;
    ASSERT_TRUE(ex.Add(p, &problem)) << problem;
  }
  EXPECT_EQ(ex.PathDepth(), 2);
  const TExcludeCase cases[] = {
      {"", "x.o", false, true},
      {"deep/er/still", "x.o", false, true},
      {"deep", "x.o", true, true},  // a folder of the name too
      {"", "node_modules", true, true},
      {"p/q", "node_modules", true, true},
      {"", "node_modules", false, false},  // a trailing / is for folders only
      {"src", "gen", true, true},
      {"src", "gen", false, true},
      {"", "gen", true, false},
      {"x/src", "gen", true, false},  // anchored at the root
      {"", "top.txt", false, true},
      {"sub", "top.txt", false, false},
      {"", "build", true, true},
      {"", "build", false, false},
      {"a/b", "c1", false, true},
      {"a/b", "c", false, false},
      {"a", "c1", false, false},
      {"a/b/d", "c1", false, false},
      {"z/b", "c1", false, false},
  };
  // One scope is reused: each Enter refills it for the folder before Excludes is asked about a
  // name in it.
  TExcludeScope scope;
  for (const TExcludeCase& c : cases) {
    SCOPED_TRACE(std::string(c.Folder) + " : " + c.Name);
    ex.Enter(c.Folder, '/', scope);
    EXPECT_EQ(ex.Excludes(scope, c.Name, c.IsFolder), c.Excluded);
  }
}

TEST(ExcludesTest, FolderPathsSplitAtTheSeparatorGiven) {
  TExcludes ex;
  ASSERT_TRUE(ex.Add("a/b/*.tmp", nullptr));
  TExcludeScope scope;
  ex.Enter("a\\b\\", '\\', scope);
  EXPECT_TRUE(ex.Excludes(scope, "x.tmp", false));
  ex.Enter("a/b", '\\', scope);
  EXPECT_FALSE(ex.Excludes(scope, "x.tmp", false));
}

// A pattern that reduces to nothing, climbs with "..", or does not compile is refused with itself
// quoted, and the set stays empty.
TEST(ExcludesTest, RefusesPatternsThatNameNothingOrClimb) {
  const struct {
    const char* Pattern;
    const char* Problem;
  } cases[] = {
      {"", "Invalid exclude pattern \"\": it names no entry"},
      {"/", "Invalid exclude pattern \"/\": it names no entry"},
      {"./", "Invalid exclude pattern \"./\": it names no entry"},
      {"../x", "Invalid exclude pattern \"../x\": .. would leave the folder measured"},
      {"src/[ab", "Invalid exclude pattern \"src/[ab\": a [ is not closed by a ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    TExcludes ex;
    std::string problem;
    EXPECT_FALSE(ex.Add(c.Pattern, &problem));
    EXPECT_EQ(problem, c.Problem);
    EXPECT_TRUE(ex.Empty());
  }
}

// The signature must open the text with no leading space and be whole. Text after it is allowed,
// and one character short is refused.
TEST(ExcludesTest, ACacheTagNeedsTheSignatureAtItsStart) {
  EXPECT_TRUE(IsCacheTag("Signature: 8a477f597d28d172789f06886806bc55\n# made by x\n"));
  EXPECT_TRUE(IsCacheTag("Signature: 8a477f597d28d172789f06886806bc55"));
  EXPECT_FALSE(IsCacheTag("Signature: 8a477f597d28d172789f06886806bc5"));
  EXPECT_FALSE(IsCacheTag(" Signature: 8a477f597d28d172789f06886806bc55"));
  EXPECT_FALSE(IsCacheTag(""));
}

}  // namespace
}  // namespace volumar
