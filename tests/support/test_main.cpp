// GoogleTest's main with one more outcome: when nothing failed but a test skipped, the status
// is SkipStatus, which CTest shows as skipped, so that a program run as one test (as under
// wine) cannot pass off a skipped case as passed. The reasons are in the output.
#include <gtest/gtest.h>

namespace {
constexpr int SkipStatus = 77;  // the tests' SKIP_RETURN_CODE
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? SkipStatus : 0;
}
