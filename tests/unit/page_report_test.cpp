// The page's data texts: strings that may stand inside a script element, and numbers a
// script reads exactly.
#include "report/page_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace volumar {
namespace {

TEST(PageJsonTest, StringsCannotEndOrBendTheirScriptElement) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain \u00e9t\u00e9", "\"plain \u00e9t\u00e9\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"</script><script>alert(1)</script>",
       "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
      {"<!--", "\"\\u003c!--\""},
      {"a&b", "\"a\\u0026b\""},
      {std::string("\x01\n\x1f", 3), "\"\\u0001\\u000a\\u001f\""},
      {"x\u2028y\u2029z\u2027", "\"x\\u2028y\\u2029z\u2027\""},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so the comparison sees only what one call appended.
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

// Magnitudes up to 2^53−1 stay bare numbers; from 2^53 on, where a double no longer holds every
// integer, they become quoted digits: 9007199254740991 bare, 9007199254740992 quoted.
TEST(PageJsonTest, NumbersBeyondADoublesExactRangeAreDigitStrings) {
  const struct {
    int64_t value;
    const char* json;
  } cases[] = {
      {0, "0"},
      {4096, "4096"},
      {-5, "-5"},
      {(int64_t{1} << 53) - 1, "9007199254740991"},
      {int64_t{1} << 53, "\"9007199254740992\""},
      {-(int64_t{1} << 53), "\"-9007199254740992\""},
      {INT64_MAX, "\"9223372036854775807\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonNumber(out, c.value);
    EXPECT_EQ(out, c.json) << c.value;
  }
}

}  // namespace
}  // namespace volumar
