#include "console/console.h"

#include "app/errortrap.h"
#include "app/launch.h"
#include "console/text.h"
#include "platform/platform_text.h"

namespace volumar {

TConsoleState ConsoleState;

namespace {

// Output to a file or pipe collects here so that long reports cost few system calls.
std::string OutBuffer;
constexpr size_t OutBufferLimit = 64 * 1024;

}  // namespace

void ResetConsoleState() {
  OutBuffer.clear();
  ConsoleState = TConsoleState{};
}

void ConsoleInit() {
  auto& io = platform::ConsoleIo();
  // Indexed by the handle the console service could not get (1 output, 2 error, 3 input).
  static constexpr std::string_view MissingHandleText[] = {"", "Cannot get console output handle.",
                                                           "Cannot get console error handle.",
                                                           "Cannot get console input handle."};
  if (int missing = io.MissingHandle(); missing >= 1 && missing <= 3) {
    io.WriteOut(MissingHandleText[missing]);
    io.WriteOut(platform::LineEnd);
    ExitProgram(0);
  }
  int32_t rows = 0, cols = 0;
  if (io.QueryScreen(rows, cols)) {
    ConsoleState.OutputRedirected = false;
    ConsoleState.ScreenRows = rows - 1;
    ConsoleState.ScreenCols = cols;
  } else {
    ConsoleState.OutputRedirected = true;
    ConsoleState.ScreenRows = 24;
    ConsoleState.ScreenCols = 80;
  }
}

TKey ReadKey() {
  OutFlush();  // everything written so far is on the screen before the user answers
  return platform::ConsoleIo().ReadKey();
}

void ClearScreen() {
  OutFlush();
  platform::ConsoleIo().ClearScreen();
}

void ErrWrite(std::string_view text) {
  platform::ConsoleIo().WriteErr(text);
}

void ErrWriteLine(std::string_view text) {
  std::string line(text);
  line += platform::LineEnd;
  ErrWrite(line);
}

void OutWrite(std::string_view text) {
  if (!ConsoleState.OutputRedirected) {
    OutFlush();
    platform::ConsoleIo().WriteOut(text);
    return;
  }
  OutBuffer.append(text);
  if (OutBuffer.size() >= OutBufferLimit) OutFlush();
}

void OutWriteLine(std::string_view text) {
  if (!ConsoleState.OutputRedirected) {
    std::string line(text);
    line += platform::LineEnd;
    OutWrite(line);
    return;
  }
  OutBuffer.append(text);
  OutBuffer.append(platform::LineEnd);
  if (OutBuffer.size() >= OutBufferLimit) OutFlush();
}

void OutFlush() {
  if (OutBuffer.empty()) return;
  platform::ConsoleIo().WriteOut(OutBuffer);
  OutBuffer.clear();
}

void WriteLine(std::string_view text) {
  auto& cs = ConsoleState;
  cs.PendingLine.append(text);
  if (cs.PagingEnabled) {
    ++cs.PageLineCount;
    if (cs.PageLineCount > cs.ScreenRows - 2) {
      OutWrite(PagerPrompt);
      TKey key = ReadKey();
      const int n = static_cast<int>(PagerPrompt.size());
      OutWrite(RepeatChar(n, "\b"));
      OutWrite(RepeatChar(n, " "));
      OutWrite(RepeatChar(n, "\b"));
      char upper = static_cast<char>(key.Char);
      if (upper >= 'a' && upper <= 'z') upper = static_cast<char>(upper - 'a' + 'A');
      if (key.Char == 27) {
        cs.PendingLine.clear();
        ExitProgram(0);
      } else if (key.Char == 0 && key.Scan == platform::ScanEnd) {
        cs.PagingEnabled = false;
      } else if (key.Char == 0 && key.Scan == platform::ScanF1) {
        OpenHelp();
      } else if (upper == 'J' || upper == 'K') {
        --cs.PageLineCount;
      } else {
        cs.PageLineCount = 0;
      }
    }
  }
  OutWriteLine(cs.PendingLine);
  if (static_cast<int64_t>(TextColumns(cs.PendingLine)) >= cs.ScreenCols) ++cs.PageLineCount;
  cs.PendingLine.clear();
}

}  // namespace volumar

namespace volumar {

void ErrWriteMessage(std::string_view line) {
  ErrWriteLine(line);
}

void ErrWriteProgress(std::string_view text) {
  ErrWrite(text);
}

}  // namespace volumar
