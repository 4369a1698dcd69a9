#include "fakes.h"

#include "app/driver.h"
#include "app/errortrap.h"
#include "app/settings.h"
#include "console/console.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"

namespace volumar::testing {

void ProcessStateTest::SetUp() {
  ResetProcessRecords();
  platform::SetConsoleIo(&console);
  InitConsole();
}

void ProcessStateTest::TearDown() {
  OutFlush();
  ResetProcessRecords();
  platform::SetConsoleIo(nullptr);
}

void ProcessStateTest::InitConsole() {
  ConsoleInit();
}

void ReportTreeTest::SetUp() {
  ProcessStateTest::SetUp();
  console.Terminal = false;
  InitConsole();
}

void ReportTreeTest::TearDown() {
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
  TDirEntry** link = &parent.FirstChild;
  while (*link) link = &(*link)->Next;
  *link = &e;
  return e;
}

int64_t ReportTreeTest::FillSubs(TDirEntry& e) {
  e.Subs = 0;
  for (TDirEntry* c = e.FirstChild; c; c = c->Next) e.Subs += FillSubs(*c);
  return e.Local + e.Subs;
}

std::string ReportTreeTest::TakeOut() {
  OutFlush();
  std::string out = console.Out;
  console.Out.clear();
  return out;
}

}  // namespace volumar::testing
