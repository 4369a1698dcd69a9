// POSIX terminal: isatty and TIOCGWINSZ for the screen, non-canonical input for keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/console_io.h"
#include "platform/key_decoder.h"

namespace volumar::platform {

namespace {

// The terminal mode to put back, shared with the signal handler: only these two plain
// values are touched there, and tcsetattr is async-signal-safe.
struct termios SavedMode;
volatile sig_atomic_t RawActive = 0;

void RestoreSavedMode() {
  if (RawActive) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedMode);
    RawActive = 0;
  }
}

// Ctrl+C (and a hang-up or kill) while a key is awaited ends the program as the system would,
// but never with the terminal left in non-canonical mode.
void OnFatalSignal(int sig) {
  RestoreSavedMode();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what the parent asked for
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Raw mode for exactly one key: entered here, left when the guard goes.
class TRawModeGuard {
 public:
  TRawModeGuard() {
    if (tcgetattr(STDIN_FILENO, &SavedMode) != 0) return;
    InstallSignalGuards();
    struct termios raw = SavedMode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C interrupts
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    RawActive = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) RawActive = 0;
  }
  ~TRawModeGuard() { RestoreSavedMode(); }
  TRawModeGuard(const TRawModeGuard&) = delete;
  TRawModeGuard& operator=(const TRawModeGuard&) = delete;
};

class TFdByteSource : public IByteSource {
 public:
  int ReadByte(int timeoutMs) override {
    if (timeoutMs >= 0) {
      struct pollfd p {
        STDIN_FILENO, POLLIN, 0
      };
      int r;
      do r = poll(&p, 1, timeoutMs);
      while (r < 0 && errno == EINTR);
      if (r <= 0) return -1;
    }
    unsigned char c;
    ssize_t n;
    do n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1) return c;
    atEnd = true;
    return -1;
  }
  bool AtEnd() const { return atEnd; }

 private:
  bool atEnd = false;
};

TWriteOutcome WriteAll(int fd, std::string_view text, std::string* reason = nullptr) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return TWriteOutcome::woReaderGone;
      if (reason != nullptr) *reason = strerror(errno);
      return TWriteOutcome::woFailed;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return TWriteOutcome::woWritten;
}

// A standard descriptor the program was started without is held by /dev/null opened for
// reading only: no file the program opens later can take its number and receive the report,
// and a write to it still fails (EBADF), so the loss is reported.
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

class TPosixConsoleIo : public IConsoleIo {
 public:
  TPosixConsoleIo() {
    HoldClosedStandardDescriptors();
    // A reader that closes the pipe early shows as EPIPE from write: the program then ends
    // through its exit path, with the terminal restored, instead of being killed mid-write.
    signal(SIGPIPE, SIG_IGN);
  }

  int MissingHandle() override { return 0; }

  bool QueryScreen(int32_t& rows, int32_t& cols) override {
    if (!isatty(STDOUT_FILENO)) return false;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row;
      cols = ws.ws_col;
    } else {
      rows = 25;  // a terminal that cannot tell its size: the classic console
      cols = 80;
    }
    return true;
  }

  TKey ReadKey() override {
    readFailed = true;
    if (!isatty(STDIN_FILENO)) return EndKey;
    TRawModeGuard raw;
    TFdByteSource bytes;
    TKey key = DecodeKey(bytes);
    readFailed = bytes.AtEnd();
    return key;
  }

  bool KeyReadFailed() const override { return readFailed; }

  void ClearScreen() override { WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J\x1b[3J"); }

  bool ErrIsTerminal() override {
    // Asked once: the spinner asks for every folder.
    if (errIsTerminal < 0) errIsTerminal = isatty(STDERR_FILENO) ? 1 : 0;
    return errIsTerminal != 0;
  }

  void WriteErr(std::string_view text) override { WriteAll(STDERR_FILENO, text); }

  TWriteOutcome WriteOut(std::string_view text, std::string* reason) override {
    return WriteAll(STDOUT_FILENO, text, reason);
  }

  void RestoreTerminal() override { RestoreSavedMode(); }

 private:
  int errIsTerminal = -1;
  bool readFailed = false;
};

}  // namespace

IConsoleIo& NativeConsoleIo() {
  static TPosixConsoleIo io;
  return io;
}

}  // namespace volumar::platform
