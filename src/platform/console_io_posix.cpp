// POSIX terminal: isatty and TIOCGWINSZ for the screen, non-canonical input for keys.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console_io.h"
#include "platform/key_decoder.h"
#include "platform/scoped_handle.h"

namespace volumar::platform {

namespace {

// The terminal modes, shared with the signal handlers: only these plain values are touched
// there, and tcsetattr is async-signal-safe. SavedMode is the user's, RawMode the one a key
// is read in; RawWanted says a key is awaited, RawActive that RawMode is set now (it is not
// while the program is stopped).
struct termios SavedMode;
struct termios RawMode;
volatile sig_atomic_t RawWanted = 0;
volatile sig_atomic_t RawActive = 0;

// Written by the handlers when the screen changed (resized, or shown again after a stop), so
// that a key read waiting in poll wakes up and reports it.
int WakePipe[2] = {-1, -1};

void RestoreSavedMode() {
  if (RawActive) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedMode);
    RawActive = 0;
  }
}

// The mode and RawActive change together: a Ctrl+Z that came between them would find the
// terminal raw but RawActive unset, and leave the shell a terminal without echo. The
// handlers call this too, where changing the mask is as safe.
void SetRawMode() {
  sigset_t block, before;
  sigemptyset(&block);
  for (int sig : {SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &before);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &RawMode) == 0) RawActive = 1;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void WakeKeyReader() {
  if (WakePipe[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(WakePipe[1], &byte, 1);  // a full pipe already wakes it
}

// What stands on the terminal and must go with the program (the viewer's status line on
// standard output, the progress line on the error handle): the handler writes these bytes.
// The length is set to 0 while the bytes change, so the handler never writes a half-made text.
struct TStandingErase {
  int Fd;
  char Text[512];
  volatile sig_atomic_t Length;
};
TStandingErase StandingErases[] = {{STDERR_FILENO, {}, 0}, {STDOUT_FILENO, {}, 0}};

// Ctrl+C (and a hang-up or kill) ends the program as the system would, but never with the
// terminal left in non-canonical mode or a progress or status line standing on it.
void OnFatalSignal(int sig) {
  for (const TStandingErase& e : StandingErases) {
    if (const sig_atomic_t n = e.Length; n > 0) {
      [[maybe_unused]] ssize_t written = write(e.Fd, e.Text, static_cast<size_t>(n));
    }
  }
  RestoreSavedMode();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnScreenResized(int) {
  const int saved = errno;
  WakeKeyReader();
  errno = saved;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Ctrl+Z: the shell gets its terminal back in the user's modes while the program is stopped,
// then the stop itself is the system's own.
void OnStop(int) {
  const int saved = errno;
  RestoreSavedMode();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, &before);
  raise(SIGTSTP);
  // Continued: OnContinue has put the modes back. In an orphaned process group the system
  // drops the stop, and the key reader's modes are set again here.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (RawWanted && !RawActive) SetRawMode();
  InstallHandler(SIGTSTP, OnStop);
  errno = saved;
}

// After any stop (Ctrl+Z, or SIGSTOP from outside) the shell has used the terminal: the key
// reader's modes are set again and the screen is drawn anew.
void OnContinue(int) {
  const int saved = errno;
  if (RawWanted && !RawActive) SetRawMode();
  WakeKeyReader();
  errno = saved;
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
  if (pipe(WakePipe) != 0) {
    WakePipe[0] = WakePipe[1] = -1;
    return;
  }
  for (int fd : WakePipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  InstallHandler(SIGWINCH, OnScreenResized);
  InstallHandler(SIGCONT, OnContinue);
  struct sigaction old {};
  sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) InstallHandler(SIGTSTP, OnStop);
}

// True (once per burst of signals) when the screen changed since the last call.
bool TakeScreenChange() {
  if (WakePipe[0] < 0) return false;
  char buf[64];
  bool any = false;
  while (RetryOnInterrupt([&] { return read(WakePipe[0], buf, sizeof buf); }) > 0) any = true;
  return any;
}

// Raw mode for exactly one key: entered here, left when the guard goes.
class TRawModeGuard {
 public:
  TRawModeGuard() {
    if (tcgetattr(STDIN_FILENO, &SavedMode) != 0) return;
    InstallSignalGuards();
    RawMode = SavedMode;
    RawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C interrupts
    RawMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    RawMode.c_cc[VMIN] = 1;
    RawMode.c_cc[VTIME] = 0;
    RawWanted = 1;
    SetRawMode();
  }
  ~TRawModeGuard() {
    RawWanted = 0;
    RestoreSavedMode();
  }
  TRawModeGuard(const TRawModeGuard&) = delete;
  TRawModeGuard& operator=(const TRawModeGuard&) = delete;
};

class TFdByteSource : public IByteSource {
 public:
  int ReadByte(int timeoutMs) override {
    // A wait for a new key also watches for screen changes; the rest of an escape sequence
    // is read without, and a change then waits for the next key.
    const bool watch = timeoutMs < 0 && WakePipe[0] >= 0;
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
    const int r = RetryOnInterrupt([&] { return poll(p, watch ? 2 : 1, timeoutMs); });
    if (r == 0) return -1;  // nothing in time
    if (watch && (p[1].revents & POLLIN) && TakeScreenChange()) return ScreenChangedByte;
    unsigned char c;
    const ssize_t n = RetryOnInterrupt([&] { return read(STDIN_FILENO, &c, 1); });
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
    const ssize_t n = RetryOnInterrupt([&] { return write(fd, p, left); });
    if (n < 0) {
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
    TDescriptor held(open("/dev/null", O_RDONLY));
    // The lowest free number is the closed one itself: then it stays, held.
    if (held.Get() == fd)
      held.Release();
    else if (held)
      dup2(held.Get(), fd);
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
    // From the first measure on, a resize or a stop is noticed even before the first key.
    if (isatty(STDIN_FILENO)) InstallSignalGuards();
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

  // Never "ESC [3J" as well: the scrollback is the user's. A dumb terminal would show the
  // escapes as text: its screen is never cleared, the next lines follow below.
  void ClearScreen() override {
    if (TakesEscapes()) WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J");
  }

  // TERM unset or dumb (an editor's shell buffer, a serial line): no escapes, as more and less
  // do. Asked once: the environment of a run does not change.
  bool TakesEscapes() override {
    if (takesEscapes < 0) {
      const char* term = getenv("TERM");
      takesEscapes = term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0 ? 1 : 0;
    }
    return takesEscapes != 0;
  }

  void SetStandingErase(TStandingLine line, std::string_view text) override {
    TStandingErase& e = StandingErases[line == slProgress ? 0 : 1];
    e.Length = 0;
    if (text.empty()) return;
    InstallSignalGuards();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const size_t n = std::min(text.size(), sizeof e.Text);
    memcpy(e.Text, text.data(), n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    e.Length = static_cast<sig_atomic_t>(n);
  }

  bool ErrIsTerminal() override {
    // Asked once: the spinner asks for every folder.
    if (errIsTerminal < 0) errIsTerminal = isatty(STDERR_FILENO) ? 1 : 0;
    return errIsTerminal != 0;
  }

  int32_t ErrColumns() override {
    struct winsize ws {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
  }

  void WriteErr(std::string_view text) override { WriteAll(STDERR_FILENO, text); }

  TWriteOutcome WriteOut(std::string_view text, std::string* reason) override {
    return WriteAll(STDOUT_FILENO, text, reason);
  }

  void RestoreTerminal() override { RestoreSavedMode(); }

 private:
  int errIsTerminal = -1;
  int takesEscapes = -1;
  bool readFailed = false;
};

}  // namespace

IConsoleIo& NativeConsoleIo() {
  static TPosixConsoleIo io;
  return io;
}

}  // namespace volumar::platform
