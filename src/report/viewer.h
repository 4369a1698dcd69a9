// The report viewer: drives a producer by line ordinal, in one pass or interactively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/tree.h"

namespace volumar {

struct TViewState {
  int32_t ViewLine = 0;
  int32_t ViewBudget = 0;
  int32_t ViewCounter = 0;
  bool ViewRedraw = true;
  std::string TreePrefix;
};

extern TViewState ViewState;
void ResetViewState();

// The report-line protocol between the viewer and the producer of a report. A report is a
// header, a body of one row per folder in report order, and a footer, its lines numbered
// from 0; the viewer makes the three calls in that order and says in ViewState what it wants.
//
// Counting. With ViewLine == ViewCountLines, Header() and Footer(0) write nothing and return
// how many lines they hold. Then, with ViewLine == ViewCountRows (an ordinal no row reaches),
// ViewCounter 0 and a budget above 0, Body(root) writes nothing and leaves the number of its
// rows in ViewCounter.
//
// Drawing. With ViewLine >= 0, the lines from ViewLine on are wanted, ViewBudget of them:
// - Header() writes its lines from ViewLine on, for each adding 1 to ViewLine and taking 1
//   from ViewBudget (it may overrun the budget: the viewer counts the budget spent), then
//   sets ViewCounter to its line count, the ordinal of the first row, and returns 0.
// - Body(root) goes through the rows adding 1 to ViewCounter for each; while ViewBudget is
//   above 0 it writes the row whose ordinal equals ViewLine, adding 1 to ViewLine and taking 1
//   from ViewBudget, and it stops once the budget is spent. WalkReportTree does all of this.
// - Footer(total) writes each of its lines whose ordinal (total minus its line count, plus
//   its index) is ViewLine or later while ViewBudget is above 0, taking 1 from ViewBudget for
//   each but leaving ViewLine as it is; it returns 0.
// Every line is one OutWriteLine, so that the viewer can cut it to the screen's width.
inline constexpr int32_t ViewCountLines = -1;
inline constexpr int32_t ViewCountRows = INT32_MAX;

// A footer of count lines as the protocol wants it: with ViewLine ViewCountLines gives count;
// otherwise writes line k with writeLine for each ordinal from ViewLine while the budget lasts,
// and gives 0.
int32_t WriteFooterLines(int32_t total, int32_t count, void (*writeLine)(int32_t k));

struct TReportProducer {
  int32_t (*Header)();
  void (*Body)(TDirEntry& entry);
  int32_t (*Footer)(int32_t total);
};

inline constexpr std::string_view StatusTemplate =
    "@@@% Up,Down,PgUp,PgDn,Home,End W)aste:D)isplay F)iles S)ub T)otals A)scii Esc";

void ViewReport(const TReportProducer& producer);

// The body walk every report shares: visits the entries in report order from entry (each
// before its children, its children before its next sibling), writes with row the line of
// each entry whose ordinal is wanted while budget is left, and ends as soon as the budget is
// spent. levelText (the tree prefix, or the row path) is extended by extend before the
// children of every entry but the root and cut back after them, on every way out.
void WalkReportTree(TDirEntry& entry, std::string& levelText,
                    void (*row)(const TDirEntry& entry, bool hasNext),
                    void (*extend)(const TDirEntry& entry, bool hasNext));
void ResetView();

}  // namespace volumar
