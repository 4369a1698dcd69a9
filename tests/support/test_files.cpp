/*
 * Gives each test process paths of its own in the temporary folder and writes test files byte for
 * byte.
 */
#include <filesystem>
#include <fstream>
#include <random>

#include "test_env.h"

namespace volumar::testing {

std::string TempPath(std::string_view name) {
  // The number is drawn once per process, so TempPath("a") gives "volumar-test-<n>-a" with the
  // same n throughout a run.
  static const std::string unique = std::to_string(std::random_device()());
  return (std::filesystem::temp_directory_path() /
          ("volumar-test-" + unique + "-" + std::string(name)))
      .string();
}

void WriteTextFile(const std::string& path, std::string_view text) {
  // Binary mode writes text without newline translation.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace volumar::testing
