// The page: one self-contained HTML document to look at and pass around, with a browsable tree
// and a treemap; its style, script and data are inside it and it refers to nothing outside.
//
// The driver writes the opening once, one data block per folder measured, then the closing.
// Each data block is a JSON object in a <script type="application/json" class="vm-tree">
// element. Names travel there as JSON strings only, never as markup; the page's script puts
// them on the screen as text. The folders are listed in report order (each before its
// subfolders), one array per figure, all of the same length:
//   "depth"  levels below the root (the root 0): a folder's parent is the nearest earlier one
//            a level up
//   "name"   the folder's name (the root's: its full path), without the folded marker
//   "total", "own", "files", "waste"  the figures of the comma report's row ("files" is left
//            out with -nofiles, "waste" with -nowaste); byte counts of 2^53 and more are
//            strings of digits, which a script's numbers would not hold exactly
//   "marked" the indexes of the folders whose names carry the folded marker
// A comparison adds, of the same length: "change" (signed bytes of the total since the other
// tree), "filesChange" (signed), "state" (0 in both, 1 new, 2 gone). The page shows a Change
// column and colours the treemap by growth and shrinkage when "change" is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volumar {

// Before the first folder: the head, the style and the page's skeleton.
void PageWriteOpening();
// The tree in ScanTotals, with its totals and statistics, as one data block.
void PageWriteTree();
// After the last folder: the script and the end of the document.
void PageWriteClosing();

// Appends text (UTF-8) as a JSON string that may stand inside a script element: '<' is
// escaped, so neither "</script>" nor "<!--" in a name ends or bends the element, and so are
// U+2028 and U+2029.
void AppendJsonString(std::string& out, std::string_view text);
// Appends a byte count or count as a JSON number, or as a string of digits beyond 2^53.
void AppendJsonNumber(std::string& out, int64_t value);

}  // namespace volumar
