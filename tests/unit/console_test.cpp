#include "console/console.h"

#include <gtest/gtest.h>

#include "app/errortrap.h"
#include "fakes.h"

namespace volumar {
namespace {

using testing::ProcessStateTest;

class PagerTest : public ProcessStateTest {};

TEST_F(PagerTest, SmokePromptBeforeLine25) {
  for (int i = 1; i <= 24; ++i) WriteLine("line " + std::to_string(i));
  EXPECT_EQ(console.KeysRead, 0);
  console.PushChars(" ");
  WriteLine("line 25");
  EXPECT_EQ(console.KeysRead, 1);
}

}  // namespace
}  // namespace volumar
