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
  int32_t StatsLineCount = 9;
};

extern TViewState ViewState;
void ResetViewState();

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
