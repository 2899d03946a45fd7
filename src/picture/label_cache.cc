/*
 * Stores labels in an open-addressed hash table with linear probing. Find and Keep both reach a
 * slot through SlotOf, and Keep calls Grow before more than half the slots would be taken, so a
 * search always ends at a match or a free slot. Labels go only all at once, in Clear, so no probe
 * path is ever cut.
 */
#include "picture/label_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "picture/fingerprint.h"

namespace picture {
namespace {

// Room for the labels of a small graph at first, so the example's few
// texts take a few kilobytes.
constexpr std::size_t kFirstSlots = 64;

}  // namespace

std::uint64_t LabelCache::HashOf(std::string_view text, int visible_right) {
  return std::hash<std::string_view>{}(text) ^
         Fingerprint(static_cast<std::uint32_t>(visible_right));
}

std::size_t LabelCache::SlotOf(std::string_view text, int visible_right) const {
  const std::size_t mask = slots_.size() - 1;
  for (auto at = static_cast<std::size_t>(HashOf(text, visible_right) & mask);;
       at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    // The sizes must match before the bytes are compared, which keeps std::equal inside the slot's
    // array.
    if (slot.size == kFree ||
        (slot.size == text.size() && slot.visible_right == visible_right &&
         std::equal(text.begin(), text.end(), slot.text.begin()))) {
      return at;
    }
  }
}

std::optional<Record::Label> LabelCache::Find(std::string_view text,
                                              int visible_right) const {
  if (slots_.empty() || text.size() > kMostBytes) return std::nullopt;
  const Slot& slot = slots_[SlotOf(text, visible_right)];
  if (slot.size == kFree) return std::nullopt;
  return slot.label;
}

void LabelCache::Keep(std::string_view text, int visible_right,
                      Record::Label label) {
  if (used_ == kMostLabels || text.size() > kMostBytes) return;
  // With 64 slots the 33rd label doubles them, as 2 * 33 > 64; label 16384 still fits 32768 slots,
  // the most there are.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  Slot& slot = slots_[SlotOf(text, visible_right)];
  slot.label = label;
  slot.visible_right = visible_right;
  slot.size = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), slot.text.begin());
  ++used_;
}

void LabelCache::Clear() {
  // Without slots Find returns early, and the next Keep starts again from kFirstSlots.
  slots_ = {};
  used_ = 0;
}

void LabelCache::Grow() {
  std::vector<Slot> old = std::exchange(
      slots_, std::vector<Slot>(std::max(kFirstSlots, 2 * slots_.size())));
  for (const Slot& slot : old) {
    if (slot.size == kFree) continue;
    const std::string_view text(slot.text.data(), slot.size);
    // The wider mask changes where a search starts, so each label is placed anew.
    slots_[SlotOf(text, slot.visible_right)] = slot;
  }
}

}  // namespace picture
