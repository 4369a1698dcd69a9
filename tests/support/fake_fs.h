// An in-memory folder tree behind the folder listing service, and a volume service with set
// answers, so that the scanner and the drive figures run on trees a test describes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/volume_info.h"

namespace volumar::testing {

// Paths start at a separator ('/' or '\\', either may be used), after an optional drive
// ("C:") that names the same one tree. Each folder lists "." and ".." first, then its entries in
// the order they were added.
class FakeFileSystem : public platform::IFileSystem {
 public:
  FakeFileSystem();
  ~FakeFileSystem() override;

  // Adds the folder and any missing folders above it; attr is its whole attribute word.
  void AddFolder(std::string_view path, uint32_t attr = platform::faDirectory);
  // Adds a file (parents made as needed).
  void AddFile(std::string_view path, uint64_t size, uint32_t attr = 0);
  // Removes a file or a folder with everything in it; nothing when it is not there.
  void Remove(std::string_view path);
  // Opening this folder's listing gives outcome instead of its entries.
  void FailOpen(std::string_view path, platform::TListOpen outcome);

  std::unique_ptr<platform::IFolderListing> NewListing() override;
  std::string CurrentDirOfDrive(char driveLetter) override;

  std::string Cwd = "/";
  // Called with each pattern before it is opened; may change the tree.
  std::function<void(std::string_view pattern)> OnOpen;

  // What the scan did with the service.
  int ListingsMade = 0;
  int OpenNow = 0;
  int MaxOpen = 0;
  std::vector<std::string> Patterns;

  struct TNode;

 private:
  friend class TFakeListing;
  TNode* Find(std::string_view path);
  TNode* MakeFolders(std::string_view path);
  std::unique_ptr<TNode> root_;
  std::map<std::string, platform::TListOpen> failures_;
};

class FakeVolumeQuery : public platform::IVolumeQuery {
 public:
  std::string MountPoint = "/";
  bool Ok = true;
  platform::TVolumeFigures Figures{4096, int64_t{500} << 30, int64_t{123} << 30};
  std::string Text = "DATA (ext4)";
  std::vector<std::string> MountAsked;
  std::vector<std::string> FiguresAsked;
  std::vector<std::string> TextAsked;

  std::string MountPointOf(std::string_view path) override {
    MountAsked.emplace_back(path);
    return MountPoint;
  }
  bool QueryFigures(const std::string& root, platform::TVolumeFigures& out,
                    std::string* err) override {
    FiguresAsked.push_back(root);
    if (Ok)
      out = Figures;
    else if (err != nullptr)
      *err = "No such device";
    return Ok;
  }
  std::string VolumeText(const std::string& root) override {
    TextAsked.push_back(root);
    return Text;
  }
};

}  // namespace volumar::testing
