// Windows console: the standard handles, the screen buffer, console input records.
#include "platform/console_io_win32.h"

#include <windows.h>

#include <algorithm>

#include "platform/key_decoder.h"
#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

constexpr DWORD ProcessedInputOnly = 1;  // ENABLE_PROCESSED_INPUT: no line editing, no echo
constexpr WORD TextAttr = 7;             // light grey on black

// The input mode the program found, put back at every exit and when Ctrl+C or a closed
// window ends the process the system's way.
HANDLE ModeHandle = nullptr;
DWORD SavedInputMode = 0;
volatile LONG ModeChanged = 0;

void RestoreInputMode() {
  if (InterlockedExchange(&ModeChanged, 0)) SetConsoleMode(ModeHandle, SavedInputMode);
}

BOOL WINAPI OnConsoleControl(DWORD) {
  RestoreInputMode();
  return FALSE;  // the default handling still ends the process
}

// The reading end of a pipe was closed: the reader asked for no more.
bool ReaderGone(DWORD code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
}

TWriteOutcome WriteFailed(DWORD code, std::string* reason) {
  if (ReaderGone(code)) return TWriteOutcome::woReaderGone;
  if (reason != nullptr) *reason = SystemErrorText(code);
  return TWriteOutcome::woFailed;
}

TWriteOutcome NothingWritten(std::string* reason) {
  if (reason != nullptr) *reason = "nothing could be written";
  return TWriteOutcome::woFailed;
}

// All of bytes to a file or a pipe.
TWriteOutcome WriteBytes(HANDLE h, std::string_view bytes, std::string* reason) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr))
      return WriteFailed(GetLastError(), reason);
    if (written == 0) return NothingWritten(reason);
    bytes.remove_prefix(written);
  }
  return TWriteOutcome::woWritten;
}

// Text to a console in UTF-16, so that every name shows as itself whatever the console's
// code page.
TWriteOutcome WriteConsoleText(HANDLE h, std::string_view text, std::string* reason) {
  const std::wstring wide = Widen(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    // Pieces the console takes at once, never cut between the halves of a pair.
    size_t n = std::min<size_t>(rest.size(), 16384);
    if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(n), &written, nullptr))
      return WriteFailed(GetLastError(), reason);
    if (written == 0) return NothingWritten(reason);
    rest.remove_prefix(written);
  }
  return TWriteOutcome::woWritten;
}

class TWin32ConsoleIo : public IConsoleIo {
 public:
  TWin32ConsoleIo(HANDLE out, HANDLE err, HANDLE in, bool ownsInputMode)
      : out_(out), err_(err), in_(in) {
    if (out_ == INVALID_HANDLE_VALUE)
      missing_ = 1;
    else if (err_ == INVALID_HANDLE_VALUE)
      missing_ = 2;
    else if (in_ == INVALID_HANDLE_VALUE)
      missing_ = 3;
    if (missing_ != 0) return;
    DWORD outMode = 0;
    outConsole_ = GetConsoleMode(out_, &outMode) != 0;
    // Every key press arrives at once and unechoed; Ctrl+C keeps its system meaning. When
    // input is no console the call fails, which is as good.
    if (ownsInputMode) {
      DWORD mode = 0;
      if (GetConsoleMode(in_, &mode)) {
        ModeHandle = in_;
        SavedInputMode = mode;
        InterlockedExchange(&ModeChanged, 1);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
      }
    }
    SetConsoleMode(in_, ProcessedInputOnly);
  }

  int MissingHandle() override { return missing_; }

  bool QueryScreen(int32_t& rows, int32_t& cols) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return false;
    // The buffer, not the window: a console scrolled back holds the whole report page.
    rows = static_cast<int16_t>(info.dwSize.Y);
    cols = static_cast<int16_t>(info.dwSize.X);
    return true;
  }

  TKey ReadKey() override {
    for (;;) {
      INPUT_RECORD rec{};
      DWORD count = 0;
      if (!ReadConsoleInputA(in_, &rec, 1, &count) || count == 0) {
        readFailed_ = true;
        return EndKey;
      }
      if (rec.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = rec.Event.KeyEvent;
      const std::optional<TKey> key =
          KeyFromConsoleEvent({k.bKeyDown != 0, static_cast<uint8_t>(k.uChar.AsciiChar),
                               k.wVirtualKeyCode, k.wVirtualScanCode, k.dwControlKeyState});
      if (!key) continue;
      readFailed_ = false;
      return *key;
    }
  }

  bool KeyReadFailed() const override { return readFailed_; }

  void ClearScreen() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    const DWORD cells = static_cast<DWORD>(std::max<SHORT>(info.dwSize.X, 0)) *
                        static_cast<DWORD>(std::max<SHORT>(info.dwSize.Y, 0));
    const COORD origin{0, 0};
    DWORD done = 0;
    FillConsoleOutputAttribute(out_, TextAttr, cells, origin, &done);
    FillConsoleOutputCharacterA(out_, ' ', cells, origin, &done);
    SetConsoleCursorPosition(out_, origin);
  }

  bool ErrIsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(err_, &mode) != 0;
  }

  int32_t ErrColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(err_, &info)) return 0;
    return static_cast<int16_t>(info.dwSize.X);
  }

  void WriteErr(std::string_view text) override {
    // A failure has nowhere to be reported.
    if (ErrIsTerminal())
      WriteConsoleText(err_, text, nullptr);
    else
      WriteRedirected(err_, text, nullptr, nullptr);
  }

  TWriteOutcome WriteOut(std::string_view text, std::string* reason) override {
    return outConsole_ ? WriteConsoleText(out_, text, reason)
                       : WriteRedirected(out_, text, reason, &replaced_);
  }

  void SetUtf8Output(bool utf8) override { utf8Output_ = utf8; }
  bool OutputCharsReplaced() override { return replaced_; }
  std::string OutputCharset() override { return utf8Output_ ? "utf-8" : CodePageCharset(); }

  void RestoreTerminal() override { RestoreInputMode(); }

 private:
  // A file or pipe takes the text in the form chosen; replaced is set when a character had to
  // become '?'.
  TWriteOutcome WriteRedirected(HANDLE h, std::string_view text, std::string* reason,
                                bool* replaced) {
    if (utf8Output_) return WriteBytes(h, text, reason);
    bool lost = false;
    const TWriteOutcome outcome = WriteBytes(h, CodePageText(text, lost), reason);
    if (lost && replaced != nullptr) *replaced = true;
    return outcome;
  }

  HANDLE out_;
  HANDLE err_;
  HANDLE in_;
  bool outConsole_ = false;
  int missing_ = 0;
  bool readFailed_ = false;
  bool utf8Output_ = false;
  bool replaced_ = false;
};

}  // namespace

IConsoleIo& NativeConsoleIo() {
  static TWin32ConsoleIo io(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE),
                            GetStdHandle(STD_INPUT_HANDLE), true);
  return io;
}

std::unique_ptr<IConsoleIo> NewWin32ConsoleIo(void* outHandle, void* errHandle, void* inHandle) {
  return std::make_unique<TWin32ConsoleIo>(outHandle, errHandle, inHandle, false);
}

}  // namespace volumar::platform
