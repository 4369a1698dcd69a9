/*
 * Sets or removes environment variables with setenv and unsetenv.
 */
#include <stdlib.h>

#include "test_env.h"

namespace volumar::testing {

void SetTestEnvironment(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

}  // namespace volumar::testing
