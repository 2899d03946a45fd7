/*
 * Packs a drawing's shapes into 64-bit entries, the kind in the top bits and a payload below, and
 * unpacks them again. Colours, glyph squares and steps stand in the entries and labels as
 * positions in tables, so a table must keep its order while anything refers to it. AddLabel comes
 * first: it writes a label's bytes into the blocks and returns their start, which AddElement
 * stores. ElementAt follows that start back to the bytes, and Squares replays them as glyphs.
 * Clear drops entries, colours and labels together, while the numbered squares and steps stay.
 */
#include "picture/record.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace picture {
namespace {

constexpr int kCoordinateLimit = 1 << 10;
static_assert(kCanvasWidth <= kCoordinateLimit &&
                  kGraphRows <= kCoordinateLimit,
              "the record packs coordinates in 10 bits: widen its entries");
static_assert(kLinkWidth <= Record::kMostWidth &&
                  kLoopLinkWidth <= Record::kMostWidth,
              "the record packs link widths in 8 bits: widen its entries");
// The painter's colours: kLinkColour and the loops', get_color's blends of
// two stops, between which each channel steps at most 255 times.
static_assert(Record::kMostColours >= 1 + 3 * 255 + 1,
              "more colours than the record numbers: widen its entries");
constexpr int kColourBits = 10;
// The unpacking functions mask with kMostColours - 1, which keeps whole numbers only if the count
// is a power of two.
static_assert(Record::kMostColours == std::size_t{1} << kColourBits);

// Each kind's payload, below the kind's bits, 10 bits a coordinate:
//   run boundary: none;
//   link:     ends 0-39, width 40-47, colour's number 48-57;
//   element:  centre 0-19, colour's number 20-29, where its label starts in
//             the label blocks 30-60.
// A new kind's fields go here, with its functions that pack and unpack
// them below.
constexpr int kLinkWidthShift = 40;
constexpr int kLinkColourShift = 48;
constexpr int kElementColourShift = 20;
constexpr int kLabelStartShift = 30;
// 64 - 3 - 30 leaves 31 bits: 16 for the offset in a block and 15 for the block's number.
constexpr int kLabelStartBits = 64 - Record::kKindBits - kLabelStartShift;
static_assert(kLinkColourShift + kColourBits <= 64 - Record::kKindBits,
              "a link's payload reaches into its kind");

// Both coordinates must lie in 0 to 1023: a larger or negative one would spill into the fields
// packed above. (3, 5) gives 3 + 5 * 1024 = 5123.
std::uint64_t PackPixel(Pixel pixel) {
  return static_cast<std::uint64_t>(pixel.x) |
         static_cast<std::uint64_t>(pixel.y) << 10;
}

Pixel UnpackPixel(std::uint64_t bits) {
  // The masks drop whatever lies above the two coordinates, so callers may pass a whole entry,
  // shifted but not trimmed.
  return {static_cast<int>(bits & 1023U), static_cast<int>(bits >> 10 & 1023U)};
}

std::uint64_t LinkPayload(Pixel a, Pixel b, int width,
                          std::uint64_t colour_number) {
  return PackPixel(a) | PackPixel(b) << 20 |
         static_cast<std::uint64_t>(width) << kLinkWidthShift |
         colour_number << kLinkColourShift;
}
Pixel LinkEndA(std::uint64_t entry) { return UnpackPixel(entry); }
Pixel LinkEndB(std::uint64_t entry) { return UnpackPixel(entry >> 20); }
int LinkWidth(std::uint64_t entry) {
  return static_cast<int>(entry >> kLinkWidthShift & 255U);
}
std::size_t LinkColourNumber(std::uint64_t entry) {
  return static_cast<std::size_t>(entry >> kLinkColourShift &
                                  (Record::kMostColours - 1));
}

std::uint64_t ElementPayload(Pixel centre, std::uint64_t colour_number,
                             std::uint64_t label_start) {
  return PackPixel(centre) | colour_number << kElementColourShift |
         label_start << kLabelStartShift;
}
Pixel ElementCentre(std::uint64_t entry) { return UnpackPixel(entry); }
std::size_t ElementColourNumber(std::uint64_t entry) {
  return static_cast<std::size_t>(entry >> kElementColourShift &
                                  (Record::kMostColours - 1));
}
std::uint64_t LabelStart(std::uint64_t entry) {
  return entry >> kLabelStartShift &
         ((std::uint64_t{1} << kLabelStartBits) - 1);
}

// Writes `value` 7 bits a byte, low bits first, at most 10 bytes.
std::uint8_t* PutVarint(std::uint64_t value, std::uint8_t* out) {
  // The top bit of a byte says that more follow. 300 becomes 0xAC (its low 7 bits, 44, with the
  // top bit set), then 0x02; 0 still takes one byte.
  for (; value >= 0x80; value >>= 7) {
    *out++ = static_cast<std::uint8_t>(value | 0x80);
  }
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

// Leaves `in` just past the number read, which is how ElementAt gets from the byte count to the
// steps and how Squares moves along them.
std::uint64_t GetVarint(const std::uint8_t*& in) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = *in++;
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return value;
  }
}

// A multiplicative hash (2^64 over the golden ratio) into the slots of the
// numbers last given: coverage addresses differ in their middle bits and
// steps in their low ones, which the product carries to the top bits taken.
std::size_t KnownSlot(std::uint64_t key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

// `dx` goes through 32 unsigned bits first: widened directly, a negative one would set the upper
// half too and wipe out the square's number.
std::uint64_t StepKey(std::uint32_t square, std::int32_t dx) {
  return std::uint64_t{square} << 32 | static_cast<std::uint32_t>(dx);
}

}  // namespace

std::uint64_t Record::ColourNumber(Rgb colour) {
  // Few colours, one loop's after another's: look from the last added.
  for (std::size_t i = colours_.size(); i-- > 0;) {
    if (colours_[i] == colour) return i;
  }
  colours_.push_back(colour);
  return colours_.size() - 1;
}

std::uint32_t Record::SquareNumber(const Glyph& square) {
  const auto address = reinterpret_cast<std::uintptr_t>(square.coverage.data());
  const KnownSquare& known = known_squares_[KnownSlot(address, kKnownBits)];
  // Two addresses can share a slot, so the pointer is compared as well. `filled` tells an unused
  // slot from a square whose coverage pointer is null.
  if (known.filled && known.coverage == square.coverage.data()) {
    return known.number;
  }
  return NumberSquare(square);
}

std::uint32_t Record::NumberSquare(const Glyph& square) {
  // The number offered is the position the square will take in squares_ if it is new; for a known
  // one try_emplace ignores it and `found` holds the old number.
  const auto [found, added] = square_numbers_.try_emplace(
      square.coverage.data(), static_cast<std::uint32_t>(squares_.size()));
  if (added) {
    Glyph kept = square;
    // x belongs to a placement, not to the square, and Squares sets it again from the steps. The
    // other fields stay as first seen, y among them, so placements that share a coverage must
    // share those.
    kept.x = 0;
    kept.runs = &runs_.RunsOf(square.coverage, square.size);
    squares_.push_back(kept);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(square.coverage.data());
  // This may push another square out of the slot; that one is still found through the map.
  known_squares_[KnownSlot(address, kKnownBits)] = {square.coverage.data(),
                                                    found->second, true};
  return found->second;
}

std::uint32_t Record::StepNumber(Step step) {
  const std::uint64_t key = StepKey(step.square, step.dx);
  const KnownStep& known = known_steps_[KnownSlot(key, kKnownBits)];
  // Key 0 is a real step, square 0 at dx 0, so `filled` has to mark the unused slots.
  if (known.filled && known.key == key) return known.number;
  return NumberStep(step);
}

std::uint32_t Record::NumberStep(Step step) {
  const std::uint64_t key = StepKey(step.square, step.dx);
  const auto [found, added] =
      step_numbers_.try_emplace(key, static_cast<std::uint32_t>(steps_.size()));
  if (added) steps_.push_back(step);
  known_steps_[KnownSlot(key, kKnownBits)] = {key, found->second, true};
  return found->second;
}

std::uint64_t Record::Reserve(std::size_t bytes) {
  // The fill starts at kBlockBytes, so the first label opens a block. After a label longer than a
  // block the fill exceeds kBlockBytes, so the next label opens another.
  if (bytes_in_last_block_ + bytes > kBlockBytes) {
    // Blocks are numbered in the bits above a block's offset in an
    // element's label start. Labels past them fail as memory that ran out,
    // as the allowance would.
    if (label_blocks_.size() >= most_label_blocks_) throw std::bad_alloc();
    // A label longer than a block gets one of its own.
    const std::size_t block = std::max(bytes, kBlockBytes);
    if (allowance_ != nullptr) allowance_->Take(block);
    label_blocks_.push_back(
        std::make_unique_for_overwrite<std::uint8_t[]>(block));
    // Reset only once the new block is in the list: if allocating it throws, the fill still
    // describes the old last block.
    bytes_in_last_block_ = 0;
  }
  // Offset 5 in block 2 gives 2 * 65536 + 5 = 131077. A label has at least its count byte, so the
  // offset stays below 65536 and never reaches the block's bits.
  const std::uint64_t start =
      (label_blocks_.size() - 1) << kBlockShift | bytes_in_last_block_;
  bytes_in_last_block_ += bytes;
  return start;
}

void Record::CountEntry() {
  // Must run before the push: at size 65536 with 65536 counted, the next entry needs a new batch.
  if (entries_.size() < entries_counted_) return;
  if (allowance_ != nullptr) {
    allowance_->Take(kEntriesCounted * sizeof(std::uint64_t));
  }
  entries_counted_ += kEntriesCounted;
}

void Record::AddLink(Pixel a, Pixel b, int width, Rgb colour) {
  static_assert(kLinkGeometry == (std::uint64_t{1} << kLinkColourShift) - 1,
                "a link's geometry is its payload but the colour");
  const std::uint64_t entry =
      Entry(Kind::kLink, LinkPayload(a, b, width, ColourNumber(colour)));
  // Entries are compared whole, colour included, so an element or a different link in between
  // restarts the count without AddElement touching repeats_.
  if (entries_.empty() || entries_.back() != entry) repeats_ = 0;
  // A link left out here does not change size(), so a caller cannot work out a shape's index by
  // counting its calls.
  if (repeats_ == kMostRepeats) return;
  CountEntry();
  ++repeats_;
  entries_.push_back(entry);
}

// The steps are packed into packed_ first because the byte count in front of them, itself of
// varying length, is known only afterwards.
Record::Label Record::AddLabel(std::span<const Glyph> label) {
  // A step's number takes at most 5 bytes.
  packed_.resize(5 * label.size());
  std::uint8_t* end = packed_.data();
  int x = 0;
  // Glyphs at x 5, 5 and 12 become steps of 5, 0 and 7.
  for (const Glyph& square : label) {
    end = PutVarint(StepNumber({SquareNumber(square), square.x - x}), end);
    x = square.x;
  }
  const auto bytes = static_cast<std::size_t>(end - packed_.data());
  std::uint8_t count[10];
  std::uint8_t* const count_end = PutVarint(bytes, count);
  // Count and steps are reserved together, so the label lies in one block. If this throws, no
  // label byte has been written, though squares and steps numbered above remain.
  const std::uint64_t start =
      Reserve(static_cast<std::size_t>(count_end - count) + bytes);
  std::uint8_t* out =
      label_blocks_[start >> kBlockShift].get() + (start & (kBlockBytes - 1));
  std::copy(packed_.data(), end, std::copy(count, count_end, out));
  Label packed;
  packed.start_ = start;
  return packed;
}

// Each AddLabel call yields a new start, even for the same glyphs, so elements share an
// ElementPlace only if they are given the same Label.
void Record::AddElement(Pixel centre, Rgb colour, Label label) {
  static_assert(
      kElementPlace == ~((Record::kMostColours - 1) << kElementColourShift),
      "an element's place is its entry but the colour");
  static_assert(
      kMostLabelBlocks << kBlockShift == std::uint64_t{1} << kLabelStartBits,
      "label blocks past those the entries number, or fewer");
  CountEntry();
  entries_.push_back(
      Entry(Kind::kElement,
            ElementPayload(centre, ColourNumber(colour), label.start_)));
}

void Record::Clear() {
  entries_.Release();
  repeats_ = 0;
  colours_.clear();
  label_blocks_.clear();
  // Marks the missing last block as full, so the next Reserve opens one before it computes a
  // start.
  bytes_in_last_block_ = kBlockBytes;
}

void Record::Remove(const std::vector<bool>& hidden,
                    std::deque<std::size_t>* renumbered) {
  std::uint64_t* const entries = entries_.data();
  std::size_t kept = 0;
  std::size_t next = 0;
  const std::size_t renumbering = renumbered ? renumbered->size() : 0;
  // Works in place: each shape writes at most one entry, so `kept` never passes `shape` and no
  // entry is overwritten before it is read.
  for (std::size_t shape = 0; shape < entries_.size(); ++shape) {
    if (!hidden[shape]) {
      // With shapes 1 and 2 of four hidden, the boundary takes index 1 and shape 3 moves to 2, so
      // {0, 3} becomes {0, 2}. One forward pass suffices only because the list ascends and names
      // no hidden shape.
      if (next < renumbering && (*renumbered)[next] == shape) {
        (*renumbered)[next++] = kept;
      }
      entries[kept++] = entries[shape];
    } else if (kept == 0 || entries[kept - 1] != kRunBoundary) {
      entries[kept++] = kRunBoundary;
    }
  }
  entries_.SetSize(kept);
  entries_.ForgetPastEnd();
}

// The kind is not checked here: for an entry that is no link, the same bits would be read as ends,
// width and colour.
Record::Link Record::LinkAt(std::size_t shape) const {
  const std::uint64_t entry = entries_[shape];
  return {LinkEndA(entry), LinkEndB(entry), LinkWidth(entry),
          colours_[LinkColourNumber(entry)]};
}

Record::Element Record::ElementAt(std::size_t shape) const {
  const std::uint64_t entry = entries_[shape];
  const std::uint64_t start = LabelStart(entry);
  const std::uint8_t* label =
      label_blocks_[start >> kBlockShift].get() + (start & (kBlockBytes - 1));
  // Moves `label` past the count, so the span returned below starts at the first step. It points
  // into the block itself, which later labels do not move.
  const auto bytes = static_cast<std::size_t>(GetVarint(label));
  return {ElementCentre(entry),
          colours_[ElementColourNumber(entry)],
          {label, bytes}};
}

void Record::Squares(std::span<const std::uint8_t> label,
                     std::vector<Glyph>& out) const {
  out.clear();
  int x = 0;
  for (const std::uint8_t* in = label.data();
       in < label.data() + label.size();) {
    // GetVarint advances `in`, which is the loop's only step.
    const Step step = steps_[static_cast<std::size_t>(GetVarint(in))];
    // Sums the differences back into places: steps of 5, 0 and 7 give x 5, 5 and 12.
    x += step.dx;
    out.push_back(squares_[step.square]);
    out.back().x = x;
  }
}

}  // namespace picture
