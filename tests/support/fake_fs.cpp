#include "fake_fs.h"

namespace volumar::testing {

using platform::TListOpen;

struct FakeFileSystem::TNode {
  std::string Name;
  uint32_t Attr = platform::faDirectory;
  uint64_t Size = 0;
  std::vector<std::unique_ptr<TNode>> Children;
  bool IsFolder() const { return (Attr & platform::faDirectory) != 0; }
};

namespace {

std::vector<std::string> Steps(std::string_view path) {
  std::vector<std::string> steps;
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);  // a drive: the one tree
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) steps.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return steps;
}

std::string Normal(std::string_view path) {
  std::string out;
  for (const std::string& s : Steps(path)) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

class TFakeListing : public platform::IFolderListing {
 public:
  explicit TFakeListing(FakeFileSystem& fs) : fs_(fs) {}
  ~TFakeListing() override { Close(); }

  TListOpen Open(std::string_view pattern) override {
    Close();
    fs_.Patterns.emplace_back(pattern);
    if (fs_.OnOpen) fs_.OnOpen(pattern);
    std::string_view path = pattern;
    if (!path.empty() && path.back() == '*') path.remove_suffix(1);
    if (path.empty()) return TListOpen::loPathNotFound;
    auto failure = fs_.failures_.find(Normal(path));
    if (failure != fs_.failures_.end()) return failure->second;
    FakeFileSystem::TNode* node = fs_.Find(path);
    if (node == nullptr || !node->IsFolder()) return TListOpen::loPathNotFound;
    // A snapshot, so that a test may change the tree while the listing is open.
    names_ = {".", ".."};
    entries_.assign(2, platform::TListEntry{"", platform::faDirectory, 0});
    for (const auto& c : node->Children) {
      names_.push_back(c->Name);
      entries_.push_back({"", c->Attr, c->IsFolder() ? 0 : c->Size});
    }
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].Name = names_[i];
    at_ = 0;
    open_ = true;
    fs_.MaxOpen = std::max(fs_.MaxOpen, ++fs_.OpenNow);
    return TListOpen::loFirst;
  }
  const platform::TListEntry& Entry() const override { return entries_.at(at_); }
  bool Next() override {
    if (!open_ || at_ + 1 >= entries_.size()) return false;
    ++at_;
    return true;
  }
  void Close() override {
    if (open_) --fs_.OpenNow;
    open_ = false;
  }

 private:
  FakeFileSystem& fs_;
  std::vector<std::string> names_;
  std::vector<platform::TListEntry> entries_;
  size_t at_ = 0;
  bool open_ = false;
};

FakeFileSystem::FakeFileSystem() : root_(std::make_unique<TNode>()) {}
FakeFileSystem::~FakeFileSystem() = default;

namespace {

// The node at path below node; missing folders are made when make is set, else nullptr.
FakeFileSystem::TNode* Descend(FakeFileSystem::TNode* node, std::string_view path, bool make) {
  for (const std::string& step : Steps(path)) {
    FakeFileSystem::TNode* next = nullptr;
    for (auto& c : node->Children)
      if (c->Name == step) next = c.get();
    if (next == nullptr) {
      if (!make) return nullptr;
      node->Children.push_back(std::make_unique<FakeFileSystem::TNode>());
      next = node->Children.back().get();
      next->Name = step;
    }
    node = next;
  }
  return node;
}

}  // namespace

FakeFileSystem::TNode* FakeFileSystem::Find(std::string_view path) {
  return Descend(root_.get(), path, false);
}

FakeFileSystem::TNode* FakeFileSystem::MakeFolders(std::string_view path) {
  return Descend(root_.get(), path, true);
}

void FakeFileSystem::AddFolder(std::string_view path, uint32_t attr) {
  MakeFolders(path)->Attr = attr;
}

void FakeFileSystem::AddFile(std::string_view path, uint64_t size, uint32_t attr) {
  std::string p = Normal(path);
  size_t slash = p.find_last_of('/');
  TNode* parent = MakeFolders(p.substr(0, slash));
  parent->Children.push_back(std::make_unique<TNode>());
  TNode& file = *parent->Children.back();
  file.Name = p.substr(slash + 1);
  file.Attr = attr & ~platform::faDirectory;
  file.Size = size;
}

void FakeFileSystem::Remove(std::string_view path) {
  std::string p = Normal(path);
  size_t slash = p.find_last_of('/');
  TNode* parent = Find(p.substr(0, slash));
  if (parent == nullptr) return;
  std::string name = p.substr(slash + 1);
  std::erase_if(parent->Children, [&](const auto& c) { return c->Name == name; });
}

void FakeFileSystem::FailOpen(std::string_view path, TListOpen outcome) {
  failures_[Normal(path)] = outcome;
}

std::unique_ptr<platform::IFolderListing> FakeFileSystem::NewListing() {
  ++ListingsMade;
  return std::make_unique<TFakeListing>(*this);
}

std::string FakeFileSystem::CurrentDirOfDrive(char) {
  return Cwd;
}

}  // namespace volumar::testing
