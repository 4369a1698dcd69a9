// A dump written over an old file on POSIX: the old file's blocks are written over, not freed
// first, and until the dump is whole the file never reads as one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "dump/dump_export.h"
#include "platform/system_info.h"
#include "test_env.h"

namespace volumar {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// While it is written, the file holds the new dump's start and the old one's tail: its first
// byte, held back, makes it no JSON at all until the sink cuts the tail and puts it in place
// (a crash meanwhile leaves it so).
TEST(FileReplacePosixTest, AFileWrittenOverIsNoDumpUntilItIsClosed) {
  const std::string path = testing::TempPath("written-over-posix.json");
  testing::WriteTextFile(path, "[1,2,{}," + std::string(300000, 'o') + "]");
  const std::string dump = "[" + std::string(100000, 'n');
  TFileDumpSink sink;
  std::string reason;
  ASSERT_TRUE(sink.Open(path, &reason)) << reason;
  ASSERT_TRUE(sink.Write(dump, &reason)) << reason;
  const std::string during = FileText(path);
  ASSERT_EQ(during.size(), 300009u);
  EXPECT_EQ(during[0], '\0');
  EXPECT_EQ(during.back(), ']');
  ASSERT_TRUE(sink.Close(&reason)) << reason;
  const std::string text = FileText(path);
  ASSERT_EQ(text.size(), dump.size());
  EXPECT_TRUE(text == dump);
  std::remove(path.c_str());
}

// Only a regular file that holds something is written over: a device is written as it is.
TEST(FileReplacePosixTest, OnlyARegularFileWithContentIsWrittenOver) {
  const std::string path = testing::TempPath("written-over-kinds.json");
  testing::WriteTextFile(path, "");
  for (const std::string& name : {path, std::string("/dev/null")}) {
    bool overwriting = true;
    std::FILE* file = platform::OpenNamedFileToReplace(name, &overwriting);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(overwriting) << name;
    std::fclose(file);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace volumar
