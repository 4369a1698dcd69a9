// The number texts of the reports: rounding, grouping, units and percentages.
#include "report/format.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace volumar {
namespace {

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunSettings(); }
  void TearDown() override { ResetRunSettings(); }
};

TEST_F(FormatTest, NumberRoundsDecimalHalfUpAndGroups) {
  const struct {
    int32_t decimals;
    double value;
    const char* text;
  } cases[] = {
      {0, 999, "999"},
      {0, 1000, "1,000"},
      {0, 100000, "100,000"},
      {0, 1234567, "1,234,567"},
      {1, 1234.5, "1,234.5"},
      {1, 999.5, "999.5"},
      {1, 1234567.8, "1,234,567.8"},
      {1, 0.04, "0.0"},
      {0, -1234, "-1,234"},
      // Exact halves go up, never to the even neighbour.
      {0, 0.5, "1"},
      {0, 1.5, "2"},
      {0, 2.5, "3"},
      {1, 0.25, "0.3"},
      // The binary value of 1234.56 lies just below the half; 18 digits round it back up.
      {1, 1234.56, "1,234.6"},
      // A carry through every digit grows the integer part and its grouping.
      {0, 999.5, "1,000"},
      {1, 999999.96, "1,000,000.0"},
      {0, 0, "0"},
      {1, 0, "0.0"},
      {0, 1.0 / 1024, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumber(c.decimals, c.value), c.text) << c.decimals << " " << c.value;
}

TEST_F(FormatTest, NumberIsCutToTwentyCharacters) {
  EXPECT_EQ(FormatNumber(0, 1e17), "100,000,000,000,000,");
  EXPECT_EQ(FormatNumber(0, -1e16), "-10,000,000,000,000,");
  EXPECT_EQ(FormatNumber(0, 1e30).size(), 20u);
}

TEST_F(FormatTest, NumberUsesTheSeparatorWholeAndKeepsThePoint) {
  const struct {
    const char* separator;
    int32_t decimals;
    double value;
    const char* text;
  } cases[] = {
      {".", 0, 1234567, "1.234.567"},
      {".", 1, 1234.5, "1.234.5"},
      {" ", 1, 1234567.8, "1 234 567.8"},
      {"\u202f", 0, 1234567, "1\u202f234\u202f567"},
      {"\u202f", 1, 999.5, "999.5"},
      // The cut counts the separator as the one character it shows as, never splitting it.
      {"\u202f", 0, 1e17, "100\u202f000\u202f000\u202f000\u202f000\u202f"},
      {"", 0, 1234567, "1234567"},
  };
  for (const auto& c : cases) {
    RunSettings.ThousandSep = c.separator;
    EXPECT_EQ(FormatNumber(c.decimals, c.value), c.text) << c.value;
  }
}

TEST_F(FormatTest, SizeScalesToItsUnit) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1,023 bytes"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "3 KB"},
      {1048575, "1,024 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1,024.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776, "1,024.0 GB"},
      // Either side of each unit's rounding step, and where a byte count stops being exact
      // in a double.
      {1535, "1 KB"},
      {1101004, "1.0 MB"},
      {1101005, "1.1 MB"},
      {1127428915, "1.0 GB"},
      {1127428916, "1.1 GB"},
      {9007199254740991, "8,388,608.0 GB"},
      {9007199254740993, "8,388,608.0 GB"},
      {-5, "0 bytes"},
      {INT64_MAX, "8,589,934,592.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST_F(FormatTest, PercentRoundsHalvesToEven) {
  const struct {
    int64_t part, total;
    const char* text;
  } cases[] = {
      {5, 0, "0%"},      {0, 500, "  0%"},  {1, 8, " 12%"},     {3, 8, " 38%"},
      {7, 100, "  7%"},  {42, 100, " 42%"}, {199, 200, "100%"}, {300, 200, "100%"},
      {99, 100, " 99%"}, {1, 200, "  0%"},  {3, 200, "  2%"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPercent(c.part, c.total), c.text) << c.part;
}

TEST_F(FormatTest, PlainHasNoSeparators) {
  EXPECT_EQ(FormatPlain(1234567), "1234567");
  EXPECT_EQ(FormatPlain(-42), "-42");
  EXPECT_EQ(FormatPlain(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatCount(12345), "12,345");
}

TEST_F(FormatTest, ChangesAreSignedAndBlankWhenNone) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "+1 bytes"},
      {-348160, "-340 KB"},
      {1288490189, "+1.2 GB"},
      {INT64_MIN, "-8,589,934,592.0 GB"},  // no magnitude fits: the largest one stands in
  };
  for (const auto& c : cases) EXPECT_EQ(FormatChange(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(ChangeSummaryText(-1, 1, 1, 0), "-1 byte in +1 file; 1 folder new, 0 gone");
  EXPECT_EQ(ChangeSummaryText(53248, 0, 2, 3), "+53,248 bytes in 0 files; 2 folders new, 3 gone");
  EXPECT_EQ(ComparedWithText("-", "", "1.0", ""),
            "standard input (written by a program it does not name, format 1.0, at not given in "
            "the dump)");
}

}  // namespace
}  // namespace volumar
