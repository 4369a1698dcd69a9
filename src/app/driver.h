// The program driver: the start-up order and the one run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"

namespace volumar {

// The command line: [0] the program's full path, then the arguments.
extern std::vector<std::string> CommandLine;

void ReadThousandSep();
void SelectTreeChars();
void PrintBanner();
void Run();
// The date and time text of report headers.
std::string ReportDateTimeText();

// Every process-wide record back to its start values (tests and benchmarks run many reports
// in one process).
void ResetProcessRecords();

// The whole program; returns the exit status.
int ProgramMain(int argc, char** argv);

}  // namespace volumar
