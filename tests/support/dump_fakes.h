// In-memory ends for the dump writer and reader: a sink that keeps what it is given (and can
// be told to fail), and a source that hands out a string in pieces of a chosen size.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dump/dump_reader.h"
#include "dump/dump_writer.h"

namespace volumar::testing {

class StringDumpSink : public TDumpSink {
 public:
  std::string Data;
  std::vector<size_t> WriteSizes;
  int FailAfter = -1;  // the number of writes that succeed before every later one fails

  bool Write(std::string_view data, std::string* reason) override {
    if (FailAfter >= 0 && static_cast<int>(WriteSizes.size()) >= FailAfter) {
      *reason = "No space left on device";
      WriteSizes.push_back(0);
      return false;
    }
    WriteSizes.push_back(data.size());
    Data += data;
    return true;
  }
};

class StringDumpSource : public TDumpSource {
 public:
  explicit StringDumpSource(std::string data, size_t piece = 4096, size_t failAt = SIZE_MAX)
      : Data(std::move(data)), Piece(piece), FailAt(failAt) {}

  size_t Read(char* buf, size_t n, std::string* reason) override {
    if (Pos >= FailAt) {
      *reason = "Input/output error";
      return 0;
    }
    size_t k = std::min({n, Piece, Data.size() - Pos, FailAt - Pos});
    std::memcpy(buf, Data.data() + Pos, k);
    Pos += k;
    return k;
  }

 private:
  std::string Data;
  size_t Piece;
  size_t FailAt;
  size_t Pos = 0;
};

}  // namespace volumar::testing
