// The text tree report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/tree.h"

namespace volumar {

int32_t TextHeader();
void TextBody(TDirEntry& entry);
int32_t TextFooter(int32_t total);
void TextRow(const TDirEntry& entry, bool hasNext);
void TextRule();
// The footer's lines: the totals row between rules, then the drive statistics when shown, then
// the largest files when asked for (shared with the HTML report, whose footer has as many
// lines). Line StatisticsLineCount() is the first of the largest files.
int32_t FooterLineCount();
int32_t StatisticsLineCount();
// The statistics lines from line 6 on that say where the figures came from: the volume's three,
// a dump's three, or for several dumps one line each and their size together.
int32_t SourceLineCount();
// Whether the reports show the Change column: in a comparison, until the viewer's C hides it.
bool ShowsChange();
// " (new)" or " (gone)" after the name of a folder on one side of a comparison only.
std::string_view StateMark(const TDirEntry& entry);
// A comparison's statistics close with two lines (where the earlier tree came from, the whole
// tree's change); the first of them is line ComparisonLinesStart() of the footer.
inline constexpr int32_t ComparisonLineCount = 2;
int32_t ComparisonLinesStart();
// Whether the statistics say how many entries the excludes left out: when any were asked for.
bool ShowsExcluded();
// Writes line k of the footer for each ordinal from ViewState.ViewLine while the budget lasts;
// with ViewLine -1 writes nothing and gives the line count.
int32_t FooterStretch(int32_t total, void (*writeLine)(int32_t k));
// Appends ViewState.TreePrefix and, below the root, the branch that leads to entry (shared
// with the HTML report).
void AppendBranch(std::string& line, const TDirEntry& entry, bool hasNext);
// Appends one level of indentation to ViewState.TreePrefix (shared with the HTML report).
void ExtendTreePrefix(bool hasNext);

}  // namespace volumar
