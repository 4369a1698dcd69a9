/*
 * Keeps TIdSet as an open-addressing table with linear probing, where an all-zero identity marks a
 * free slot. Insert grows the table before placing, so Slot's probe ends at the match or a free
 * slot.
 */
#include "scan/accounting.h"

namespace volumar {

namespace {

bool IsNone(const platform::TFileId& id) {
  return id.Device == 0 && id.Inode == 0;
}

size_t HashOf(const platform::TFileId& id) {
  uint64_t h = id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

// The slot holding id, or the free slot where it would go.
size_t TIdSet::Slot(const platform::TFileId& id) const {
  // capacity_ is a power of two, so the mask wraps the probe; Slot needs capacity_ above 0, which
  // Contains checks and Insert's growth ensures.
  const size_t mask = capacity_ - 1;
  size_t i = HashOf(id) & mask;
  while (!IsNone(slots_[i]) && !(slots_[i] == id)) i = (i + 1) & mask;
  return i;
}

bool TIdSet::Insert(const platform::TFileId& id) {
  if (IsNone(id)) return false;
  // At most seven in ten slots taken: probes stay short.
  if ((size_ + 1) * 10 > capacity_ * 7) Grow();
  const size_t i = Slot(id);
  if (!IsNone(slots_[i])) return false;
  slots_[i] = id;
  ++size_;
  return true;
}

bool TIdSet::Contains(const platform::TFileId& id) const {
  return capacity_ != 0 && !IsNone(id) && !IsNone(slots_[Slot(id)]);
}

void TIdSet::Clear() {
  slots_.reset();
  capacity_ = size_ = 0;
}

void TIdSet::Grow() {
  // Each old identity is rehashed into the doubled table; they are distinct, so Slot gives each a
  // free slot.
  std::unique_ptr<platform::TFileId[]> old = std::move(slots_);
  const size_t oldCapacity = capacity_;
  capacity_ = oldCapacity == 0 ? 64 : oldCapacity * 2;
  slots_ = std::make_unique<platform::TFileId[]>(capacity_);
  for (size_t i = 0; i < oldCapacity; ++i)
    if (!IsNone(old[i])) slots_[Slot(old[i])] = old[i];
}

}  // namespace volumar
