// The console service: standard handles, redirection, screen size, key reading, screen
// clearing and the raw writers behind standard output and the error handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volumar::platform {

// A key press as the PC keyboard reports it: the character, or 0 and the scan code.
struct TKey {
  uint8_t Char = 0;
  uint8_t Scan = 0;
  bool operator==(const TKey&) const = default;
};

// Scan codes of the keys the program acts on.
inline constexpr uint8_t ScanF1 = 59, ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanEnd = 79,
                         ScanDown = 80, ScanPgDn = 81;
inline constexpr TKey EndKey{0, ScanEnd};
// Not a key: ReadKey gives it when the screen changed under the program (the terminal was
// resized, or the program was stopped with Ctrl+Z and continued), so that the caller can
// measure the screen again and redraw it.
inline constexpr uint8_t ScanScreenChanged = 0xFF;
inline constexpr TKey ScreenChangedKey{0, ScanScreenChanged};

// How a write to standard output ended. A reader that went away (a closed pipe) is told apart
// from a failure: the first ends the program quietly, the second is reported.
enum class TWriteOutcome { woWritten, woReaderGone, woFailed };

class IConsoleIo {
 public:
  virtual ~IConsoleIo() = default;
  // Which standard handle cannot be had at start: 0 none, 1 output, 2 error, 3 input.
  virtual int MissingHandle() = 0;
  // Size of standard output's screen; false when output is a file or a pipe.
  virtual bool QueryScreen(int32_t& rows, int32_t& cols) = 0;
  // Waits for one key; a console input that cannot be read gives EndKey. May give
  // ScreenChangedKey instead of a key.
  virtual TKey ReadKey() = 0;
  // True when the last ReadKey gave EndKey because the input could not be read (no console,
  // end of input), not because End was pressed.
  virtual bool KeyReadFailed() const = 0;
  virtual void ClearScreen() = 0;
  // True when the error handle is a terminal (a console on Windows): progress text goes there
  // only then.
  virtual bool ErrIsTerminal() = 0;
  // The width in columns of the error handle's terminal; 0 when it cannot tell.
  virtual int32_t ErrColumns() = 0;
  // Writes to the error handle, terminal or not; a failure has nowhere to be reported.
  virtual void WriteErr(std::string_view text) = 0;
  // Writes all of text to standard output (the console module does the buffering); on a
  // failure, reason gets the system's words for it. Text is the program's UTF-8: a console
  // shows it as itself, a file or pipe gets it in the form SetUtf8Output chose.
  virtual TWriteOutcome WriteOut(std::string_view text, std::string* reason) = 0;
  // How standard output and the error handle are written when they are a file or a pipe:
  // UTF-8 as it stands, or (Windows, unless utf8) in the ANSI code page that Windows programs
  // read, with '?' for the characters it lacks. By default, as on POSIX, text is written as it
  // stands either way.
  virtual void SetUtf8Output(bool /*utf8*/) {}
  // True once a character of standard output was written as '?' for want of the code page.
  virtual bool OutputCharsReplaced() { return false; }
  // The charset a page written to standard output declares.
  virtual std::string OutputCharset() { return "utf-8"; }
  // Puts the terminal back as the program found it (every exit path calls this).
  virtual void RestoreTerminal() = 0;
  // True when the terminals of the standard handles take escape sequences that move the
  // cursor and erase (not so on a terminal that says it is dumb, nor on the Windows console,
  // whose screen is written through its own calls): without them the program uses carriage
  // returns, backspaces and blanks only, and clearing the screen writes nothing.
  virtual bool TakesEscapes() { return false; }
  // What the terminal gets when a signal (Ctrl+C, a kill, a hang-up) ends the program while a
  // line stands on it that must not stay there: the progress line on the error handle, the
  // viewer's status line on standard output. Empty when none stands.
  enum TStandingLine { slProgress, slStatus };
  virtual void SetStandingErase(TStandingLine /*line*/, std::string_view /*text*/) {}
};

// The console in use: the native one unless a test injected another.
IConsoleIo& ConsoleIo();
// Injects a console (tests); nullptr restores the native one.
void SetConsoleIo(IConsoleIo* io);
IConsoleIo& NativeConsoleIo();

}  // namespace volumar::platform
