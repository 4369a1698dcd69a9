#include "fakes.h"

#include "app/errortrap.h"
#include "app/settings.h"
#include "console/console.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"

namespace volumar::testing {

namespace {
void ResetAll() {
  ResetRunSettings();
  ResetConsoleState();
  ResetScanTotals();
  ResetDriveStats();
  ResetViewState();
  ResetErrorTrap();
}
}  // namespace

void ProcessStateTest::SetUp() {
  ResetAll();
  platform::SetConsoleIo(&console);
  InitConsole();
}

void ProcessStateTest::TearDown() {
  OutFlush();
  ResetAll();
  platform::SetConsoleIo(nullptr);
}

void ProcessStateTest::InitConsole() { ConsoleInit(); }

}  // namespace volumar::testing
