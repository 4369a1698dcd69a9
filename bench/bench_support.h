// Stand-ins for the console and the file system that let the micro-benchmarks time the
// program's own routines without a terminal or a disk in the way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_io.h"
#include "platform/folder_listing.h"
#include "scan/tree.h"

namespace volumar::bench {

// Standard output redirected to nowhere: the program buffers as it does for a file, and the
// bytes it hands over are only counted.
class TNullConsole : public platform::IConsoleIo {
 public:
  int64_t OutBytes = 0;
  int MissingHandle() override { return 0; }
  bool QueryScreen(int32_t&, int32_t&) override { return false; }
  platform::TKey ReadKey() override { return platform::EndKey; }
  bool KeyReadFailed() const override { return true; }
  void ClearScreen() override {}
  bool ErrIsTerminal() override { return false; }
  int32_t ErrColumns() override { return 0; }
  void WriteErr(std::string_view) override {}
  platform::TWriteOutcome WriteOut(std::string_view text, std::string*) override {
    OutBytes += static_cast<int64_t>(text.size());
    return platform::TWriteOutcome::woWritten;
  }
  void RestoreTerminal() override {}
};

// Installs a TNullConsole and resets every process-wide record for the life of the object.
class TProcessScope {
 public:
  TProcessScope();
  ~TProcessScope();
  TProcessScope(const TProcessScope&) = delete;
  TProcessScope& operator=(const TProcessScope&) = delete;
  TNullConsole Console;
};

// A file system of one folder, "/wide/", holding the given subfolders (empty folders) in the
// order given; every other folder is empty.
class TWideFileSystem : public platform::IFileSystem {
 public:
  explicit TWideFileSystem(std::vector<std::string> names) : Names(std::move(names)) {}
  std::unique_ptr<platform::IFolderListing> NewListing() override;
  platform::TListOpen OpenFolder(std::string_view path, platform::TFolderHandle& folder,
                                 std::string* reason) override;
  platform::TListOpen OpenSubfolder(const platform::TFolderHandle& parent, std::string_view name,
                                    const platform::TFileId& listed, bool mustMatch,
                                    platform::TFolderHandle& folder, std::string* reason) override;
  void CloseFolder(intptr_t) override {}
  std::string CurrentDirOfDrive(char) override { return "/"; }
  std::vector<std::string> Names;
};

// n distinct folder names of mixed case and length, in an order unrelated to their sort order.
std::vector<std::string> ScatteredNames(int n);

// Detached nodes named by names, with sizes and counts that differ between them.
std::vector<TDirEntry*> NewNodes(const std::vector<std::string>& names);

// Fills root with a tree of about folders nodes of mixed depth and fan-out, inserted in
// name order, with figures in every field. Names are those of real trees: some longer than a
// short-string buffer.
void BuildTree(TDirEntry& root, int folders);

}  // namespace volumar::bench
