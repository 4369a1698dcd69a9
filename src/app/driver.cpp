#include "app/driver.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <utility>

#include "app/compare.h"
#include "app/errortrap.h"
#include "app/import.h"
#include "app/launch.h"
#include "app/options.h"
#include "app/progress.h"
#include "console/console.h"
#include "console/text.h"
#include "dump/dump_export.h"
#include "dump/dump_export_queue.h"
#include "dump/dump_format.h"
#include "dump/dump_merge.h"
#include "dump/dump_writer.h"
#include "platform/system_info.h"
#include "report/delimited_report.h"
#include "report/html_report.h"
#include "report/page_report.h"
#include "report/text_report.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

std::vector<std::string> CommandLine;

namespace {

// True when the scan's dump goes to standard output in place of the report.
bool DumpReplacesReport() {
  return RunSettings.ExportFile == "-";
}

// True when the run writes the page: -longest lists its paths as text, and a dump on standard
// output takes the report's place.
bool WritesPage() {
  return RunSettings.ReportFormat == rfPage && !RunSettings.LongestMode && !DumpReplacesReport();
}

// The HTML report and the page are each one document holding every folder's report: no
// report line before it, no form feed after it.
bool WritesDocument() {
  return RunSettings.ReportFormat == rfHtml || WritesPage();
}

// "Dump could not be written: <file> (<reason>)".
std::string DumpNotWrittenText(std::string_view reason) {
  return "Dump could not be written: " + ShowableText(RunSettings.ExportFile) + " (" +
         ShowableText(reason) + ")";
}

constexpr std::string_view CurrentFolderUnnamedText =
    "The current folder cannot be named (it was removed, or its mount was detached); "
    "nothing was measured.";
constexpr std::string_view PageNeedsFileText =
    "-page writes an HTML document: redirect it to a file (volumar -page > usage.html)";
constexpr std::string_view ReadingMessage = "   Reading folder, press [Ctrl+C] to cancel";

TReportProducer ProducerFor(TReportFormat format) {
  switch (format) {
    case rfTab:
      return {TabHeader, TabBody, TabFooter};
    case rfComma:
      return {CommaHeader, CommaBody, CommaFooter};
    case rfHtml:
      return {HtmlHeader, HtmlBody, HtmlFooter};
    case rfText:
    default:
      return {TextHeader, TextBody, TextFooter};
  }
}

// The scan of the folder in ScanTotals.CurrentPath, written as a JSON dump while it runs when
// one is asked for. False when the root could not be read; outcome is esOk once the scan, and
// its dump, are whole.
bool ScanAndExport(TExitCode& outcome, TMergedDumps& merged, const TTreeShape& shape) {
  if (RunSettings.ExportFile.empty()) {
    if (!(merged.Active() ? merged.Build(ScanTotals.Root, shape)
                          : ScanFolderShaped(ScanTotals.Root, shape)))
      return false;
    outcome = esOk;
    return true;
  }
  TFileDumpSink sink;
  std::string reason;
  if (!sink.Open(RunSettings.ExportFile, &reason)) {
    ErrWriteMessage(DumpNotWrittenText(reason));
    return false;
  }
  TDumpWriter writer(sink, 64 * 1024);
  // The host heads the dump's tree in a report of several machines' dumps; the shard lets
  // the dumps of one split scan be told from dumps of one folder made twice.
  const std::string host = merged.Active() ? merged.CommonHost() : platform::HostName();
  const std::string shard =
      RunSettings.ShardCount > 0 ? ShardText(RunSettings.Shard, RunSettings.ShardCount) : "";
  std::vector<TDumpWriter::TMetaText> texts;
  if (!host.empty()) texts.emplace_back("host", host);
  if (!shard.empty()) texts.emplace_back("shard", shard);
  writer.Begin("volumar", ProductVersion, static_cast<int64_t>(std::time(nullptr)),
               ScanTotals.ClusterSize, texts,
               merged.Active() ? merged.EntersMounts()
                               : platform::FileSystem().EntersMounts(RunSettings.EnterMounts));
  TDumpExporter exporter(writer, ScanTotals.ClusterSize);
  // A file is written by a thread of its own, off the scan's path; standard output stays with
  // this thread, which alone may end the program over a failed write.
  TQueuedExporter queued(exporter);
  const bool offPath = RunSettings.ExportFile != "-" && queued.Start();
  IScanObserver& out = offPath ? static_cast<IScanObserver&>(queued) : exporter;
  // Several dumps' walks are told to the exporter as the one walk of their merged tree.
  TGraftObserver graft(out, merged.Active() ? merged.RootDevice() : 0);
  SetScanObserver(merged.Active() ? &graft : &out);
  struct TUnset {
    ~TUnset() { SetScanObserver(nullptr); }
  } unset;
  const bool scanned = merged.Active() ? merged.Build(ScanTotals.Root, shape, &graft)
                                       : ScanFolderShaped(ScanTotals.Root, shape);
  if (offPath) queued.Finish();
  // An unreadable root is still a whole dump, of a root marked read_error, as peers write it;
  // a root that is not there leaves no tree to write.
  if (!scanned && !writer.Complete()) return false;
  // A dump cut short keeps no closing bracket, so that no reader takes it for a whole tree.
  bool whole = writer.Finish(&reason);
  std::string closeReason;
  if (!sink.Close(&closeReason) && whole) {
    whole = false;
    reason = closeReason;
  }
  if (!whole) ErrWriteMessage(DumpNotWrittenText(reason));
  if (!scanned) return false;
  if (!whole) return true;  // the report is still made, but the run is incomplete
  outcome = esOk;
  return true;
}

// What several dumps cannot do beside their report, said before any is read; empty when the
// run may go ahead.
std::string_view RefusedWithSeveralDumps() {
  const auto& rs = RunSettings;
  if (rs.ImportFiles.size() < 2) return {};
  if (rs.ShardCount > 0) return "-shard= splits one tree: give one folder or one dump with it";
  if (rs.LongestMode) return "-longest lists the paths of one folder or one dump";
  return {};
}

// Whether the current run wrote a report (or a list) to standard output, and whether the HTML
// page that holds every report of the program was opened: a folder that cannot be measured
// writes nothing there, not even the start of a page.
bool RunWroteReport = false;
bool HtmlOpened = false;

void OpenHtmlPage() {
  if (HtmlOpened || RunSettings.ReportFormat != rfHtml || DumpReplacesReport()) return;
  HtmlOpened = true;
  HtmlWriteOpeningLines();
}

// The run's report begins, once its folder is known to be readable: the page opens, and a
// redirected text, tab or comma report begins with its header line.
void BeginReport() {
  if (RunWroteReport) return;
  RunWroteReport = true;
  OpenHtmlPage();
  if (ConsoleState.OutputRedirected && !WritesDocument() && RunSettings.ShowHeader &&
      !DumpReplacesReport()) {
    WriteLine("Volumar " + std::string(ProductVersion) + " report, created at " +
              ReportDateTimeText());
    WriteLine("");
  }
}

// The figures of the volume holding path, or for an import, those of the dumps.
bool ReadDriveInfo(const TImportedDump& imported, const TMergedDumps& merged,
                   const std::string& path) {
  if (merged.Active()) {
    merged.FillDriveStats();
    return true;
  }
  if (imported.Active()) {
    imported.FillDriveStats();
    return true;
  }
  return GetDriveInfo(path, DriveStats.DriveClusterSize, DriveStats.CapacityBytes,
                      DriveStats.FreeBytes);
}

// The whole current tree marked with its changes since the earlier one, then cut to the report's
// limits; the statistics keep the whole tree's change.
void CompareWith(TEarlierTree& earlier) {
  auto& root = ScanTotals.Root;
  const TChangeSummary summary = earlier.MatchInto(root, RunSettings.SortMethod);
  ShapeMatchedTree(root, RunTreeShape(), RunSettings.MinChange);
  auto& compared = DriveStats.Compared;
  compared.Active = true;
  compared.Dump = earlier.Origin();
  compared.BytesChange = root.Change;
  compared.FilesChange = summary.FilesChange;
  compared.NewFolders = summary.NewFolders;
  compared.GoneFolders = summary.GoneFolders;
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
  RunWroteReport = HtmlOpened = false;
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
  if (RunSettings.ReportFormat == rfHtml && !DumpReplacesReport()) {
    HtmlFacts = {CommandLine, ProgramFolder(), ReportDateTimeText()};
  }
  if (CommandLine.size() > 1 && CommandLine[1].find('?') != std::string::npos) {
    OpenHtmlPage();
    ShowHelp();
    ExitProgram(0);
  }
}

std::string UnreadFoldersText(int64_t count, int64_t items) {
  const auto counted = [](int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  std::string what;
  if (count > 0) what = counted(count, "folder", "folders");
  if (count > 0 && items > 0) what += " and ";
  if (items > 0) what += counted(items, "item", "items");
  const bool one = count + items == 1;
  return what + " could not be read; the figures leave " + (one ? "it" : "them") + " out.";
}

TExitCode Run() {
  auto& st = ScanTotals;
  st.TotalWaste = 0;
  st.TotalFiles = 0;
  st.FoldersRead = 0;
  st.BytesRead = 0;
  DriveStats.Compared = TComparison{};
  // A dump is read whole before anything is written: a half-read one reports nothing. The
  // earlier side of a comparison is walked first, as it takes the file system the scan walks
  // while it is read.
  TEarlierTree earlier;
  if (!RunSettings.CompareFile.empty() && !RunSettings.LongestMode &&
      !earlier.Load(RunSettings.CompareFile, RunSettings.SortMethod))
    ExitProgram(esIncomplete);
  TImportedDump imported;
  // A walk that needs nothing of a file but its figures lets the import count the files as it
  // reads them, keeping nothing of them.
  const bool foldFiles = RunSettings.ExportFile.empty() && RunSettings.Excludes.empty() &&
                         RunSettings.LargestFiles <= 0;
  TMergedDumps merged;
  const std::vector<std::string>& imports = RunSettings.ImportFiles;
  if (imports.size() > 1 && !merged.Load(imports, RunSettings.MergeName, foldFiles))
    ExitProgram(esIncomplete);
  if (merged.Active() && !RunSettings.ExportFile.empty()) {
    if (const std::string refused = merged.ExportRefusal(); !refused.empty()) {
      ErrWriteMessage(refused);
      ExitProgram(esIncomplete);
    }
  }
  if (imports.size() == 1 && !imported.Load(foldFiles)) ExitProgram(esIncomplete);
  std::string path = merged.Active()     ? merged.RootPath()
                     : imported.Active() ? imported.RootPath()
                                         : ExpandRootPath(RunSettings.RootFolder);
  if (path.empty()) {
    // The other folders given are still measured.
    ErrWriteMessage(CurrentFolderUnnamedText);
    return esIncomplete;
  }
  CollapseChildren(st.Root);
  st.Root = TDirEntry{};
  st.Root.Name = path;
  if (RunSettings.LongestMode) {
    // Names are data: they must not drive the terminal, nor become markup in an HTML page.
    const bool listed = ListLongPaths(path, [](std::string_view found) {
      BeginReport();
      WriteLine(RunSettings.ReportFormat == rfHtml ? HtmlEscape(found) : ShowableText(found));
    });
    if (!listed) return esIncomplete;
    BeginReport();
    return esOk;
  }
  TExitCode outcome = esIncomplete;  // until a report is made
  if (ReadDriveInfo(imported, merged, path)) {
    st.ClusterSize = RunSettings.ClusterOverride != 0 ? RunSettings.ClusterOverride
                                                      : DriveStats.DriveClusterSize;
    if (st.ClusterSize == 0) {
      st.ClusterSize = 1;
      WriteNotice("Erroneous cluster size of 0 given - using 1 instead.");
    }
    st.CurrentPath = path;
    BeginProgress(ReadingMessage, ScanProgressFigures);
    bool scanned =
        ScanAndExport(outcome, merged, earlier.Active() ? WholeTreeShape() : RunTreeShape());
    // The progress text would otherwise stay on the terminal under a redirected report.
    EndProgress();
    if (scanned && earlier.Active()) CompareWith(earlier);
    if (scanned && !DumpReplacesReport()) {
      BeginReport();
      const TReportFormat format = RunSettings.ReportFormat;
      if (format == rfTab || format == rfComma || format == rfPage) {
        st.RootPath = path;
        AddBackslash(st.RootPath);
      }
      // The page is a document to open in a browser, never a screen to page through.
      if (WritesPage())
        PageWriteTree();
      else
        ViewReport(ProducerFor(format));
    }
    CollapseChildren(st.Root);
    if (st.Root.Next != nullptr) StopWithRunError(231);
  }
  return outcome;
}

void RunFolders(TExitCode& worst) {
  std::vector<std::string> folders = RunSettings.RootFolders;
  if (folders.empty()) folders.push_back(RunSettings.RootFolder);
  // A dump holds one tree: the runs would overwrite each other's.
  if (!RunSettings.ExportFile.empty() && folders.size() > 1) {
    ErrWriteMessage("-export writes the tree of one folder; give one folder for each dump");
    worst = esIncomplete;
    return;
  }
  // The dump is the tree: a folder given beside it would be silently left unmeasured.
  if (!RunSettings.ImportFiles.empty() && !RunSettings.RootFolders.empty()) {
    ErrWriteMessage("-import reports on the dump in place of a folder; give no folder with it");
    worst = esIncomplete;
    return;
  }
  if (const std::string_view refused = RefusedWithSeveralDumps(); !refused.empty()) {
    ErrWriteMessage(refused);
    worst = esIncomplete;
    return;
  }
  if (!RunSettings.CompareFile.empty()) {
    // One earlier tree, and standard input read once.
    if (folders.size() > 1) {
      ErrWriteMessage("-compare compares the tree of one folder with a dump; give one folder");
      worst = esIncomplete;
      return;
    }
    if (RunSettings.CompareFile == "-" &&
        std::ranges::count(RunSettings.ImportFiles, std::string("-")) > 0) {
      ErrWriteMessage("-import=- takes standard input: -compare= needs the dump's file name");
      worst = esIncomplete;
      return;
    }
  } else if (RunSettings.MinChange > 0) {
    ErrWriteMessage(
        "-changed= keeps the folders that changed since a dump: give -compare= with it");
    worst = esIncomplete;
    return;
  }
  if (WritesPage()) {
    // Megabytes of markup and data are of no use on a terminal; the page goes to a file.
    if (!ConsoleState.OutputRedirected) {
      ErrWriteMessage(PageNeedsFileText);
      worst = esIncomplete;
      return;
    }
    HtmlFacts = {CommandLine, ProgramFolder(), ReportDateTimeText()};
    PageWriteOpening();
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    RunSettings.RootFolder = folders[i];
    if (i > 0) HtmlFacts.DateTime = ReportDateTimeText();
    RunWroteReport = false;
    const TExitCode outcome = Run();
    // The tab and comma reports are data files: a form feed would be a junk last row.
    const TReportFormat format = RunSettings.ReportFormat;
    if (RunWroteReport && ConsoleState.OutputRedirected && !WritesDocument() && format != rfTab &&
        format != rfComma && !DumpReplacesReport()) {
      OutWrite("\f");
      OutWriteLine("");
    }
    // The report is out before its closing line, which may share its file.
    OutFlush();
    ExitStatus = outcome;
    NoteUnreadFolders();
    if (ExitStatus > worst) worst = static_cast<TExitCode>(ExitStatus);
    ExitStatus = esOk;
  }
  // One HTML document holds every report.
  if (HtmlOpened && !RunSettings.LongestMode) OutWriteLine(HtmlClosingLine);
  if (WritesPage()) PageWriteClosing();
  OutFlush();
}

void NoteUnreadFolders() {
  const int64_t unread = std::exchange(ScanTotals.UnreadFolders, 0);
  const int64_t items = std::exchange(ScanTotals.UnreadItems, 0);
  if (ExitStatus != esOk || unread + items == 0) return;
  ErrWriteMessage(UnreadFoldersText(unread, items));
  ExitStatus = esIncomplete;
}

int ProgramMain(int argc, char** argv) {
  // The worst outcome of the folders measured so far, which ending early (Esc) keeps.
  TExitCode worst = esOk;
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
    // A dump is UTF-8 wherever it goes, and so is the page, which declares it and carries
    // names of every script.
    platform::ConsoleIo().SetUtf8Output(RunSettings.Utf8Output || DumpReplacesReport() ||
                                        WritesPage());
    PrintBanner();
    RunFolders(worst);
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
  if (ExitStatus == esOk) ExitStatus = worst;
  return RunExitPath();
}

}  // namespace volumar
