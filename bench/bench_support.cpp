/*
 * Gives the micro-benchmarks a process set up as for redirected output, a file system served from
 * memory, and fixed test data. TProcessScope resets the process-wide records and installs its null
 * console. TWideFileSystem hands out TWideListing objects that read its Names by reference, so the
 * file system must outlive every listing. ScatteredNames feeds both that file system and NewNodes.
 * NewNodes and BuildTree draw from fixed seeds, so every run gets the same nodes and trees.
 */
#include "bench_support.h"

#include <cstdio>

#include "app/driver.h"
#include "app/errortrap.h"
#include "bench_random.h"
#include "console/console.h"
#include "report/viewer.h"
#include "scan/drive.h"
#include "scan/scanner.h"
#include "settings/settings.h"

namespace volumar::bench {

namespace {

constexpr const char* Words[] = {"src",          "Lib",      "documents", "Photos",    "cache",
                                 "node_modules", "build",    "TMP",       "share",     "include",
                                 "assets",       "Projects", "backup",    "Übersicht", "logs",
                                 "Données",      "config"};

// Lists "." and ".." for every folder, and the given names only for the folder whose path is
// exactly "/wide/", so every other folder reads as empty.
class TWideListing : public platform::IFolderListing {
 public:
  explicit TWideListing(const std::vector<std::string>& names) : names_(names) {}
  platform::TListOpen Open(const platform::TFolderHandle& folder, std::string*) override {
    wide_ = folder.Path() == "/wide/";
    at_ = 0;
    Fill();
    return platform::TListOpen::loFirst;
  }
  const platform::TListEntry& Entry() const override { return entry_; }
  bool Next() override {
    ++at_;
    // With three names in "/wide/", at_ runs from 0 to 4 and the listing ends when it reaches 5;
    // in any other folder it ends at 2.
    if (at_ >= 2 + (wide_ ? names_.size() : 0)) return false;
    Fill();
    return true;
  }
  bool Failed(std::string*) const override { return false; }
  void Close() override {}

 private:
  void Fill() {
    entry_.Attr = platform::faDirectory;
    entry_.Size = 0;
    // The first two positions give "." (at_ 0) and ".." (at_ 1) as prefixes of one literal,
    // without storing a string.
    if (at_ < 2)
      entry_.Name = std::string_view("..").substr(0, at_ + 1);
    else
      entry_.Name = names_[at_ - 2];
  }
  const std::vector<std::string>& names_;
  bool wide_ = false;
  size_t at_ = 0;
  platform::TListEntry entry_;
};

}  // namespace

// The records are reset before the null console is installed and initialised, so nothing left from
// an earlier benchmark reaches it.
TProcessScope::TProcessScope() {
  ResetProcessRecords();
  platform::SetConsoleIo(&Console);
  ConsoleInit();
  SelectTreeChars();  // output is redirected: plain characters, no paging
}

TProcessScope::~TProcessScope() {
  // Output is flushed while the null console is still installed, so buffered bytes are handed to
  // it and counted.
  OutFlush();
  ResetProcessRecords();
  platform::SetConsoleIo(nullptr);
}

std::unique_ptr<platform::IFolderListing> TWideFileSystem::NewListing() {
  return std::make_unique<TWideListing>(Names);
}

platform::TListOpen TWideFileSystem::OpenFolder(std::string_view path,
                                                platform::TFolderHandle& folder, std::string*) {
  std::string text(path);
  // A trailing '/' is added so that "/wide" matches the "/wide/" test in Open and subfolder paths
  // can be formed by appending.
  if (text.empty() || text.back() != '/') text += '/';
  folder = platform::TFolderHandle(*this, 0, {}, std::move(text));
  return platform::TListOpen::loFirst;
}

platform::TListOpen TWideFileSystem::OpenSubfolder(const platform::TFolderHandle& parent,
                                                   std::string_view name,
                                                   const platform::TFileId& listed, bool,
                                                   platform::TFolderHandle& folder, std::string*) {
  // For example, "/wide/" and "src-00000000" give "/wide/src-00000000/", which lists as empty.
  folder = platform::TFolderHandle(*this, 0, listed, parent.Path() + std::string(name) + "/");
  return platform::TListOpen::loFirst;
}

std::vector<std::string> ScatteredNames(int n) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
    // The multiplier is odd, so the product modulo 2^32 is a bijection. For i = 1, h = 2654435761
    // = 0x9e3779b1, and 2654435761 % 17 = 1, which gives "Lib-9e3779b1".
    uint32_t h = i * 2654435761u;  // a bijection, so the names stay distinct
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", h);
    names.push_back(std::string(Words[h % std::size(Words)]) + "-" + hex);
  }
  return names;
}

std::vector<TDirEntry*> NewNodes(const std::vector<std::string>& names) {
  std::vector<TDirEntry*> nodes;
  nodes.reserve(names.size());
  // The seed is fixed, so each call gives the same figures to the same positions in names.
  TRandom rnd{42};
  for (const auto& name : names) {
    TDirEntry* head = nullptr;
    NewEntry(name, head);
    head->Files = static_cast<int64_t>(rnd.Below(50));
    head->Local = static_cast<int64_t>(rnd.Below(1 << 30));
    head->Subs = static_cast<int64_t>(rnd.Below(1ull << 36));
    head->Waste = static_cast<int64_t>(rnd.Below(1 << 20));
    nodes.push_back(head);
  }
  return nodes;
}

void BuildTree(TDirEntry& root, int folders) {
  // A random recursive tree, as real trees are: many shallow leaves, a few deep chains.
  TRandom rnd{7};
  std::vector<TDirEntry*> all{&root};
  all.reserve(static_cast<size_t>(folders) + 1);
  for (int i = 0; i < folders; ++i) {
    // The parent is drawn from every node made so far, the root included, so early nodes gather
    // many children while chains form only now and then.
    TDirEntry* parent = all[rnd.Below(all.size())];
    std::string name = Words[rnd.Below(std::size(Words))];
    if (rnd.Below(3) == 0) name += Words[rnd.Below(std::size(Words))];
    // The loop index makes every name distinct, even when the words repeat.
    name += std::to_string(i);
    TDirEntry* node = nullptr;
    NewEntry(name, node);
    // Next is cleared before InsertSorted links the node among its parent's children.
    node->Next = nullptr;
    node->Files = static_cast<int64_t>(rnd.Below(200));
    node->Local = static_cast<int64_t>(rnd.Below(1ull << 32));
    node->Subs = static_cast<int64_t>(rnd.Below(1ull << 40));
    node->Waste = static_cast<int64_t>(rnd.Below(1 << 22));
    InsertSorted(node, *parent, SortMethodOf(smName).Compare);
    all.push_back(node);
  }
}

}  // namespace volumar::bench
