#include <stdlib.h>

#include "test_env.h"

namespace volumar::testing {

// _putenv_s keeps the C library's copy and the process's own environment in step; an empty
// value removes the variable.
void SetTestEnvironment(const char* name, const char* value) {
  _putenv_s(name, value != nullptr ? value : "");
}

}  // namespace volumar::testing
