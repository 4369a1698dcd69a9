// The program driver: the start-up order and the runs, one for each folder given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "settings/program_exit.h"

namespace volumar {

// The command line: [0] the program's full path, then the arguments.
extern std::vector<std::string> CommandLine;

void ReadThousandSep();
void SelectTreeChars();
void PrintBanner();
// Measures and reports the folder the settings name: esOk once a report was made, esIncomplete
// when none could be (the drive or the root could not be read).
TExitCode Run();
// Runs each folder given in turn, one report after the other (for HTML, in one document), each
// followed by its closing lines; worst is kept the worst outcome so far, also when a run ends
// the program early.
void RunFolders(TExitCode& worst);
// The closing line after a report without the folders that could not be read.
std::string UnreadFoldersText(int64_t count, int64_t items = 0);
// Says how many folders the report left out, and makes a status of 0 into 2, when any were;
// the count then starts again for the next report.
void NoteUnreadFolders();
// The date and time text of report headers.
std::string ReportDateTimeText();

// Every process-wide record back to its start values (tests and benchmarks run many reports
// in one process).
void ResetProcessRecords();

// The whole program; returns the exit status.
int ProgramMain(int argc, char** argv);

}  // namespace volumar
