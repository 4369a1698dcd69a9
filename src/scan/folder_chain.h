// The open folders from a walk's root down to the folder it reads: each subfolder opened
// relative to its parent, with at most OpenBudget of them open at once so that a tree deeper
// than the process's descriptor limit is still walked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"

namespace volumar {

class TFolderChain {
 public:
  // The root and the innermost folder always stay open; the oldest others are closed first.
  static constexpr size_t OpenBudget = 64;

  // Starts a chain at the folder at path (the only folder opened by its path).
  platform::TListOpen OpenRoot(std::string_view path, std::string* reason);
  // Opens name, a subfolder of the innermost folder that its listing reported as id, as the new
  // innermost folder. When the budget had closed the innermost folder it is reopened first, one
  // name at a time from the root, each checked against the identity it was listed with; if that
  // fails, *parentLost is set and the reason is the parent's. With cluster, name is a mount
  // point entered for the first time (IFileSystem::OpenMount): the mount on it is entered, then
  // and whenever it is opened again.
  platform::TListOpen Enter(std::string_view name, const platform::TFileId& id, std::string* reason,
                            bool* parentLost, int64_t* cluster = nullptr);
  // The innermost folder, open (Enter and OpenRoot leave it so).
  const platform::TFolderHandle& Innermost() const { return links_.back().Handle; }
  // Closes the innermost folder; its parent becomes the innermost.
  void Leave();
  void Clear();
  size_t Depth() const { return links_.size(); }

 private:
  struct TLink {
    platform::TFolderHandle Handle;
    platform::TFileId Id;
    size_t NameStart = 0;
    size_t NameLength = 0;
    bool Mount = false;
  };
  platform::TListOpen Reopen(size_t index, std::string* reason);
  void KeepToBudget();

  std::vector<TLink> links_;
  std::string names_;     // every link's name, one after the other
  size_t firstOpen_ = 1;  // links 1 .. firstOpen_ - 1 are closed, the rest open
  size_t openCount_ = 0;
};

}  // namespace volumar
