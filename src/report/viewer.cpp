#include "report/viewer.h"

#include <algorithm>

#include "console/console.h"
#include "console/text.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/program_exit.h"
#include "settings/settings.h"

namespace volumar {

TViewState ViewState;

void ResetViewState() {
  ViewState = TViewState{};
}

namespace {

// Any budget above 0 lets the counting walk go through every row.
constexpr int32_t CountingBudget = 1;

// A page of at least one line, so that a terminal of one or two rows still moves on.
int32_t PageBudget(int32_t lines) {
  return std::max(lines, 1);
}

// The columns a line may take on the screen: the last one stays free, since a terminal that
// does not hold back the wrap would move on to the next row after it.
int32_t RowColumns() {
  return std::max(ConsoleState.ScreenCols - 1, 1);
}

// Cuts every report line to the screen's width while the viewer runs, and stops on the way
// out, however it is left.
struct TLineCut {
  TLineCut() { ConsoleState.LineColumns = RowColumns(); }
  ~TLineCut() { ConsoleState.LineColumns = 0; }
  TLineCut(const TLineCut&) = delete;
  TLineCut& operator=(const TLineCut&) = delete;
};

// The whole report's line count: header and footer tell theirs, the body walk counts rows.
int32_t CountLines(const TReportProducer& producer, int32_t& headerLines) {
  auto& vs = ViewState;
  vs.ViewLine = ViewCountLines;
  headerLines = producer.Header();
  const int32_t footerLines = producer.Footer(0);
  vs.ViewLine = ViewCountRows;
  vs.ViewCounter = 0;
  vs.ViewBudget = CountingBudget;
  producer.Body(ScanTotals.Root);
  return headerLines + footerLines + vs.ViewCounter;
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
  const int32_t drawn = budget - vs.ViewBudget;
  vs.ViewLine = std::clamp(start + drawn, 0, total);
  vs.ViewRedraw = false;
  // The lines drawn pushed the messages above them up the screen.
  auto& cs = ConsoleState;
  cs.MessageRows = std::max(cs.MessageRows - drawn, 0);
}

// The first report line on the screen: above the status line stand the messages written since
// the last drawing, and above them the lines up to ViewLine.
int32_t TopLine() {
  const auto& cs = ConsoleState;
  return std::max(ViewState.ViewLine - std::max(cs.ScreenRows - cs.MessageRows, 0), 0);
}

// Writes the status line, cut like the report lines; returns how many columns it took.
size_t ShowStatus(int32_t total) {
  const int64_t percent = total > 0 ? static_cast<int64_t>(ViewState.ViewLine) * 100 / total : 100;
  std::string status(StatusTemplate);
  // A comparison's column switches like the others; the key is named where the line has room
  // for it, so that the keys of 80 columns stay whole.
  constexpr std::string_view changeKey = "C)hange ";
  if (DriveStats.Compared.Active &&
      status.size() + changeKey.size() <= static_cast<size_t>(RowColumns()))
    status.insert(status.find("A)scii"), changeKey);
  status.replace(0, 3, PadLeft(std::to_string(percent), 3).substr(0, 3));
  status.resize(FirstColumns(status, static_cast<size_t>(RowColumns())).size());
  OutWrite(status);
  SetStatusStanding(static_cast<int32_t>(status.size()));
  return status.size();  // plain ASCII: one byte a column
}

// Leaves the cursor at the start of the status line's row, so the next lines overwrite it.
void EraseStatus(size_t columns) {
  SetStatusStanding(0);
  OutWrite(EraseBackText(static_cast<int>(columns)));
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
    case 'C':
      if (!DriveStats.Compared.Active) return false;
      rs.ShowChange = !rs.ShowChange;
      return true;
    default:
      return false;
  }
}

// What the viewer does after a key.
enum class TKeyResult {
  krLeave,      // every line was shown and the user moved on
  krBudgetSet,  // the key set the next drawing's budget itself
  krNextPage,   // the next drawing, if any, is a page from ViewLine
};

TKeyResult ActOnKey(TKey key, int32_t total) {
  auto& vs = ViewState;
  const int32_t rows = ConsoleState.ScreenRows;
  uint8_t ch = key.Char;
  ch = static_cast<uint8_t>(platform::AsciiUpper(static_cast<char>(ch)));
  const uint8_t scan = key.Char == 0 ? key.Scan : 0;

  if (ch == 3 || ch == 27 || ch == 'Q') {
    ExitProgram(0);
  } else if (scan == platform::ScanScreenChanged) {
    // The same first line at the top of a screen of the new size: the reader keeps the place.
    const int32_t top = TopLine();
    MeasureScreen();
    ConsoleState.LineColumns = RowColumns();
    ClearScreen();
    ConsoleState.MessageRows = 0;
    vs.ViewLine = top;
    vs.ViewBudget = PageBudget(ConsoleState.ScreenRows);
    vs.ViewRedraw = true;
    return TKeyResult::krBudgetSet;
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
    return TKeyResult::krBudgetSet;
  } else if (ToggleSetting(ch) || ch == 12) {  // 12: Ctrl+L
    ResetView();
    return TKeyResult::krBudgetSet;
  } else if (ch == 'J' || scan == platform::ScanDown) {
    vs.ViewBudget = 1;
    vs.ViewRedraw = true;
    return TKeyResult::krBudgetSet;
  } else if (ch == 'K' || scan == platform::ScanUp) {
    if (vs.ViewLine > rows) {
      --vs.ViewLine;
      ResetView();
      return TKeyResult::krBudgetSet;
    }
  } else if (scan == platform::ScanPgUp) {
    if (vs.ViewLine > rows) {
      vs.ViewLine -= rows - 1;
      ResetView();
      return TKeyResult::krBudgetSet;
    }
  } else if (ch == ' ' || scan == platform::ScanPgDn) {
    if (vs.ViewLine >= total) return TKeyResult::krLeave;
    vs.ViewRedraw = true;
  }
  return TKeyResult::krNextPage;
}

}  // namespace

void ResetView() {
  ClearScreen();
  ConsoleState.MessageRows = 0;
  ViewState.ViewLine -= ConsoleState.ScreenRows;
  ViewState.ViewBudget = PageBudget(ConsoleState.ScreenRows);
  ViewState.ViewRedraw = true;
}

void ViewReport(const TReportProducer& producer) {
  auto& vs = ViewState;
  const TLineCut lineCut;
  int32_t headerLines = 0;
  const int32_t total = CountLines(producer, headerLines);
  ConsoleState.MessageRows = 0;

  vs.ViewLine = 0;
  vs.ViewRedraw = true;
  if (!ConsoleState.PagingEnabled) {
    vs.ViewBudget = total;
    Produce(producer, total);
    return;
  }

  // The first page leaves a row for what was on the screen before the report, but never
  // leaves the header alone on a small screen: one report row comes with it where it fits.
  const int32_t rows = ConsoleState.ScreenRows;
  vs.ViewBudget = PageBudget(std::max(rows - 2, std::min(headerLines + 1, rows)));
  for (;;) {
    vs.ViewLine = std::clamp(vs.ViewLine, 0, total);
    if (vs.ViewRedraw) Redraw(producer, total);

    const size_t statusColumns = ShowStatus(total);
    const TKey key = ReadKey();
    const bool readFailed = platform::ConsoleIo().KeyReadFailed();
    // A changed screen is cleared whole; the old status line's width may not fit it.
    SetStatusStanding(0);
    if (key != platform::ScreenChangedKey) EraseStatus(statusColumns);

    if (readFailed) {
      // No keys will ever come (input closed or not a console): paging on would redraw
      // without end, so the rest of the report follows at once.
      vs.ViewBudget = total - vs.ViewLine;
      if (vs.ViewBudget > 0) Redraw(producer, total);
      return;
    }

    switch (ActOnKey(key, total)) {
      case TKeyResult::krLeave:
        return;
      case TKeyResult::krBudgetSet:
        break;
      case TKeyResult::krNextPage: {
        const int32_t rows = ConsoleState.ScreenRows;
        vs.ViewBudget = PageBudget(vs.ViewLine == 0 ? rows : rows - 1);
        break;
      }
    }
  }
}

int32_t WriteFooterLines(int32_t total, int32_t count, void (*writeLine)(int32_t k)) {
  auto& vs = ViewState;
  if (vs.ViewLine == ViewCountLines) return count;
  for (int32_t k = vs.ViewLine - (total - count); k >= 0 && k < count && vs.ViewBudget > 0; ++k) {
    writeLine(k);
    --vs.ViewBudget;
  }
  return 0;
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
