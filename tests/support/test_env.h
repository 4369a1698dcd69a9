// The process environment as a test changes it.
#pragma once

#include <string>
#include <string_view>

namespace volumar::testing {

// Sets name to value, or removes it for nullptr, for the rest of the test process.
void SetTestEnvironment(const char* name, const char* value);

// A path in the temporary folder that no other test process uses, named after name; nothing is
// made there.
std::string TempPath(std::string_view name);
// Makes or empties the file at path and writes text into it as it stands.
void WriteTextFile(const std::string& path, std::string_view text);

}  // namespace volumar::testing
