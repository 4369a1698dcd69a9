// The process environment as a test changes it.
#pragma once

namespace volumar::testing {

// Sets name to value, or removes it for nullptr, for the rest of the test process.
void SetTestEnvironment(const char* name, const char* value);

}  // namespace volumar::testing
