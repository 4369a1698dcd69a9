/*
 * Supplies a full printout of run settings for test failure messages, and the fixtures that wrap
 * each test. ProcessStateTest clears the process-wide records and installs the fake console before
 * and after every test. ReportTreeTest adds a folder tree built by hand under ScanTotals.Root,
 * with drive figures, and hands back what the reports wrote. The console must be installed before
 * it is initialised, so that it is the one measured.
 */
#include "fakes.h"

#include "app/driver.h"
#include "app/errortrap.h"
#include "app/launch.h"
#include "console/console.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar {

// MaxDepth and ReportFormat go through int so that they print as numbers, whatever type they have.
void PrintTo(const TRunSettings& s, std::ostream* os) {
  *os << "depth=" << int(s.MaxDepth) << " min=" << s.MinFolderSize << " cl=" << s.ClusterOverride
      << " format=" << int(s.ReportFormat)
      << " chars=" << (s.TreeChars == GraphicTreeChars ? "graphic" : "plain")
      << " waste=" << s.ShowWaste << " pct=" << s.WasteAsPercent << " files=" << s.ShowFiles
      << " subs=" << s.ShowSubs << " totals=" << s.ShowTotals << " dir=" << s.DirMode
      << " stats=" << s.ShowStats << " header=" << s.ShowHeader << " longest=" << s.LongestMode
      << " offline=" << s.IncludeOffline << " sort=" << SortMethodOf(s.SortMethod).Word << " root=["
      << s.RootFolder << "] folders=[";
  for (const std::string& f : s.RootFolders) *os << "[" << f << "]";
  *os << "] imports=[";
  for (const std::string& f : s.ImportFiles) *os << "[" << f << "]";
  *os << "] export=[" << s.ExportFile << "] sep=[" << s.ThousandSep << "] threads=" << s.Threads
      << " utf8=" << s.Utf8Output << " name=[" << s.MergeName << "] shard=" << s.Shard << "/"
      << s.ShardCount;
}

}  // namespace volumar

namespace volumar::testing {

void ProcessStateTest::SetUp() {
  ResetProcessRecords();
  SetHelpAction(OpenHelp);  // as the driver installs it
  // The fake console is installed first, so that InitConsole below measures it and not the real
  // one.
  platform::SetConsoleIo(&console);
  InitConsole();
}

void ProcessStateTest::TearDown() {
  OutFlush();
  ResetProcessRecords();
  SetHelpAction(nullptr);
  platform::SetConsoleIo(nullptr);
}

void ProcessStateTest::InitConsole() {
  ConsoleInit();
}

void ReportTreeTest::SetUp() {
  ProcessStateTest::SetUp();
  // Report tests write as if to a redirected file, so the console is measured again after Terminal
  // is turned off.
  console.Terminal = false;
  InitConsole();
}

void ReportTreeTest::TearDown() {
  // The root is cleared before the base TearDown resets the records, because its children are
  // owned by nodes and not by the tree the process frees.
  ScanTotals.Root = TDirEntry{};
  ProcessStateTest::TearDown();
}

TDirEntry& ReportTreeTest::Add(TDirEntry& parent, const std::string& name, int32_t files,
                               int64_t local, int64_t waste) {
  nodes.push_back(std::make_unique<TDirEntry>());
  TDirEntry& e = *nodes.back();
  e.Name = name;
  e.Files = files;
  e.Local = local;
  e.Waste = waste;
  // Walking through pointers to the links treats an empty child list like any other and appends
  // the new child last.
  TDirEntry** link = &parent.FirstChild;
  while (*link) link = &(*link)->Next;
  *link = &e;
  return e;
}

// Each folder's Subs is the sum of Local plus Subs over its children. In the example, Old gives
// 20,480, so Docs returns 1,069,056, and the root's Subs is 1,069,056 + 503,808 = 1,572,864.
int64_t ReportTreeTest::FillSubs(TDirEntry& e) {
  e.Subs = 0;
  for (TDirEntry* c = e.FirstChild; c; c = c->Next) e.Subs += FillSubs(*c);
  return e.Local + e.Subs;
}

void ReportTreeTest::BuildExampleTree(const std::string& rootName, const std::string& currentPath,
                                      const std::string& volumeText) {
  auto& st = ScanTotals;
  st.Root = TDirEntry{};
  st.Root.Name = rootName;
  st.Root.Files = 2;
  st.Root.Local = 10240;
  st.Root.Waste = 1024;
  TDirEntry& docs = Add(st.Root, "Docs", 5, 1048576, 2048);
  Add(docs, "Old", 3, 20480, 4096);
  Add(st.Root, "Pics", 1, 503808, 0);
  FillSubs(st.Root);
  // This is the waste of all four folders (Pics has none), 7,168. The 11 files are 2 + 5 + 3 + 1.
  st.TotalWaste = 1024 + 2048 + 4096;
  st.TotalFiles = 11;
  st.ClusterSize = 4096;
  st.CurrentPath = currentPath;
  DriveStats.DriveClusterSize = 4096;
  DriveStats.CapacityBytes = 85899345920;
  DriveStats.FreeBytes = 21474836480;
  DriveStats.VolumeText = volumeText;
  // A POSIX path uses "/" as its root. Otherwise the first three characters are kept, so "C:\Work"
  // gives "C:\".
  DriveStats.VolumeRoot = currentPath.starts_with("/") ? "/" : currentPath.substr(0, 3);
}

std::string ReportTreeTest::TakeOut() {
  // Buffered output is flushed first so that console.Out holds everything written.
  OutFlush();
  std::string out = console.Out;
  console.Out.clear();
  return out;
}

}  // namespace volumar::testing
