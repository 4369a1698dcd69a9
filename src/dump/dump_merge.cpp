#include "dump/dump_merge.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "console/text.h"
#include "dump/dump_format.h"
#include "scan/drive.h"

namespace volumar {

namespace {

// A root path as the drive it lies on and the folders below that, in the form the dump gives
// it: POSIX when it begins with '/', else Windows (a drive letter or a share).
struct TSplitRoot {
  std::string Top;  // "/", "C:\", "\\server\share\"; the whole text for a path of neither form
  char Separator = '/';
  std::vector<std::string> Folders;
};

TSplitRoot SplitRoot(std::string_view root) {
  TSplitRoot split;
  std::string_view rest;
  if (root.starts_with('/')) {
    split.Top = "/";
    rest = root.substr(1);
  } else if (DeriveDriveRoot(root, split.Top) == TDriveRootResult::drOk) {
    split.Separator = '\\';
    rest = root.size() > split.Top.size() ? root.substr(split.Top.size()) : std::string_view();
  } else {
    split.Top = std::string(root);
    return split;
  }
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(split.Separator), rest.size());
    if (end > 0) split.Folders.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return split;
}

std::string JoinPath(const TSplitRoot& split, size_t folders) {
  std::string path = split.Top;
  for (size_t i = 0; i < folders; ++i) {
    if (i > 0) path += split.Separator;
    path += split.Folders[i];
  }
  return path;
}

// The dumps of one folder of one machine: one whole dump, or the shards of one scan.
struct TUnit {
  std::vector<std::string> Folders;
  std::vector<size_t> Dumps;
};

// One machine's dumps of one drive.
struct TGroup {
  std::string Host;
  TSplitRoot Split;  // Top and Separator of the drive
  std::vector<TUnit> Units;
};

std::string Quoted(std::string_view file) {
  return ShowableText(file == "-" ? std::string_view("standard input") : file);
}

std::string OnHost(const TDumpPlace& d) {
  return d.Host.empty() ? std::string() : " of " + ShowableText(d.Host);
}

// A unit of several dumps is the shards of one scan, each once, none missing.
bool CheckShards(std::span<const TDumpPlace> dumps, const TUnit& unit, std::string* message) {
  const TDumpPlace& first = dumps[unit.Dumps[0]];
  const std::string root = ShowableText(first.Root) + OnHost(first);
  for (size_t i = 1; i < unit.Dumps.size(); ++i) {
    const TDumpPlace& d = dumps[unit.Dumps[i]];
    if (first.ShardCount == 0 || d.ShardCount == 0) {
      *message = "Dumps " + Quoted(first.File) + " and " + Quoted(d.File) + " are both of " + root +
                 ": give each folder's dump once";
      return false;
    }
    if (d.ShardCount != first.ShardCount) {
      *message = "Dumps " + Quoted(first.File) + " and " + Quoted(d.File) + " are shards of " +
                 root + " split in different numbers (" + std::to_string(first.ShardCount) +
                 " and " + std::to_string(d.ShardCount) + ")";
      return false;
    }
  }
  if (first.ShardCount == 0) return true;
  std::vector<size_t> byShard(first.ShardCount + 1, SIZE_MAX);
  for (size_t index : unit.Dumps) {
    const TDumpPlace& d = dumps[index];
    if (byShard[d.Shard] != SIZE_MAX) {
      *message = "Shard " + ShardText(d.Shard, d.ShardCount) + " of " + root +
                 " is given twice: " + Quoted(dumps[byShard[d.Shard]].File) + " and " +
                 Quoted(d.File);
      return false;
    }
    byShard[d.Shard] = index;
  }
  for (uint32_t k = 1; k <= first.ShardCount; ++k) {
    if (byShard[k] == SIZE_MAX) {
      *message = "Shard " + ShardText(k, first.ShardCount) + " of " + root +
                 " is missing: the report would leave its folders out";
      return false;
    }
  }
  return true;
}

// No unit's folder lies inside another's: its files would count twice.
bool CheckOverlap(std::span<const TDumpPlace> dumps, const TGroup& group, std::string* message) {
  for (const TUnit& outer : group.Units) {
    for (const TUnit& inner : group.Units) {
      if (&outer == &inner || inner.Folders.size() <= outer.Folders.size() ||
          !std::equal(outer.Folders.begin(), outer.Folders.end(), inner.Folders.begin()))
        continue;
      const TDumpPlace& o = dumps[outer.Dumps[0]];
      const TDumpPlace& i = dumps[inner.Dumps[0]];
      *message = "Dump " + Quoted(i.File) + " (" + ShowableText(i.Root) + ") lies inside dump " +
                 Quoted(o.File) + " (" + ShowableText(o.Root) + ")" + OnHost(o) +
                 ": its files would count twice";
      return false;
    }
  }
  return true;
}

// The folders every unit of the group lies in.
size_t SharedFolders(const TGroup& group) {
  size_t shared = group.Units[0].Folders.size();
  for (const TUnit& u : group.Units) {
    const auto& first = group.Units[0].Folders;
    const auto mismatch = std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(
                                                                          shared),
                                        u.Folders.begin(), u.Folders.end());
    shared = std::min(shared, static_cast<size_t>(mismatch.first - first.begin()));
  }
  return shared;
}

}  // namespace

bool PlanMerge(std::span<const TDumpPlace> dumps, std::string_view topName,
               std::vector<std::vector<std::string>>& places, std::string* message) {
  std::vector<TGroup> groups;
  for (size_t i = 0; i < dumps.size(); ++i) {
    TSplitRoot split = SplitRoot(dumps[i].Root);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const TGroup& x) {
      return x.Host == dumps[i].Host && x.Split.Top == split.Top;
    });
    if (g == groups.end()) {
      groups.push_back({dumps[i].Host, split, {}});
      g = groups.end() - 1;
    }
    auto u = std::find_if(g->Units.begin(), g->Units.end(),
                          [&](const TUnit& x) { return x.Folders == split.Folders; });
    if (u == g->Units.end()) {
      g->Units.push_back({std::move(split.Folders), {}});
      u = g->Units.end() - 1;
    }
    u->Dumps.push_back(i);
  }
  for (const TGroup& g : groups) {
    for (const TUnit& u : g.Units)
      if (!CheckShards(dumps, u, message)) return false;
    if (!CheckOverlap(dumps, g, message)) return false;
  }
  places.assign(dumps.size(), {});
  for (const TGroup& g : groups) {
    const size_t shared = SharedFolders(g);
    TSplitRoot common = g.Split;
    common.Folders = g.Units[0].Folders;
    std::string row = JoinPath(common, shared);
    if (groups.size() > 1 && !g.Host.empty()) row = g.Host + ":" + row;
    for (const TUnit& u : g.Units) {
      std::vector<std::string> place;
      if (groups.size() > 1) place.emplace_back(topName);
      place.push_back(row);
      place.insert(place.end(), u.Folders.begin() + static_cast<std::ptrdiff_t>(shared),
                   u.Folders.end());
      for (size_t index : u.Dumps) places[index] = place;
    }
  }
  return true;
}

namespace {

TDirEntry* FindChild(TDirEntry& parent, std::string_view name) {
  for (TDirEntry* c = parent.FirstChild; c != nullptr; c = c->Next)
    if (c->Name == name) return c;
  return nullptr;
}

void AppendChild(TDirEntry& parent, TDirEntry* child) {
  child->Next = nullptr;
  TDirEntry** at = &parent.FirstChild;
  while (*at != nullptr) at = &(*at)->Next;
  *at = child;
}

// A node the graft made or a dump's root: the rules still apply to its subfolders.
struct TMade {
  TDirEntry* Node;
  uint32_t Level;  // the merged root 1
  bool Synthetic;  // made by the graft: its Subs are its subfolders' totals
};

// Shard tree joins the root of its scan's other shards: the first shard's own figures are the
// root's, every shard's subfolders are its subfolders.
void JoinShard(TDirEntry& root, TDirEntry* shard, bool first) {
  if (first) {
    root.Local = shard->Local;
    root.Files = shard->Files;
    root.Waste = shard->Waste;
  }
  SatAddTo(root.Subs, shard->Subs);
  while (TDirEntry* c = shard->FirstChild) {
    shard->FirstChild = c->Next;
    AppendChild(root, c);
  }
  delete shard;
}

// The rules of what is shown, for the subfolders of a node the graft made or took.
void ApplyRules(const TMade& made, const TShowRules& rules) {
  TDirEntry& node = *made.Node;
  if (made.Synthetic) {
    node.Subs = 0;
    for (const TDirEntry* c = node.FirstChild; c != nullptr; c = c->Next)
      SatAddTo(node.Subs, TotalOf(*c));
  }
  TDirEntry* kept = nullptr;
  TDirEntry** tail = &kept;
  while (TDirEntry* c = node.FirstChild) {
    node.FirstChild = c->Next;
    c->Next = nullptr;
    if (KeepShown(node, c, made.Level, rules.MaxDepth, rules.MinSize)) {
      *tail = c;
      tail = &c->Next;
    }
  }
  node.FirstChild = kept;
  ResortChildren(node, *rules.Sort);
}

}  // namespace

void GraftTrees(std::vector<TMergePart>& parts, TDirEntry& merged, const TShowRules& rules) {
  // The parts are put below a holder, whose one child is then the merged root.
  TDirEntry holder;
  std::vector<TMade> made;
  for (TMergePart& part : parts) {
    TDirEntry* at = &holder;
    for (size_t i = 0; i + 1 < part.Place.size(); ++i) {
      TDirEntry* next = FindChild(*at, part.Place[i]);
      if (next == nullptr) {
        NewEntry(part.Place[i], next);
        AppendChild(*at, next);
        made.push_back({next, static_cast<uint32_t>(i + 1), true});
      }
      at = next;
    }
    TDirEntry* tree = std::exchange(part.Tree, nullptr);
    if (TDirEntry* root = FindChild(*at, part.Place.back()); root != nullptr) {
      JoinShard(*root, tree, part.Shard == 1);
      continue;
    }
    tree->Name = part.Place.back();
    AppendChild(*at, tree);
    made.push_back({tree, static_cast<uint32_t>(part.Place.size()), false});
  }
  // The deepest first: a node's total is whole before its folder weighs it.
  std::stable_sort(made.begin(), made.end(),
                   [](const TMade& a, const TMade& b) { return a.Level > b.Level; });
  for (const TMade& m : made) ApplyRules(m, rules);
  TDirEntry* root = holder.FirstChild;
  CollapseChildren(merged);
  merged = std::move(*root);
  merged.Next = nullptr;
  root->FirstChild = nullptr;
  delete root;
}

void SumFigures(const TDirEntry& root, int64_t& files, int64_t& waste) {
  files = 0;
  waste = 0;
  std::vector<const TDirEntry*> stack{&root};
  while (!stack.empty()) {
    const TDirEntry* node = stack.back();
    stack.pop_back();
    SatAddTo(files, node->Files);
    SatAddTo(waste, node->Waste);
    for (const TDirEntry* c = node->FirstChild; c != nullptr; c = c->Next) stack.push_back(c);
  }
}

void TGraftObserver::Enter(std::span<const std::string> place, uint32_t shard,
                           std::vector<std::string> others) {
  size_t shared = 0;
  while (shared < Open.size() && shared < place.size() && Open[shared] == place[shared]) ++shared;
  Others = std::move(others);
  std::sort(Others.begin(), Others.end());
  Depth = 0;
  RootName = place.back();
  Joining = shared == place.size() && shard > 1;
  if (Joining) return;
  while (Open.size() > shared) {
    Out.FolderEnd();
    Open.pop_back();
  }
  // The rows between hold nothing of their own: no entries, so no bytes of their own either.
  for (size_t i = shared; i + 1 < place.size(); ++i) {
    platform::TListEntry row;
    row.Attr = platform::faDirectory;
    row.Kind = platform::TEntryKind::ekDirectory;
    row.Id = {Device, 0};
    Out.FolderBegin(place[i], row);
    Out.FolderListed(0, 0);
    Open.push_back(place[i]);
  }
}

void TGraftObserver::Finish() {
  while (!Open.empty()) {
    Out.FolderEnd();
    Open.pop_back();
  }
}

bool TGraftObserver::Gives(const platform::TListEntry& e) const {
  return !Joining && !std::binary_search(Others.begin(), Others.end(), e.Name,
                                         [](std::string_view a, std::string_view b) { return a < b; });
}

void TGraftObserver::FolderBegin(std::string_view name, const platform::TListEntry& self) {
  Listing = true;
  if (Depth++ > 0) {
    Out.FolderBegin(name, self);
    return;
  }
  if (Joining) return;
  Out.FolderBegin(RootName, self);
  Open.push_back(RootName);
}

void TGraftObserver::Entry(const platform::TListEntry& e) {
  if (Depth == 1 && !Gives(e)) return;
  Out.Entry(e);
}

void TGraftObserver::Excluded(const platform::TListEntry& e) {
  if (Depth == 1 && !Gives(e)) return;
  Out.Excluded(e);
}

void TGraftObserver::FolderListed(int64_t entries, int64_t cluster) {
  Listing = false;
  if (Depth == 1 && Joining) return;
  Out.FolderListed(entries, cluster);
}

void TGraftObserver::FolderUnread(std::string_view name) {
  // After a FolderBegin it closes that folder; alone it is a subfolder that could not be
  // opened. A root that cannot be read fails the whole merge: nothing of it is written.
  const bool begun = std::exchange(Listing, false);
  if (begun) --Depth;
  if (Depth == 0) return;
  Out.FolderUnread(name);
}

void TGraftObserver::FolderEnd() {
  // The root stays open for the shards after it; the next place, or Finish, closes it.
  if (--Depth > 0) Out.FolderEnd();
}

}  // namespace volumar
