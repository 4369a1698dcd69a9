#include "report/viewer.h"

#include <algorithm>
#include <climits>

#include "console/console.h"
#include "console/text.h"
#include "scan/scanner.h"
#include "settings/program_exit.h"
#include "settings/settings.h"

namespace volumar {

TViewState ViewState;

void ResetViewState() {
  ViewState = TViewState{};
}

namespace {

// A page of at least one line, so that a terminal of one or two rows still moves on.
int32_t PageBudget(int32_t lines) {
  return std::max(lines, 1);
}

void Produce(const TReportProducer& producer, int32_t total) {
  producer.Header();
  producer.Body(ScanTotals.Root);
  producer.Footer(total);
}

// Emits the stretch from ViewLine with the budget set, and leaves ViewLine on the first line
// not emitted: the footer does not advance it and the header may overrun the budget, so the
// lines emitted are counted from the budget spent.
void Redraw(const TReportProducer& producer, int32_t total) {
  auto& vs = ViewState;
  const int32_t start = vs.ViewLine;
  const int32_t budget = vs.ViewBudget;
  Produce(producer, total);
  vs.ViewLine = std::clamp(start + (budget - vs.ViewBudget), 0, total);
  vs.ViewRedraw = false;
}

void ShowStatus(std::string& status, int32_t total) {
  const int64_t percent = total > 0 ? static_cast<int64_t>(ViewState.ViewLine) * 100 / total : 100;
  status.replace(0, 3, PadLeft(std::to_string(percent), 3).substr(0, 3));
  OutWrite(status);
}

// Leaves the cursor at the start of the status line's row, so the next lines overwrite it.
void EraseStatus(const std::string& status) {
  OutWrite(EraseBackText(static_cast<int>(status.size())));
}

// Switches the setting a key stands for; false for any other key.
bool ToggleSetting(uint8_t ch) {
  auto& rs = RunSettings;
  switch (ch) {
    case 'F':
      rs.ShowFiles = !rs.ShowFiles;
      return true;
    case 'D':
      rs.WasteAsPercent = !rs.WasteAsPercent;
      return true;
    case 'A':
      rs.TreeChars = rs.TreeChars == GraphicTreeChars ? PlainTreeChars : GraphicTreeChars;
      return true;
    case 'S':
      rs.ShowSubs = !rs.ShowSubs;
      return true;
    case 'T':
      rs.ShowTotals = !rs.ShowTotals;
      return true;
    case 'W':
      rs.ShowWaste = !rs.ShowWaste;
      return true;
    default:
      return false;
  }
}

}  // namespace

void ResetView() {
  ClearScreen();
  ViewState.ViewLine -= ConsoleState.ScreenRows;
  ViewState.ViewBudget = PageBudget(ConsoleState.ScreenRows);
  ViewState.ViewRedraw = true;
}

void ViewReport(const TReportProducer& producer) {
  auto& vs = ViewState;
  const int32_t rows = ConsoleState.ScreenRows;
  std::string status(StatusTemplate);
  vs.ViewRedraw = true;

  vs.ViewLine = -1;
  const int32_t headerLines = producer.Header();
  const int32_t footerLines = producer.Footer(0);

  // No entry ordinal reaches INT_MAX, so the walk emits nothing and only counts.
  vs.ViewLine = INT_MAX;
  vs.ViewCounter = 0;
  vs.ViewBudget = 10;
  producer.Body(ScanTotals.Root);
  const int32_t total = headerLines + footerLines + vs.ViewCounter;

  vs.ViewLine = 0;
  if (!ConsoleState.PagingEnabled) {
    vs.ViewBudget = total;
    Produce(producer, total);
    return;
  }

  vs.ViewBudget = PageBudget(rows - 2);
  for (;;) {
    vs.ViewLine = std::clamp(vs.ViewLine, 0, total);
    if (vs.ViewRedraw) Redraw(producer, total);

    ShowStatus(status, total);
    const TKey key = ReadKey();
    const bool readFailed = platform::ConsoleIo().KeyReadFailed();
    EraseStatus(status);

    if (readFailed) {
      // No keys will ever come (input closed or not a console): paging on would redraw
      // without end, so the rest of the report follows at once.
      vs.ViewBudget = total - vs.ViewLine;
      if (vs.ViewBudget > 0) Redraw(producer, total);
      return;
    }

    uint8_t ch = key.Char;
    ch = static_cast<uint8_t>(platform::AsciiUpper(static_cast<char>(ch)));
    const uint8_t scan = key.Char == 0 ? key.Scan : 0;

    if (ch == 3 || ch == 27 || ch == 'Q') {
      ExitProgram(0);
    } else if (scan == platform::ScanHome) {
      if (vs.ViewLine > rows) {
        ClearScreen();
        vs.ViewRedraw = true;
        vs.ViewLine = 0;
      }
    } else if (scan == platform::ScanF1) {
      RunHelpAction();
    } else if (scan == platform::ScanEnd) {
      vs.ViewLine = total;
      ResetView();
      continue;
    } else if (ToggleSetting(ch)) {
      ResetView();
      continue;
    } else if (ch == 12) {
      ResetView();
      continue;
    } else if (ch == 'J' || scan == platform::ScanDown) {
      vs.ViewBudget = 1;
      vs.ViewRedraw = true;
      continue;
    } else if (ch == 'K' || scan == platform::ScanUp) {
      if (vs.ViewLine > rows) {
        --vs.ViewLine;
        ResetView();
        continue;
      }
    } else if (scan == platform::ScanPgUp) {
      if (vs.ViewLine > rows) {
        vs.ViewLine -= rows - 1;
        ResetView();
        continue;
      }
    } else if (ch == ' ' || scan == platform::ScanPgDn) {
      if (vs.ViewLine >= total) return;
      vs.ViewRedraw = true;
    }
    vs.ViewBudget = PageBudget(vs.ViewLine == 0 ? rows : rows - 1);
  }
}

void WalkReportTree(TDirEntry& entry, std::string& levelText,
                    void (*row)(const TDirEntry& entry, bool hasNext),
                    void (*extend)(const TDirEntry& entry, bool hasNext)) {
  auto& vs = ViewState;
  struct TCutBack {
    std::string& Text;
    size_t Length;
    ~TCutBack() { Text.resize(Length); }
  } cutBack{levelText, levelText.size()};
  for (TDirEntry* e = &entry; e != nullptr; e = e->Next) {
    const bool hasNext = e->Next != nullptr;
    // A header that spent the budget leaves none for a row: the viewer asked for no more.
    if (vs.ViewCounter == vs.ViewLine && vs.ViewBudget > 0) {
      ++vs.ViewLine;
      --vs.ViewBudget;
      row(*e, hasNext);
    }
    ++vs.ViewCounter;
    if (vs.ViewBudget <= 0) return;
    if (e->FirstChild != nullptr) {
      if (e != &ScanTotals.Root) extend(*e, hasNext);
      WalkReportTree(*e->FirstChild, levelText, row, extend);
      levelText.resize(cutBack.Length);
      if (vs.ViewBudget <= 0) return;
    }
  }
}

}  // namespace volumar
