// The console layer and the writers to standard output, plain and paged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_io.h"

namespace volumar {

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
  uint16_t TextAttr = 7;
  // The paged writer.
  bool PagingEnabled = true;
  std::string PendingLine;
  // Wide enough never to wrap, so every screen size pauses once a screenful.
  int64_t PageLineCount = -2;
};

extern TConsoleState ConsoleState;

// Puts the record back to its start values (tests).
void ResetConsoleState();

// Fills TConsoleState from the console service; ends the program when a handle is missing.
void ConsoleInit();
TKey ReadKey();
void ClearScreen();
void ErrWrite(std::string_view text);
void ErrWriteLine(std::string_view text);

// Standard output. Written at once to a terminal; to a file or pipe it is buffered and
// flushed before any key is read and on every way the program ends.
void OutWrite(std::string_view text);
void OutWriteLine(std::string_view text);
void OutFlush();

// One line through the pager: pauses after each screenful with the prompt.
void WriteLine(std::string_view text);

inline constexpr std::string_view PagerPrompt =
    "-- [Enter] & [Space]=page, [End]=continuous, [Esc]=exit, [j] & [k]=line --";

}  // namespace volumar

namespace volumar {

// A message line on the error handle (scan problems and the like).
void ErrWriteMessage(std::string_view line);
// Progress text on the error handle (the spinner).
void ErrWriteProgress(std::string_view text);

}  // namespace volumar
