// POSIX: documents and pages open with the desktop's opener (xdg-open, macOS open); the
// clipboard is the first clipboard program found on PATH. Every target is handed over as one
// argument of a program started directly, never through a shell, and is never cut.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console_io.h"
#include "platform/launcher.h"
#include "platform/platform_text.h"
#include "platform/scoped_handle.h"

extern char** environ;

namespace volumar::platform {

namespace {

#ifdef __APPLE__
constexpr const char* OpenerProgram = "open";
#else
constexpr const char* OpenerProgram = "xdg-open";
#endif

// An opener that has not ended by then has started something that holds it (a browser in the
// foreground, a dialog): the program counts the launch as started and goes on.
constexpr int OpenerBoundMs = 15000;
// xclip and its kind may stay to serve the selection once their input is closed.
constexpr int ClipboardBoundMs = 3000;

using Clock = std::chrono::steady_clock;

enum class TChildEnd { ceSucceeded, ceFailed, ceStillRunning };

// The exit status of a child can only be read while SIGCHLD is not ignored (an ignored SIGCHLD
// reaps children on their own); SIGPIPE must not end this program when a clipboard program
// quits before it has read the text.
class TSignalGuard {
 public:
  explicit TSignalGuard(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    saved_ = sigaction(signal, &sa, &previous_) == 0;
  }
  ~TSignalGuard() {
    if (saved_) sigaction(signal_, &previous_, nullptr);
  }
  TSignalGuard(const TSignalGuard&) = delete;
  TSignalGuard& operator=(const TSignalGuard&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
  bool saved_ = false;
};

void SleepMs(int ms) {
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

TChildEnd WaitBounded(pid_t pid, int boundMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  int delayMs = 1;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TChildEnd::ceSucceeded
                                                           : TChildEnd::ceFailed;
    if (r < 0 && errno != EINTR) return TChildEnd::ceFailed;
    int left = MsLeft(deadline);
    if (left == 0) return TChildEnd::ceStillRunning;
    SleepMs(delayMs < left ? delayMs : left);
    if (delayMs < 50) delayMs *= 2;
  }
}

// Starts program (searched on PATH when it holds no '/') with args, its standard input from
// inputFd (or /dev/null when -1) and its output and errors discarded. The child gets its own
// process group, so a Ctrl+C meant for Volumar does not also close the browser it opened.
bool SpawnQuiet(const std::string& program, const std::vector<std::string>& args, int inputFd,
                pid_t& pid, std::string* err = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The spawn calls return their error number instead of setting errno.
  int rc = 0;
  auto failed = [&](int code) {
    if (err != nullptr) *err = program + ": " + strerror(code);
    return false;
  };
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if ((rc = posix_spawn_file_actions_init(&actions)) != 0) return failed(rc);
  if ((rc = posix_spawnattr_init(&attr)) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return failed(rc);
  }
  bool ok = true;
  if (inputFd >= 0)
    ok = ok && posix_spawn_file_actions_adddup2(&actions, inputFd, 0) == 0;
  else
    ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  ok = ok && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
  ok = ok && posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;

  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  ok = ok && posix_spawnattr_setsigmask(&attr, &noSignals) == 0;
  ok = ok && posix_spawnattr_setsigdefault(&attr, &defaults) == 0;
  ok = ok && posix_spawnattr_setpgroup(&attr, 0) == 0;
  ok = ok && posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                 POSIX_SPAWN_SETPGROUP) == 0;
  rc = ok ? 0 : EINVAL;
  if (ok) {
    rc = program.find('/') == std::string::npos
             ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
             : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 || failed(rc);
}

// The full path of an executable file called name in a folder of PATH; empty when none.
std::string FindOnPath(const std::string& name) {
  const char* pathEnv = getenv("PATH");
  std::string path = pathEnv ? pathEnv : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// Starts program with text on its standard input; true when it took the text and ended well,
// or is still running (serving the selection) a short while after its input was closed.
bool FeedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& text) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  TDescriptor readEnd(fds[0]);
  TDescriptor writeEnd(fds[1]);
  fcntl(readEnd.Get(), F_SETFD, FD_CLOEXEC);
  fcntl(writeEnd.Get(), F_SETFD, FD_CLOEXEC);
  // A program that never reads must not block the write for ever.
  fcntl(writeEnd.Get(), F_SETFL, fcntl(writeEnd.Get(), F_GETFL) | O_NONBLOCK);

  TSignalGuard childStatus(SIGCHLD, SIG_DFL);
  pid_t pid = 0;
  const bool started = SpawnQuiet(program, args, readEnd.Get(), pid);
  readEnd.Reset();
  if (!started) return false;

  bool written = true;
  {
    TSignalGuard noPipeSignal(SIGPIPE, SIG_IGN);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ClipboardBoundMs);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = RetryOnInterrupt(
          [&] { return write(writeEnd.Get(), text.data() + done, text.size() - done); });
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        int left = MsLeft(deadline);
        struct pollfd p {
          writeEnd.Get(), POLLOUT, 0
        };
        if (left > 0 && poll(&p, 1, left) >= 0) continue;
      }
      written = false;  // EPIPE: it quit early; or it stopped reading
      break;
    }
  }
  writeEnd.Reset();  // the end of its input

  TChildEnd end = WaitBounded(pid, ClipboardBoundMs);
  if (!written && end == TChildEnd::ceStillRunning) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  return written && end != TChildEnd::ceFailed;
}

bool SetInEnvironment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0';
}

// How a program run in the foreground ended.
struct TForegroundEnd {
  bool Started = false;
  int StartError = 0;  // the spawn's error number when it did not start
  bool Exited = false;
  int Status = 0;  // the exit status, or the signal that ended it
  bool Succeeded() const { return Started && Exited && Status == 0; }
};

// Runs program with args in the foreground of the terminal, with this program's standard
// handles, and waits for it. Ctrl+C and Ctrl+\ typed meanwhile are the child's: this program
// ignores them until it ends, as system() does. A program named without a '/' is searched on
// PATH; env, when given, is the child's whole environment.
TForegroundEnd RunProgram(const std::string& program, const std::vector<std::string>& args,
                          char** env = nullptr) {
  TForegroundEnd end;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  TSignalGuard childStatus(SIGCHLD, SIG_DFL);
  TSignalGuard noInterrupt(SIGINT, SIG_IGN);
  TSignalGuard noQuit(SIGQUIT, SIG_IGN);
  posix_spawnattr_t attr;
  if ((end.StartError = posix_spawnattr_init(&attr)) != 0) return end;
  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGTSTP, SIGWINCH, SIGCONT, SIGTERM, SIGHUP})
    sigaddset(&defaults, s);
  bool ok = posix_spawnattr_setsigmask(&attr, &noSignals) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = 0;
  if (!ok) {
    end.StartError = EINVAL;
  } else {
    char** envp = env != nullptr ? env : environ;
    end.StartError =
        program.find('/') == std::string::npos
            ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), envp)
            : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp);
  }
  posix_spawnattr_destroy(&attr);
  if (end.StartError != 0) return end;
  end.Started = true;
  int status = 0;
  if (RetryOnInterrupt([&] { return waitpid(pid, &status, 0); }) < 0) return end;
  end.Exited = WIFEXITED(status);
  end.Status = end.Exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// The words of an editor variable: split at blanks, as git reads $EDITOR ("code --wait").
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Runs program with args in the foreground of the terminal, with this program's standard
// handles, and waits for it; true when it exited 0.
bool RunInForeground(const std::string& program, const std::vector<std::string>& args) {
  return RunProgram(program, args).Succeeded();
}

class TPosixLauncher : public ILauncher {
 public:
  // The parameters and working folder have no use here: every target opens on its own.
  bool ShellOpen(const std::string& target, const std::string&, const std::string&, int,
                 std::string* err) override {
    TSignalGuard childStatus(SIGCHLD, SIG_DFL);
    pid_t pid = 0;
    if (!SpawnQuiet(OpenerProgram, {target}, -1, pid, err)) return false;
    if (WaitBounded(pid, OpenerBoundMs) != TChildEnd::ceFailed) return true;
    if (err != nullptr) *err = std::string(OpenerProgram) + " failed";
    return false;
  }

  bool CopyToClipboard(const std::string& text, std::string& errorText) override {
    static const struct {
      const char* Name;
      std::vector<std::string> Args;
    } tools[] = {{"wl-copy", {}},
                 {"xclip", {"-selection", "clipboard"}},
                 {"xsel", {"--clipboard", "--input"}},
                 {"pbcopy", {}}};
    std::string failed;
    for (const auto& tool : tools) {
      std::string path = FindOnPath(tool.Name);
      if (path.empty()) continue;
      // wl-copy without a Wayland session fails where xclip on X11 works: try the next one.
      if (FeedProgram(path, tool.Args, text)) return true;
      failed += failed.empty() ? "" : ", ";
      failed += tool.Name;
    }
    errorText = failed.empty() ? "No clipboard program found (wl-copy, xclip, xsel or pbcopy)"
                               : "The clipboard program failed (" + failed + ")";
    return false;
  }

  // With a desktop the manual opens in its browser; on a text terminal (a server over SSH, a
  // console) man is the reader that works.
  bool ShowManPage(const std::string& path) override {
    if (SetInEnvironment("DISPLAY") || SetInEnvironment("WAYLAND_DISPLAY")) return false;
    if (!isatty(STDOUT_FILENO)) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string man = FindOnPath("man");
    if (man.empty()) return false;
    // man and its pager set the terminal's modes themselves: they get it as this program
    // found it, and whatever mode the console had set is set again once they are done.
    struct termios mode {};
    const bool haveMode = tcgetattr(STDIN_FILENO, &mode) == 0;
    ConsoleIo().RestoreTerminal();
    // "-l": the page is this file, not a page of that name found elsewhere.
    const bool shown = RunInForeground(man, {"-l", path});
    if (haveMode) tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    return shown;
  }

  TLaunchOutcome EditFile(const std::string& path, std::string& reason) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return TLaunchOutcome::loNotHere;
    // A full-screen $VISUAL is of no use on a dumb terminal, where $EDITOR (a line editor)
    // still is.
    const char* visual = getenv("VISUAL");
    const char* editor = getenv("EDITOR");
    std::string command;
    if (ConsoleIo().TakesEscapes() && visual != nullptr && *visual != '\0')
      command = visual;
    else if (editor != nullptr)
      command = editor;
    std::vector<std::string> words = SplitAtBlanks(command);
    if (words.empty()) return TLaunchOutcome::loNotHere;
    const std::string program = words.front();
    words.erase(words.begin());
    words.push_back(path);
    // The editor gets the terminal as the user had it.
    struct termios mode {};
    const bool haveMode = tcgetattr(STDIN_FILENO, &mode) == 0;
    ConsoleIo().RestoreTerminal();
    const TForegroundEnd end = RunProgram(program, words);
    if (haveMode) tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    if (end.Succeeded()) return TLaunchOutcome::loDone;
    if (!end.Started)
      reason = "The editor " + program + " could not be started (" + strerror(end.StartError) +
               ")";
    else if (end.Exited)
      reason = "The editor " + program + " ended with status " + std::to_string(end.Status);
    else
      reason = "The editor " + program + " was ended by signal " + std::to_string(end.Status);
    return TLaunchOutcome::loFailed;
  }

  TLaunchOutcome WriteManPageText(const std::string& path, std::string& reason) override {
    if (isatty(STDOUT_FILENO)) return TLaunchOutcome::loNotHere;
    // Without the page or man, the HTML manual is the one to open.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TLaunchOutcome::loNotHere;
    const std::string man = FindOnPath("man");
    if (man.empty()) return TLaunchOutcome::loNotHere;
    // Plain text, whatever pager the user set: man writes to a pipe without one, but a pager
    // variable set to a program that pages anyway would wait for keys nobody can press.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string_view entry = *v;
      if (entry.starts_with("MANPAGER=") || entry.starts_with("PAGER=") ||
          entry.starts_with("MAN_KEEP_FORMATTING="))
        continue;
      variables.emplace_back(entry);
    }
    variables.emplace_back("MANPAGER=cat");
    variables.emplace_back("PAGER=cat");
    std::vector<char*> env;
    for (auto& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    const TForegroundEnd end = RunProgram(man, {"-l", path}, env.data());
    // A reader that left early (head) asked for no more.
    if (end.Succeeded() || (end.Started && !end.Exited && end.Status == SIGPIPE))
      return TLaunchOutcome::loDone;
    reason = "man could not render the man page " + path;
    return TLaunchOutcome::loFailed;
  }
};

}  // namespace

std::string HelpManualFile(const std::string& folder) {
  return folder + std::string(HelpManualName);
}

ILauncher& NativeLauncher() {
  static TPosixLauncher l;
  return l;
}

}  // namespace volumar::platform
