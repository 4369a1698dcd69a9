// In-memory fakes of the platform services, and a fixture that resets every process-wide
// record around a test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console_io.h"
#include "platform/launcher.h"
#include "scan/tree.h"
#include "settings/settings.h"

namespace volumar {
// Every field of the settings, for test failure messages.
void PrintTo(const TRunSettings& s, std::ostream* os);
}  // namespace volumar

namespace volumar::testing {

// A console with a scripted key source and captured output, error and clears.
class FakeConsole : public platform::IConsoleIo {
 public:
  bool Terminal = true;     // false: standard output is a file or a pipe
  bool ErrTerminal = true;  // false: the error handle is a file or a pipe
  // Set to make every write to standard output fail this way (with OutFailReason).
  platform::TWriteOutcome OutOutcome = platform::TWriteOutcome::woWritten;
  std::string OutFailReason = "No space left on device";
  int FailedWrites = 0;
  int32_t Rows = 25;
  int32_t Cols = 80;
  int32_t ErrCols = 0;  // the error terminal's width; 0: it cannot tell
  int Missing = 0;
  std::deque<platform::TKey> Keys;  // when empty, reads give End as a closed input does
  std::string Out;
  std::string Err;
  int Clears = 0;
  int KeysRead = 0;
  int Restores = 0;
  // Out as it stood when each key was read.
  std::vector<size_t> OutSizeAtKey;

  void PushChars(std::string_view chars) {
    for (char c : chars) Keys.push_back({static_cast<uint8_t>(c), 0});
  }
  void PushScan(uint8_t scan) { Keys.push_back({0, scan}); }

  int MissingHandle() override { return Missing; }
  bool QueryScreen(int32_t& rows, int32_t& cols) override {
    if (!Terminal) return false;
    rows = Rows;
    cols = Cols;
    return true;
  }
  platform::TKey ReadKey() override {
    ++KeysRead;
    OutSizeAtKey.push_back(Out.size());
    ReadFailed = Keys.empty();
    if (Keys.empty()) return platform::EndKey;
    auto k = Keys.front();
    Keys.pop_front();
    return k;
  }
  bool KeyReadFailed() const override { return ReadFailed; }
  bool ReadFailed = false;
  void ClearScreen() override {
    ++Clears;
    Out += "<CLS>";
  }
  bool ErrIsTerminal() override { return ErrTerminal; }
  int32_t ErrColumns() override { return ErrCols; }
  void WriteErr(std::string_view text) override { Err.append(text); }
  platform::TWriteOutcome WriteOut(std::string_view text, std::string* reason) override {
    if (OutOutcome != platform::TWriteOutcome::woWritten) {
      ++FailedWrites;
      if (reason != nullptr) *reason = OutFailReason;
      return OutOutcome;
    }
    Out.append(text);
    return OutOutcome;
  }
  void SetUtf8Output(bool utf8) override { Utf8Output = utf8; }
  bool OutputCharsReplaced() override { return CharsReplaced; }
  std::string OutputCharset() override { return Utf8Output ? "utf-8" : "x-code-page"; }
  void RestoreTerminal() override { ++Restores; }
  bool Utf8Output = false;
  bool CharsReplaced = false;  // set to play a code page that lacked a character
};

// Resets settings, console, scan, drive, view and error-trap records before and after each
// test, and installs a FakeConsole measured as a terminal of Rows x Cols.
class ProcessStateTest : public ::testing::Test {
 protected:
  FakeConsole console;
  void SetUp() override;
  void TearDown() override;
  // Re-measures the console after changing console.Terminal/Rows/Cols.
  void InitConsole();
};

// A launcher that records what it was asked to open and always succeeds.
class RecordingLauncher : public platform::ILauncher {
 public:
  std::vector<std::string> Opened;
  bool ShellOpen(const std::string& target, const std::string&, const std::string&, int,
                 std::string*) override {
    Opened.push_back(target);
    return true;
  }
  bool CopyToClipboard(const std::string&, std::string&) override { return true; }
};

// Reports of a tree built by hand under ScanTotals.Root, written to a redirected console.
// The nodes belong to the test, not to the tree the process frees.
class ReportTreeTest : public ProcessStateTest {
 protected:
  std::vector<std::unique_ptr<TDirEntry>> nodes;

  void SetUp() override;
  void TearDown() override;
  // Appends a child as the last of parent's children.
  TDirEntry& Add(TDirEntry& parent, const std::string& name, int32_t files = 0, int64_t local = 0,
                 int64_t waste = 0);
  // Subs of every folder from the bytes below it, as the scanner leaves them.
  static int64_t FillSubs(TDirEntry& e);
  // The worked example: a root of 2 files (10,240 bytes, 1,024 waste) holding Docs (5 files,
  // 1 MB, 2,048 waste) with Old (3 files, 20,480 bytes, 4,096 waste), and Pics (1 file,
  // 503,808 bytes); clusters of 4,096 on an 80 GB drive with 20 GB free.
  void BuildExampleTree(const std::string& rootName, const std::string& currentPath,
                        const std::string& volumeText);
  // What the program wrote so far; emptied for the next step.
  std::string TakeOut();
};

}  // namespace volumar::testing
