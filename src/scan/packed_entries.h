// Listing entries kept for an observer until their folder's listing is known whole, packed as
// bytes (about 30 and the name each, where the entries themselves take over 100): a folder of
// tens of thousands of files is held in a few hundred kilobytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder_listing.h"

namespace volumar {

class TPackedEntries {
 public:
  // Keeps e, its name included; excluded marks an entry the run's excludes left out.
  void Add(const platform::TListEntry& e, bool excluded);
  // Calls f(entry, excluded) for each entry in the order added; the entry's name is valid for
  // the call only.
  template <typename F>
  void ForEach(F f) const {
    ForEachIn(Bytes, f);
  }
  // As ForEach, over bytes that Data() gave.
  template <typename F>
  static void ForEachIn(std::string_view in, F f) {
    platform::TListEntry e;
    bool excluded = false;
    while (!in.empty()) {
      Unpack(in, e, excluded);
      f(e, excluded);
    }
  }
  bool Empty() const { return Bytes.empty(); }
  // The entries as bytes, to be read again with ForEachIn.
  std::string_view Data() const { return Bytes; }
  size_t Capacity() const { return Bytes.capacity(); }
  // Empties it; a big buffer is given back rather than kept for the next folder.
  void Clear(size_t keep = 4096);

 private:
  static void Unpack(std::string_view& in, platform::TListEntry& e, bool& excluded);
  std::string Bytes;
};

}  // namespace volumar
