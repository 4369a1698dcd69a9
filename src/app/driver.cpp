#include "app/driver.h"

#include <new>

#include "app/errortrap.h"
#include "app/import.h"
#include "app/launch.h"
#include "app/options.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/system_info.h"
#include "report/delimited_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

std::vector<std::string> CommandLine;

namespace {

constexpr std::string_view CurrentFolderUnnamedText =
    "The current folder cannot be named (it was removed, or its mount was detached); "
    "nothing was measured.";
constexpr std::string_view ReadingMessage = "   Reading folder, press [Ctrl+C] to cancel";

TReportProducer ProducerFor(TReportFormat format) {
  switch (format) {
    case rfTab:
      return {TabHeader, TabBody, DelimitedFooter};
    case rfComma:
      return {CommaHeader, CommaBody, DelimitedFooter};
    case rfHtml:
      return {HtmlHeader, HtmlBody, HtmlFooter};
    case rfText:
    default:
      return {TextHeader, TextBody, TextFooter};
  }
}

// The figures of the volume holding path, or for an import, those of the dump.
bool ReadDriveInfo(const TImportedDump& imported, const std::string& path) {
  if (imported.Active()) {
    imported.FillDriveStats();
    return true;
  }
  return GetDriveInfo(path, DriveStats.DriveClusterSize, DriveStats.CapacityBytes,
                      DriveStats.FreeBytes);
}

}  // namespace

void ResetProcessRecords() {
  ResetRunSettings();
  ResetConsoleState();
  ResetScanTotals();
  ResetDriveStats();
  ResetViewState();
  ResetErrorTrap();
  ResetHtmlFacts();
}

std::string ReportDateTimeText() {
  return platform::NativeDateTimeText();
}

void ReadThousandSep() {
  platform::InitLocale();
  RunSettings.ThousandSep = platform::NativeThousandSep();
}

void SelectTreeChars() {
  if (ConsoleState.OutputRedirected) {
    RunSettings.TreeChars = PlainTreeChars;
    ConsoleState.PagingEnabled = false;
  } else {
    RunSettings.TreeChars = GraphicTreeChars;
  }
}

void PrintBanner() {
  // Shown to the person at the terminal only, like the progress text: a log of the run
  // holds the messages alone.
  ErrWriteProgress(std::string(ProductName) + " v" + std::string(ProductVersion) +
                   std::string(platform::LineEnd) + std::string(platform::LineEnd));
  if (RunSettings.ReportFormat == rfHtml) {
    HtmlFacts = {CommandLine, ProgramFolder(), ReportDateTimeText()};
    HtmlWriteOpeningLines();
  }
  if (CommandLine.size() > 1 && CommandLine[1].find('?') != std::string::npos) {
    ShowHelp();
    ExitProgram(0);
  }
}

std::string UnreadFoldersText(int64_t count) {
  if (count == 1) return "1 folder could not be read; the figures leave it out.";
  return std::to_string(count) + " folders could not be read; the figures leave them out.";
}

TExitCode Run() {
  auto& st = ScanTotals;
  st.TotalWaste = 0;
  st.TotalFiles = 0;
  // A dump is read whole before anything is written: a half-read one reports nothing.
  TImportedDump imported;
  if (!RunSettings.ImportFile.empty() && !imported.Load()) ExitProgram(esIncomplete);
  if (ConsoleState.OutputRedirected && RunSettings.ReportFormat != rfHtml &&
      RunSettings.ShowHeader) {
    WriteLine("Volumar " + std::string(ProductVersion) + " report, created at " +
              ReportDateTimeText());
    WriteLine("");
  }
  std::string path =
      imported.Active() ? imported.RootPath() : ExpandRootPath(RunSettings.RootFolder);
  if (path.empty()) {
    ErrWriteMessage(CurrentFolderUnnamedText);
    ExitProgram(esIncomplete);
  }
  CollapseChildren(st.Root);
  st.Root = TDirEntry{};
  st.Root.Name = path;
  if (RunSettings.LongestMode) {
    // Names are data: they must not drive the terminal, nor become markup in an HTML page.
    ListLongPaths(path, [](std::string_view found) {
      WriteLine(RunSettings.ReportFormat == rfHtml ? HtmlEscape(found) : ShowableText(found));
    });
    return esOk;
  }
  TExitCode outcome = esIncomplete;  // until a report is made
  if (ReadDriveInfo(imported, path)) {
    st.ClusterSize = RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride
                                                      : DriveStats.DriveClusterSize;
    if (st.ClusterSize == 0) {
      st.ClusterSize = 1;
      WriteNotice("Erroneous cluster size of 0 given - using 1 instead.");
    }
    st.CurrentPath = path;
    const std::string backOver = RepeatChar(static_cast<int>(ReadingMessage.size()), "\b");
    ErrWriteProgress(ReadingMessage);
    ErrWriteProgress(backOver);
    bool scanned = ScanFolder(st.Root);
    // The progress text would otherwise stay on the terminal under a redirected report.
    ErrWriteProgress(RepeatChar(static_cast<int>(ReadingMessage.size()), " "));
    ErrWriteProgress(backOver);
    if (scanned) {
      if (RunSettings.ReportFormat == rfTab || RunSettings.ReportFormat == rfComma) {
        st.RootPath = path;
        AddBackslash(st.RootPath);
      }
      ViewReport(ProducerFor(RunSettings.ReportFormat));
      outcome = esOk;
    }
    CollapseChildren(st.Root);
    if (st.Root.Next != nullptr) StopWithRunError(231);
  }
  if (RunSettings.ReportFormat == rfHtml) OutWriteLine(HtmlClosingLine);
  return outcome;
}

void NoteUnreadFolders() {
  if (ExitStatus != esOk || ScanTotals.UnreadFolders == 0) return;
  ErrWriteMessage(UnreadFoldersText(ScanTotals.UnreadFolders));
  ExitStatus = esIncomplete;
}

int ProgramMain(int argc, char** argv) {
  try {
    ConsoleInit();
    InstallErrorTrap();
    SetHelpAction(OpenHelp);
    CommandLine = platform::CommandLineElements(argc, argv, 4096);
    ErrorCommandLine = platform::CommandLineElements(argc, argv, 8192);
    SetErrorInfo(ProductName, ProductVersion);
    ReadThousandSep();
    SelectTreeChars();
    ReadDefaultParams();
    LoadOptions(std::vector<std::string>(CommandLine.begin() + (CommandLine.empty() ? 0 : 1),
                                         CommandLine.end()));
    PrintBanner();
    const TExitCode outcome = Run();
    // The tab and comma reports are data files: a form feed would be a junk last row.
    const TReportFormat format = RunSettings.ReportFormat;
    if (ConsoleState.OutputRedirected && format != rfHtml && format != rfTab && format != rfComma) {
      OutWrite("\f");
      OutWriteLine("");
    }
    // The report is out before the closing line, which may share its file.
    OutFlush();
    ExitStatus = outcome;
  } catch (const TProgramExit& e) {
    ExitStatus = e.Status;
  } catch (const TOutputLost&) {
    // ConsoleState holds how; the exit path sets the status and says so.
  } catch (const TProgramError& e) {
    ReportUncaughtError(e.Kind(), e.Where(), e.what());
  } catch (const std::bad_alloc&) {
    ReportUncaughtError("EOutOfMemory", "volumar", "Out of memory");
  } catch (const std::exception& e) {
    ReportUncaughtError("EError", "volumar", e.what());
  }
  // Also after Esc in the viewer: the report shown was still without those folders.
  if (ConsoleState.OutputLoss == platform::TWriteOutcome::woWritten) NoteUnreadFolders();
  return RunExitPath();
}

}  // namespace volumar
