#include "app/errortrap.h"

#include "build_settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/platform_text.h"
#include "settings/program_exit.h"

namespace volumar {

TErrorTrapState ErrorTrapState;
int32_t ExitStatus = 0;
std::string RunErrorAddress;
TExitHook ExitHook = nullptr;
std::vector<std::string> ErrorCommandLine;

void SetErrorInfo(std::string_view name, std::string_view version) {
  ErrorTrapState.ProgramName = std::string(name.substr(0, 30));
  ErrorTrapState.ProgramVersion = std::string(version.substr(0, 10));
}

void InstallErrorTrap() {
  if (ErrorTrapState.Installed) return;
  ErrorTrapState.Installed = true;
  ErrorTrapState.PreviousExitHook = ExitHook;
  ExitHook = ErrorTrapExit;
}

void ResetErrorTrap() {
  ErrorTrapState = TErrorTrapState{};
  ExitStatus = 0;
  RunErrorAddress.clear();
  ExitHook = nullptr;
  ErrorCommandLine.clear();
}

void StopWithRunError(int32_t number, const char* function, const char* fileName, int line) {
  ExitStatus = number;
  // The source file without the folder it was built in: the line names a place in the
  // program, not on the builder's disk.
  std::string_view file = fileName;
  if (auto cut = file.find_last_of("/\\"); cut != std::string_view::npos)
    file.remove_prefix(cut + 1);
  RunErrorAddress =
      std::string(function) + " (" + std::string(file) + ":" + std::to_string(line) + ")";
  throw TProgramExit{number};
}

namespace {

// One line of the error trap's reports, where the platform shows them.
void TrapLine(std::string_view line) {
  if (platform::TrapReportsToErrorStream)
    ErrWriteMessage(line);
  else
    OutWriteLine(line);
}

}  // namespace

void ErrorTrapExit() {
  ExitHook = ErrorTrapState.PreviousExitHook;
  if (RunErrorAddress.empty()) return;
  TrapLine("*** An error occurred ***");
  if (ExitStatus == 202) TrapLine("Stack overflow error");
  TrapLine("");
  TrapLine("Please email the following information and a description of what you");
  TrapLine(std::string("were doing to ") + SupportMailAddress);
  TrapLine("");
  TrapLine("Program: " + ErrorTrapState.ProgramName + "  Version: " +
           ErrorTrapState.ProgramVersion);
  // An argument may hold control characters; the report must not let them steer a terminal.
  std::string line = "Command line:";
  for (const auto& element : ErrorCommandLine) line += " " + ShowableText(element);
  TrapLine(line);
  TrapLine("Error number " + std::to_string(ExitStatus));
}

namespace {

// Runs one step of the ending; a loss of standard output on the way is recorded in
// ConsoleState and ends that step's writing only.
template <typename TStep>
void WhileOutputLasts(TStep step) {
  try {
    step();
  } catch (const TOutputLost&) {
  }
}

void WriteUncaughtError(std::string_view kind, std::string_view where, std::string_view message) {
  TrapLine("Exception " + std::string(kind) + " in " + std::string(where) + ":");
  std::string text(message);
  if (text.empty() || text.back() != '.') text += '.';
  // The message may hold CR LF pairs of its own; each becomes a line of the platform.
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      TrapLine(ShowableText(line));
      line.clear();
      ++i;
    } else {
      line += text[i];
    }
  }
  TrapLine(ShowableText(line));
}
}  // namespace

void ReportUncaughtError(std::string_view kind, std::string_view where, std::string_view message) {
  ExitStatus = esError;
  WhileOutputLasts([&] { WriteUncaughtError(kind, where, message); });
}

int RunExitPath() {
  // However the run ends (an error, Esc at a pause during the scan), no progress line stays.
  EndProgress();
  while (ExitHook) {
    TExitHook hook = ExitHook;
    ExitHook = nullptr;
    WhileOutputLasts(hook);
  }
  WhileOutputLasts([] {
    if (!RunErrorAddress.empty()) {
      TrapLine("Runtime error " + std::to_string(ExitStatus) + " at " + RunErrorAddress);
      RunErrorAddress.clear();
    }
    OutFlush();
  });
  // A reader that closed the pipe early asked for no more: the program ends without a word,
  // but the report it has is not the whole one.
  const auto loss = ConsoleState.OutputLoss;
  if (loss != platform::TWriteOutcome::woWritten && ExitStatus == esOk) ExitStatus = esIncomplete;
  if (loss == platform::TWriteOutcome::woFailed)
    ErrWriteMessage("Report could not be written: " + ConsoleState.OutputLossReason);
  platform::ConsoleIo().RestoreTerminal();
  return ExitStatus;
}

}  // namespace volumar
