// The console layer and the writers to standard output, plain and paged.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_io.h"

namespace volumar {

// The turning bar of the scan and of the progress line, one character a step.
inline constexpr std::string_view SpinnerChars = "|/-\\";

using platform::TKey;

struct TConsoleState {
  // The standard handles belong to the platform's console service; these record which
  // descriptors (POSIX) or handles (Windows) it uses.
  intptr_t OutHandle = 1;
  intptr_t ErrHandle = 2;
  intptr_t InHandle = 0;
  bool OutputRedirected = false;
  int32_t ScreenRows = 24;  // index of the last screen row
  int32_t ScreenCols = 80;
  // Above 0: each line written to a terminal is cut to this many columns, so that it takes
  // one screen row (the viewer sets it; redirected output is never cut).
  int32_t LineColumns = 0;
  // Screen rows taken by the messages written whole (WriteMessageLine) while the viewer runs,
  // since its last drawing, so that it knows where its lines stand.
  int32_t MessageRows = 0;
  uint16_t TextAttr = 7;
  // The paged writer.
  bool PagingEnabled = true;
  std::string PendingLine;
  // Wide enough never to wrap, so every screen size pauses once a screenful.
  int64_t PageLineCount = -2;
  // How standard output was lost (woWritten while it works), and the system's reason for a
  // failure. Once lost, nothing more is written to it.
  platform::TWriteOutcome OutputLoss = platform::TWriteOutcome::woWritten;
  std::string OutputLossReason;
  // Standard output had a character its code page lacks written as '?', and the error handle
  // was told so.
  bool CharsReplacedNoted = false;
  // The progress line on the error handle: up from BeginProgress to EndProgress, and only on
  // a terminal. Columns: what stands on that row now, the cursor at its start.
  bool ProgressUp = false;
  int32_t ProgressColumns = 0;
  int32_t ProgressWidth = 80;  // the error terminal's columns
  uint32_t ProgressTicks = 0;
  uint8_t ProgressSpinner = 0;
  std::chrono::steady_clock::time_point ProgressStart;
  std::chrono::steady_clock::time_point ProgressDrawn;
};

// Thrown by the writers to standard output when it can no longer be written; ConsoleState
// says how. The program entry catches it and ends through the exit path.
struct TOutputLost {};

extern TConsoleState ConsoleState;

// Puts the record back to its start values (tests).
void ResetConsoleState();

// Fills TConsoleState from the console service; ends the program when a handle is missing.
void ConsoleInit();
// Measures the screen (again) into ScreenRows, ScreenCols and OutputRedirected.
void MeasureScreen();
TKey ReadKey();
void ClearScreen();

// Spinner and progress text: on the error handle, and only when it is a terminal, so that a
// log of the run holds no backspaces.
void ErrWriteProgress(std::string_view text);
// A warning or error line: on the error handle always, terminal or not, with the line end.
// A progress line standing on the terminal is erased first, and comes back at its next drawing.
void ErrWriteMessage(std::string_view line);

// The progress line of a scan, on a terminal's error handle only: firstText at once (the
// cursor left at its start), then a spinner and what figures gives for the time since, redrawn
// at most ten times a second, cut to the screen's width so that it never wraps.
using TProgressFigures = std::string (*)(std::chrono::seconds elapsed);
void BeginProgress(std::string_view firstText, TProgressFigures figures);
// The one call per folder of a scan; false when no progress line is up. Only every 32nd call
// reads the clock, so that a scan pays next to nothing for the line.
bool TickProgress();
// Blanks the whole line, leaving the cursor at its start.
void EndProgress();
// The viewer's status line (or the pager's prompt) of columns stands at the cursor's row (0:
// none stands): a signal that ends the program blanks it.
void SetStatusStanding(int32_t columns);
// A message of the options, the drive or the scan: through the pager when standard output is
// a terminal, else on the error handle, so that a redirected report holds the report alone.
void WriteNotice(std::string_view line);

// Standard output. Written at once to a terminal; to a file or pipe it is buffered and
// flushed before any key is read and on every way the program ends. Every write is checked:
// the first that fails throws TOutputLost, and later ones write nothing.
void OutWrite(std::string_view text);
void OutWriteLine(std::string_view text);
void OutFlush();

// What F1 asks for: the help manual, which only the program's driver knows how to open. With
// none installed the key does nothing.
using THelpAction = void (*)();
void SetHelpAction(THelpAction action);
void RunHelpAction();

// One line through the pager: pauses after each screenful with the prompt. A line wider than
// the screen counts every row it wraps onto.
void WriteLine(std::string_view text);

// A message on standard output that the viewer or the pager shows among its lines: never cut
// to the screen's width, so it may wrap onto several rows, which are counted.
void WriteMessageLine(std::string_view text);

// The screen rows a line of text takes on a terminal of ScreenCols columns, counted as a
// console that wraps at once counts them: a line of exactly the width takes two.
int32_t ScreenRowsOf(std::string_view text);

inline constexpr std::string_view PagerPrompt =
    "-- [Enter] & [Space]=page, [End]=continuous, [Esc]=exit, [j] & [k]=line --";

}  // namespace volumar
