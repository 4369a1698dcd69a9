// The error trap and the program's single exit path.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/program_exit.h"

namespace volumar {

// An error that no routine catches: the top-level handler reports it and the program ends
// with exit status 1.
class TProgramError : public std::runtime_error {
 public:
  TProgramError(std::string kind, std::string where, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)), where_(std::move(where)) {}
  const std::string& Kind() const { return kind_; }
  const std::string& Where() const { return where_; }

 private:
  std::string kind_;
  std::string where_;
};

using TExitHook = void (*)();

struct TErrorTrapState {
  std::string ProgramName;     // at most 30 characters
  std::string ProgramVersion;  // at most 10 characters
  TExitHook PreviousExitHook = nullptr;
  bool Installed = false;
};

extern TErrorTrapState ErrorTrapState;
extern int32_t ExitStatus;
extern std::string RunErrorAddress;  // empty: no run-time error pending
extern TExitHook ExitHook;
// The command line as the error report shows it: [0] the program's full path.
extern std::vector<std::string> ErrorCommandLine;

void SetErrorInfo(std::string_view name, std::string_view version);
void InstallErrorTrap();
// Back to the state before InstallErrorTrap (tests).
void ResetErrorTrap();

[[noreturn]] void StopWithRunError(int32_t number,
                                   // Where the call stands; the compilers' builtins, which
                                   // every toolchain here knows (std::source_location does not).
                                   const char* function = __builtin_FUNCTION(),
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());
void ErrorTrapExit();

// The top-level handler of an error that nothing caught: its lines on standard output (as
// far as it can still be written) and ExitStatus 1.
void ReportUncaughtError(std::string_view kind, std::string_view where, std::string_view message);

// The exit path up to the process end: runs the exit hooks, writes the final line of a
// pending run-time error, flushes standard output and restores the terminal. Returns the
// status to end the process with. When standard output was lost, a status of 0 becomes 2;
// a failed write (not a reader that went away) is reported on the error handle.
int RunExitPath();

}  // namespace volumar
