#include "console/console.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "console/text.h"
#include "platform/platform_text.h"
#include "settings/program_exit.h"

namespace volumar {

TConsoleState ConsoleState;

namespace {

// Output to a file or pipe collects here so that long reports cost few system calls.
std::string OutBuffer;
constexpr size_t OutBufferLimit = 64 * 1024;

THelpAction HelpAction = nullptr;
TProgressFigures ProgressFigures = nullptr;

bool OutputLost() {
  return ConsoleState.OutputLoss != platform::TWriteOutcome::woWritten;
}

constexpr std::string_view CharsReplacedText =
    "Characters that the code page of the report lacks are written as ?; -utf8 writes the "
    "report in UTF-8.";

// Writes text to standard output; false, with the loss recorded, when that failed. The first
// character a code page could not hold is noted, once: the report is whole, yet not every
// name in it reads as itself.
bool Deliver(std::string_view text) {
  std::string reason;
  auto& io = platform::ConsoleIo();
  const platform::TWriteOutcome outcome = io.WriteOut(text, &reason);
  if (!ConsoleState.CharsReplacedNoted && io.OutputCharsReplaced()) {
    ConsoleState.CharsReplacedNoted = true;
    ErrWriteMessage(CharsReplacedText);
  }
  if (outcome == platform::TWriteOutcome::woWritten) return true;
  ConsoleState.OutputLoss = outcome;
  ConsoleState.OutputLossReason = reason;
  return false;
}

}  // namespace

void ResetConsoleState() {
  OutBuffer.clear();
  ProgressFigures = nullptr;
  ConsoleState = TConsoleState{};
}

void SetHelpAction(THelpAction action) {
  HelpAction = action;
}

void RunHelpAction() {
  if (HelpAction != nullptr) HelpAction();
}

void ConsoleInit() {
  auto& io = platform::ConsoleIo();
  // Indexed by the handle the console service could not get (1 output, 2 error, 3 input).
  static constexpr std::string_view MissingHandleText[] = {"", "Cannot get console output handle.",
                                                           "Cannot get console error handle.",
                                                           "Cannot get console input handle."};
  if (int missing = io.MissingHandle(); missing >= 1 && missing <= 3) {
    io.WriteOut(MissingHandleText[missing], nullptr);
    io.WriteOut(platform::LineEnd, nullptr);
    ExitProgram(0);
  }
  MeasureScreen();
}

void MeasureScreen() {
  int32_t rows = 0, cols = 0;
  if (platform::ConsoleIo().QueryScreen(rows, cols)) {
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

void ErrWriteProgress(std::string_view text) {
  auto& io = platform::ConsoleIo();
  if (io.ErrIsTerminal()) io.WriteErr(text);
}

namespace {

// The columns the progress line may take: the error terminal's width as it is now (it may have
// been resized since the last drawing), less the last column, so that the line never wraps.
int32_t ProgressRoom() {
  auto& cs = ConsoleState;
  const int32_t columns = platform::ConsoleIo().ErrColumns();
  if (columns > 0) cs.ProgressWidth = columns;
  return std::max(cs.ProgressWidth - 1, 1);
}

// What takes the line off the row, the cursor left at the row's start. A terminal that takes
// escapes erases to the end of the screen: a line that a narrower window rewrapped onto two
// rows goes whole. Elsewhere blanks go over the columns the line took, never past the width.
std::string ProgressErase(int32_t columns) {
  if (platform::ConsoleIo().TakesEscapes()) return "\r\x1b[J";
  const int32_t blanks = std::min(columns, ProgressRoom());
  return "\r" + RepeatChar(blanks, " ") + "\r";
}

// Writes line (already cut to the room) over the row, and tells the console what a fatal signal
// must write to take it away.
void ShowProgressLine(std::string line) {
  auto& cs = ConsoleState;
  auto& io = platform::ConsoleIo();
  const int32_t columns = static_cast<int32_t>(TextColumns(line));
  if (io.TakesEscapes()) {
    line = "\r" + line + "\x1b[J\r";
  } else {
    // A shorter line blanks what the longer one before it left.
    const int32_t blanks = std::min(cs.ProgressColumns, ProgressRoom()) - columns;
    line = "\r" + line + RepeatChar(blanks, " ") + "\r";
  }
  io.WriteErr(line);
  cs.ProgressColumns = columns;
  io.SetStandingErase(platform::IConsoleIo::slProgress, ProgressErase(columns));
}

// Takes the line off the row, the cursor at the row's start.
void BlankProgress() {
  auto& cs = ConsoleState;
  if (cs.ProgressColumns <= 0) return;
  auto& io = platform::ConsoleIo();
  io.WriteErr(ProgressErase(cs.ProgressColumns));
  io.SetStandingErase(platform::IConsoleIo::slProgress, {});
  cs.ProgressColumns = 0;
}

void DrawProgress(std::chrono::steady_clock::time_point now) {
  auto& cs = ConsoleState;
  cs.ProgressDrawn = now;
  std::string line(1, SpinnerChars[cs.ProgressSpinner % SpinnerChars.size()]);
  cs.ProgressSpinner = static_cast<uint8_t>((cs.ProgressSpinner + 1) % SpinnerChars.size());
  line += "  ";
  line += ProgressFigures(std::chrono::duration_cast<std::chrono::seconds>(now - cs.ProgressStart));
  line.resize(FirstColumns(line, static_cast<size_t>(ProgressRoom())).size());
  ShowProgressLine(std::move(line));
}

}  // namespace

void BeginProgress(std::string_view firstText, TProgressFigures figures) {
  auto& cs = ConsoleState;
  if (!platform::ConsoleIo().ErrIsTerminal()) return;
  ProgressFigures = figures;
  cs.ProgressUp = true;
  // Standard output may be a file, or another terminal than the error handle's.
  cs.ProgressWidth = cs.ScreenCols;
  cs.ProgressColumns = 0;
  cs.ProgressTicks = 0;
  cs.ProgressStart = std::chrono::steady_clock::now();
  // The first figures come at the first look at the clock; redraws then wait their turn.
  cs.ProgressDrawn = cs.ProgressStart - std::chrono::seconds(1);
  ShowProgressLine(std::string(FirstColumns(firstText, static_cast<size_t>(ProgressRoom()))));
}

void SetStatusStanding(int32_t columns) {
  platform::ConsoleIo().SetStandingErase(
      platform::IConsoleIo::slStatus,
      columns > 0 ? "\r" + RepeatChar(columns, " ") + "\r" : std::string());
}

bool TickProgress() {
  auto& cs = ConsoleState;
  if (!cs.ProgressUp) return false;
  if ((++cs.ProgressTicks & 31) != 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - cs.ProgressDrawn >= std::chrono::milliseconds(100)) DrawProgress(now);
  return true;
}

void EndProgress() {
  auto& cs = ConsoleState;
  if (!cs.ProgressUp) return;
  BlankProgress();
  cs.ProgressUp = false;
  ProgressFigures = nullptr;
}

void ErrWriteMessage(std::string_view line) {
  if (ConsoleState.ProgressUp) BlankProgress();
  std::string text(line);
  text += platform::LineEnd;
  platform::ConsoleIo().WriteErr(text);
}

void WriteNotice(std::string_view line) {
  if (ConsoleState.OutputRedirected)
    ErrWriteMessage(line);
  else
    WriteLine(line);
}

void OutWrite(std::string_view text) {
  if (OutputLost()) return;
  if (!ConsoleState.OutputRedirected) {
    OutFlush();
    // Standard output is most often the progress line's terminal too.
    if (ConsoleState.ProgressUp) BlankProgress();
    if (!Deliver(text)) throw TOutputLost{};
    return;
  }
  OutBuffer.append(text);
  if (OutBuffer.size() >= OutBufferLimit) OutFlush();
}

void OutWriteLine(std::string_view text) {
  if (OutputLost()) return;
  if (!ConsoleState.OutputRedirected) {
    std::string line(ConsoleState.LineColumns > 0
                         ? FirstColumns(text, static_cast<size_t>(ConsoleState.LineColumns))
                         : text);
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
  const bool delivered = OutputLost() || Deliver(OutBuffer);
  OutBuffer.clear();
  if (!delivered) throw TOutputLost{};
}

void WriteLine(std::string_view text) {
  auto& cs = ConsoleState;
  cs.PendingLine.append(text);
  if (cs.PagingEnabled) {
    // Every row the line takes is counted before it is written: a line that wraps must not
    // push the screen's first lines off before they were read.
    const int32_t rows = ScreenRowsOf(cs.PendingLine);
    cs.PageLineCount += rows;
    if (cs.PageLineCount > cs.ScreenRows - 2) {
      OutWrite(PagerPrompt);
      SetStatusStanding(static_cast<int32_t>(PagerPrompt.size()));
      TKey key = ReadKey();
      while (key == platform::ScreenChangedKey) {  // the next pause comes at the new height
        MeasureScreen();
        key = ReadKey();
      }
      SetStatusStanding(0);
      OutWrite(EraseBackText(static_cast<int>(PagerPrompt.size())));
      const char upper = platform::AsciiUpper(static_cast<char>(key.Char));
      if (key.Char == 27) {
        cs.PendingLine.clear();
        ExitProgram(0);
      } else if (key.Char == 0 && key.Scan == platform::ScanEnd) {
        cs.PagingEnabled = false;
      } else if (key.Char == 0 && key.Scan == platform::ScanF1) {
        RunHelpAction();
      } else if (upper == 'J' || upper == 'K') {
        cs.PageLineCount = cs.ScreenRows - 2;  // the next line pauses again
      } else {
        // The line stands on the prompt's row, the rest of its rows below.
        cs.PageLineCount = rows - 1;
      }
    }
  }
  OutWriteLine(cs.PendingLine);
  cs.PendingLine.clear();
}

int32_t ScreenRowsOf(std::string_view text) {
  const int64_t columns = static_cast<int64_t>(TextColumns(text));
  const int64_t width = std::max(ConsoleState.ScreenCols, 1);
  return static_cast<int32_t>(std::min<int64_t>(columns / width + 1, INT32_MAX));
}

void WriteMessageLine(std::string_view text) {
  auto& cs = ConsoleState;
  const int32_t cut = std::exchange(cs.LineColumns, 0);
  struct TRestore {
    int32_t& Columns;
    int32_t Value;
    ~TRestore() { Columns = Value; }
  } restore{cs.LineColumns, cut};
  OutWriteLine(text);
  if (cs.OutputRedirected) return;
  const int32_t rows = ScreenRowsOf(text);
  if (cut > 0) cs.MessageRows += rows;
  // The pager's next pause comes a screenful after the rows it took.
  if (cs.PagingEnabled) cs.PageLineCount += rows;
}

}  // namespace volumar
