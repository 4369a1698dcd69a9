// How the program ends: the exit statuses it reports and the one way to end it early.
#pragma once

namespace volumar {

// What the exit status tells a script or a shell.
enum TExitCode : int {
  esOk = 0,          // the whole report was made
  esError = 1,       // an error that nothing caught
  esIncomplete = 2,  // the report is missing or incomplete
};

// Thrown to end the program through its exit path; only the program entry catches it, so
// every open handle and the terminal mode are put back on the way out.
struct TProgramExit {
  int Status = 0;
};

// Ends the program normally with status: unwinds to the entry, which runs the exit path.
[[noreturn]] inline void ExitProgram(int status) {
  throw TProgramExit{status};
}

}  // namespace volumar
