// What a scan saw, entry by entry, for those who keep more than the tree: a dump of the scan
// writes every file, while the tree keeps only sums per folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/folder_listing.h"
#include "scan/packed_entries.h"

namespace volumar {

/// Every call comes from the thread that builds the tree, in the order of the one-thread walk,
/// whatever the number of threads that read the folders, and describes the whole disk tree
/// whatever depth or size limit the report uses:
///
///   FolderBegin(name, self)    a folder was opened: the root first, named by its full path
///                              with its separator, then each subfolder by its own name;
///                              self holds its identity and, where the listings examine
///                              folders (an observer is set), its own figures (Name empty)
///   FolderListed(entries, cluster)
///                              its listing was read whole (entries counts every name the
///                              listing gave, "." and ".." included); its files are counted
///                              in clusters of cluster bytes (its volume's, with -mounts;
///                              0 from an observer's own rows: as its parent's)
///     Entry(e) ...             its entries that are not subfolders to visit, in listing
///                              order: files, links, mount points ("." and ".." never);
///                              Excluded(e) in their place for the files and subfolders the
///                              run's excludes leave out
///     ... its subfolders, each as FolderBegin ... FolderEnd, or as FolderUnread, or as
///         Excluded(e) for one left out as a cache (-exclude-caches)
///   FolderEnd()
///
/// When a folder's listing fails after FolderBegin, FolderUnread(name) follows in place of
/// FolderListed and nothing of the folder counts: no Entry call is made for it, and no
/// FolderEnd follows. So an observer never holds a folder's entries: the scan has them whole
/// before it tells of them. A subfolder that could not be opened gets FolderUnread
/// alone. A subfolder that vanished before it was opened, or that became a link, gets no
/// call. An observer never calls back into the scanner; Entry's name is valid for the call only.
/// FolderBegin, FolderListed and the entries of a folder read whole may come as one FolderRead
/// call, which tells them in that order.
class IScanObserver {
 public:
  virtual ~IScanObserver() = default;
  virtual void FolderBegin(std::string_view name, const platform::TListEntry& self) = 0;
  virtual void Entry(const platform::TListEntry& e) = 0;
  virtual void Excluded(const platform::TListEntry& e) = 0;
  // A folder's entries at once, in listing order, each as Entry or Excluded would be told: an
  // observer that hands them on may take them as they are packed, leaving kept empty.
  virtual void Entries(TPackedEntries& kept) {
    kept.ForEach([this](const platform::TListEntry& e, bool excluded) { Tell(e, excluded); });
  }
  // A folder whose listing was read whole, its entries packed behind a head (by the readers of
  // a scan with several threads): told as FolderBegin(name, the head's self), FolderListed(the
  // head's entries and cluster) and each entry in turn. An observer that hands them on may take
  // kept whole, head and all, leaving it empty.
  virtual void FolderRead(std::string_view name, TPackedEntries& kept) {
    const TPackedEntries::THead head = kept.Head();
    FolderBegin(name, head.Self);
    FolderListed(head.Entries, head.Cluster);
    kept.ForEach([this](const platform::TListEntry& e, bool excluded) { Tell(e, excluded); });
  }
  virtual void FolderListed(int64_t entries, int64_t cluster) = 0;
  // A kept entry, as Entry or, where the run's excludes left it out, as Excluded.
  void Tell(const platform::TListEntry& e, bool excluded) {
    if (excluded)
      Excluded(e);
    else
      Entry(e);
  }
  virtual void FolderUnread(std::string_view name) = 0;
  virtual void FolderEnd() = 0;
};

// The observer of the scans that follow; nullptr (the default) for none.
void SetScanObserver(IScanObserver* observer);
IScanObserver* ScanObserver();

}  // namespace volumar
