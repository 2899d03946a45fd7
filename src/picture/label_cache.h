#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "picture/record.h"

namespace picture {

// The labels a recorder has laid out and packed, by their text, so that a
// node element drawn again (every loop draws its nodes' elements again)
// takes its packed label instead of having its text laid out and packed
// once more (callgrind, whole run, AMD EPYC: ring-200 878 M -> 793 M
// instructions, ring-500 3.82 G -> 3.25 G).
// It keeps the first kMostLabels texts of up to kMostBytes bytes, in at most
// kMostSlots * 40 bytes (1.3 MB), so a graph of millions of labels, each
// drawn once, costs no more than that; any other text is laid out each
// time it is drawn, as without the cache.
class LabelCache {
 public:
  // Ids have at most 20 digits, so every label the painter draws fits.
  static constexpr std::size_t kMostBytes = 27;
  static constexpr std::size_t kMostSlots = std::size_t{1} << 15;
  // Half the slots, so that a search passes few taken slots.
  static constexpr std::size_t kMostLabels = kMostSlots / 2;

  // The label kept for `text` laid out up to `visible_right`.
  [[nodiscard]] std::optional<Record::Label> Find(std::string_view text,
                                                  int visible_right) const;
  // Keeps `label` for `text` and `visible_right` while there is room.
  // REQUIRES: Find gives nothing for them.
  void Keep(std::string_view text, int visible_right, Record::Label label);
  // Forgets every label, as a record's Clear ends them.
  void Clear();

 private:
  static constexpr std::uint8_t kFree = 0xff;
  static_assert(kMostBytes < kFree);

  struct Slot {
    Record::Label label;
    std::int32_t visible_right = 0;
    std::uint8_t size = kFree;
    std::array<char, kMostBytes> text{};
  };
  static_assert(sizeof(Slot) == 40);

  [[nodiscard]] static std::uint64_t HashOf(std::string_view text,
                                            int visible_right);
  // The slot holding `text` and `visible_right`, or the free slot where
  // they would go. REQUIRES: slots_ not empty.
  [[nodiscard]] std::size_t SlotOf(std::string_view text,
                                   int visible_right) const;
  void Grow();

  // A power of two long, or empty before the first label.
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace picture
