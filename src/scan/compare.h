// A tree compared with an earlier tree of the same folder: folders matched by their path below
// each root, byte for byte, so that a dump of /srv made on another machine compares with a scan
// of /srv here.
#pragma once

#include <cstdint>

#include "scan/scanner.h"
#include "scan/tree.h"

namespace volumar {

// The whole tree's change, beside the root's own Change and FilesChange.
struct TChangeSummary {
  int64_t FilesChange = 0;  // files now less files then, over the whole tree
  int64_t NewFolders = 0;
  int64_t GoneFolders = 0;
};

// now and then are whole trees (built without depth or size limits), their roots matched
// whatever their names. Every folder of now gets its Change, FilesChange and State; a folder of
// then that now lacks moves into now under its old parent as a row of figures 0 (csGone), put
// among its siblings as sort puts it; the rest of then is freed, leaving then an empty root.
TChangeSummary MatchTrees(TDirEntry& now, TDirEntry& then, TSortMethod sort);

// The report's limits applied to a whole matched tree, as a scan applies them to a tree as it
// is built: depth folds and size merges (shape), then the merge of every row whose total
// changed by less than minChange either way and holds no such row (0: none), then, for
// -sort=change, the order by change. A row that took others in keeps their changes.
void ShapeMatchedTree(TDirEntry& root, const TTreeShape& shape, int64_t minChange);

}  // namespace volumar
