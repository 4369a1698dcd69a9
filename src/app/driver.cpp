#include "app/driver.h"

#include <new>

#include "app/errortrap.h"
#include "app/options.h"
#include "app/settings.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/system_info.h"
#include "report/delimited_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"

namespace volumar {

std::vector<std::string> CommandLine;

namespace {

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

}  // namespace

void ResetProcessRecords() {
  ResetRunSettings();
  ResetConsoleState();
  ResetScanTotals();
  ResetDriveStats();
  ResetViewState();
  ResetErrorTrap();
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
  ErrWriteLine(std::string(ProductName) + " v" + std::string(ProductVersion));
  ErrWriteLine("");
  if (RunSettings.ReportFormat == rfHtml) HtmlWriteOpeningLines();
  if (CommandLine.size() > 1 && CommandLine[1].find('?') != std::string::npos) {
    ShowHelp();
    ExitProgram(0);
  }
}

void Run() {
  auto& st = ScanTotals;
  st.TotalWaste = 0;
  st.TotalFiles = 0;
  if (ConsoleState.OutputRedirected && RunSettings.ReportFormat != rfHtml &&
      RunSettings.ShowHeader) {
    WriteLine("Volumar " + std::string(ProductVersion) + " report, created at " +
              ReportDateTimeText());
    WriteLine("");
  }
  std::string path = ExpandRootPath(RunSettings.RootFolder);
  CollapseChildren(st.Root);
  st.Root = TDirEntry{};
  st.Root.Name = path;
  if (RunSettings.LongestMode) {
    ListLongPaths(path);
    return;
  }
  if (GetDriveInfo(path, DriveStats.DriveClusterSize, DriveStats.CapacityBytes,
                   DriveStats.FreeBytes)) {
    st.ClusterSize = RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride
                                                      : DriveStats.DriveClusterSize;
    if (st.ClusterSize == 0) {
      st.ClusterSize = 1;
      WriteLine("Erroneous cluster size of 0 given - using 1 instead.");
    }
    st.CurrentPath = path;
    const std::string backOver = RepeatChar(static_cast<int>(ReadingMessage.size()), "\b");
    ErrWrite(ReadingMessage);
    ErrWrite(backOver);
    bool scanned = ScanFolder(st.Root);
    // The progress text would otherwise stay on the terminal under a redirected report.
    ErrWrite(RepeatChar(static_cast<int>(ReadingMessage.size()), " "));
    ErrWrite(backOver);
    if (scanned) {
      if (RunSettings.ReportFormat == rfTab || RunSettings.ReportFormat == rfComma) {
        st.RootPath = path;
        AddBackslash(st.RootPath);
      }
      ViewReport(ProducerFor(RunSettings.ReportFormat));
    }
    CollapseChildren(st.Root);
    if (st.Root.Next != nullptr) StopWithRunError(231);
  }
  if (RunSettings.ReportFormat == rfHtml) OutWriteLine(HtmlClosingLine);
}

int ProgramMain(int argc, char** argv) {
  try {
    ConsoleInit();
    InstallErrorTrap();
    CommandLine = platform::CommandLineElements(argc, argv, 4096);
    ErrorCommandLine = platform::CommandLineElements(argc, argv, 8192);
    SetErrorInfo(ProductName, ProductVersion);
    ReadThousandSep();
    SelectTreeChars();
    ReadDefaultParams();
    LoadOptions(std::vector<std::string>(CommandLine.begin() + (CommandLine.empty() ? 0 : 1),
                                         CommandLine.end()));
    PrintBanner();
    Run();
    // The tab and comma reports are data files: a form feed would be a junk last row.
    const TReportFormat format = RunSettings.ReportFormat;
    if (ConsoleState.OutputRedirected && format != rfHtml && format != rfTab && format != rfComma) {
      OutWrite("\f");
      OutWriteLine("");
    }
    ExitStatus = 0;
  } catch (const TProgramExit&) {
    // ExitStatus already holds the status the program ends with.
  } catch (const TProgramError& e) {
    ReportUncaughtError(e.Kind(), e.Where(), e.what());
  } catch (const std::bad_alloc&) {
    ReportUncaughtError("EOutOfMemory", "volumar", "Out of memory");
  } catch (const std::exception& e) {
    ReportUncaughtError("EError", "volumar", e.what());
  }
  return RunExitPath();
}

}  // namespace volumar
