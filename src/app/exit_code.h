// The statuses the program ends with, for scripts that run it.
#pragma once

namespace volumar {

enum TExitCode : int {
  esOk = 0,          // the whole report was made
  esError = 1,       // an error that nothing caught
  esIncomplete = 2,  // the report is missing or incomplete: the root or a folder below it could
                     // not be read, or the report could not be written
};

}  // namespace volumar
