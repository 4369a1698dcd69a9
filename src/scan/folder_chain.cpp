/*
 * Keeps the open folder handles from a scan's root down to the folder being read, with each link's
 * identity, mount flag and name, all names kept in one string. OpenRoot starts the chain, Enter
 * pushes a subfolder opened from the innermost handle, and Leave pops it. Above OpenBudget open
 * handles, the oldest ones below the root are closed. Reopen walks down from the root again when
 * the innermost handle was closed.
 */
#include "scan/folder_chain.h"

namespace volumar {

using platform::TListOpen;

TListOpen TFolderChain::OpenRoot(std::string_view path, std::string* reason) {
  // Cleared first, so a failed open leaves an empty chain.
  Clear();
  platform::TFolderHandle root;
  const TListOpen opened = platform::FileSystem().OpenFolder(path, root, reason);
  if (opened != TListOpen::loFirst) return opened;
  const platform::TFileId id = root.Id();
  links_.push_back({std::move(root), id, 0, 0});
  openCount_ = 1;
  firstOpen_ = 1;
  return opened;
}

TListOpen TFolderChain::Enter(std::string_view name, const platform::TFileId& id,
                              std::string* reason, bool* parentLost, int64_t* cluster) {
  *parentLost = false;
  // After Leave, the new innermost may be one the budget closed; it is reopened before use.
  if (!links_.back().Handle.Valid()) {
    const TListOpen reopened = Reopen(links_.size() - 1, reason);
    if (reopened != TListOpen::loFirst) {
      *parentLost = true;
      return reopened;
    }
  }
  platform::TFolderHandle folder;
  auto& fs = platform::FileSystem();
  const TListOpen opened =
      cluster != nullptr
          ? fs.OpenMount(links_.back().Handle, name, id, false, folder, cluster, reason)
          : fs.OpenSubfolder(links_.back().Handle, name, id, false, folder, reason);
  if (opened != TListOpen::loFirst) return opened;
  links_.push_back({std::move(folder), id, names_.size(), name.size(), cluster != nullptr});
  names_.append(name);
  ++openCount_;
  KeepToBudget();
  return opened;
}

void TFolderChain::Leave() {
  TLink& last = links_.back();
  // Only open links count toward openCount_.
  if (last.Handle.Valid()) --openCount_;
  names_.resize(last.NameStart);
  links_.pop_back();
  if (firstOpen_ > links_.size()) firstOpen_ = links_.size();
}

void TFolderChain::Clear() {
  links_.clear();
  names_.clear();
  firstOpen_ = 1;
  openCount_ = 0;
}

// Links 1 .. index are closed and the root is open: each is opened from the one before, and
// only the last one is kept.
TListOpen TFolderChain::Reopen(size_t index, std::string* reason) {
  auto& fs = platform::FileSystem();
  platform::TFolderHandle walk;
  const platform::TFolderHandle* parent = &links_[0].Handle;
  for (size_t i = 1; i <= index; ++i) {
    const TLink& link = links_[i];
    platform::TFolderHandle next;
    const std::string_view name = std::string_view(names_).substr(link.NameStart, link.NameLength);
    const TListOpen opened =
        link.Mount ? fs.OpenMount(*parent, name, link.Id, true, next, nullptr, reason)
                   : fs.OpenSubfolder(*parent, name, link.Id, true, next, reason);
    // A link in its place is a folder that is not the one listed: it cannot be read.
    if (opened != TListOpen::loFirst)
      return opened == TListOpen::loPassedOver ? TListOpen::loOtherFailure : opened;
    walk = std::move(next);
    parent = &walk;
  }
  links_[index].Handle = std::move(walk);
  ++openCount_;
  // Only link index was reopened; the links between stay closed, so firstOpen_ moves back to it.
  firstOpen_ = index;
  KeepToBudget();
  return TListOpen::loFirst;
}

void TFolderChain::KeepToBudget() {
  // Never closes the innermost folder, nor the root, since firstOpen_ starts at 1.
  while (openCount_ > OpenBudget && firstOpen_ + 1 < links_.size()) {
    links_[firstOpen_].Handle.Reset();
    ++firstOpen_;
    --openCount_;
  }
}

}  // namespace volumar
