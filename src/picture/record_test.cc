#include "picture/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "picture/painter.h"

namespace picture {
namespace {

// Squares whose coverage lives as long as the test.
struct Squares {
  explicit Squares(std::size_t count) : coverage(count) {}
  [[nodiscard]] Glyph At(std::size_t k, int x, int y) const {
    return Glyph{x, y, 1, coverage[k], nullptr};
  }
  std::vector<std::array<std::uint8_t, 1>> coverage;
};

// Every colour two loop-colour stops far apart make (get_color of 2 935
// loops, as complete-12-300 draws), every width up to the widest, and
// labels of many squares, at negative and far places, one longer than a
// label block: the record gives back each shape as it was added.
TEST(RecordTest, GivesBackWhatWasAdded) {
  Squares squares(70'000);
  Record record;
  std::vector<Rgb> colours;
  for (std::uint32_t i = 0; i < 2935; ++i) {
    colours.push_back(BlendColour(Rgb{0, 0, 0}, Rgb{255, 255, 255}, 2934, i));
  }
  std::vector<std::vector<Glyph>> labels;
  for (std::size_t n = 0; n < 300; ++n) {
    std::vector<Glyph> label;
    for (std::size_t k = 0; k < n % 7; ++k) {
      label.push_back(
          squares.At((n * 977 + k * 233) % 70'000,
                     static_cast<int>(k * 24 + 40000 * (n % 2)) - 40000, -7));
    }
    labels.push_back(label);
  }
  std::vector<Glyph> long_label;
  for (std::size_t k = 0; k < 30'000; ++k) {
    long_label.push_back(squares.At(k * 2, static_cast<int>(k) - 15, -7));
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const int width = static_cast<int>(i % Record::kMostWidth) + 1;
    record.AddLink({static_cast<int>(i % 800), 3}, {799, kGraphRows - 1}, width,
                   colours[i]);
    record.AddElement(
        {static_cast<int>(i % 800), static_cast<int>(i % 831)},
        colours[colours.size() - 1 - i],
        record.AddLabel(i == 1000 ? long_label : labels[i % labels.size()]));
  }
  ASSERT_EQ(record.size(), 2 * colours.size());
  std::vector<Glyph> got;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(record.KindOf(2 * i), Record::Kind::kLink);
    const Record::Link link = record.LinkAt(2 * i);
    EXPECT_EQ(link.a, (Pixel{static_cast<int>(i % 800), 3}));
    EXPECT_EQ(link.b, (Pixel{799, kGraphRows - 1}));
    EXPECT_EQ(link.width, static_cast<int>(i % Record::kMostWidth) + 1);
    EXPECT_EQ(link.colour, colours[i]);
    ASSERT_EQ(record.KindOf(2 * i + 1), Record::Kind::kElement);
    const Record::Element element = record.ElementAt(2 * i + 1);
    EXPECT_EQ(element.centre,
              (Pixel{static_cast<int>(i % 800), static_cast<int>(i % 831)}));
    EXPECT_EQ(element.colour, colours[colours.size() - 1 - i]);
    record.Squares(element.label, got);
    const std::vector<Glyph>& want =
        i == 1000 ? long_label : labels[i % labels.size()];
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].x, want[k].x);
      EXPECT_EQ(got[k].y, want[k].y);
      EXPECT_EQ(got[k].coverage.data(), want[k].coverage.data());
    }
  }
}

// Shapes left out leave one run boundary, however many in a row: node
// elements on either side stay apart.
TEST(RecordTest, RemoveLeavesOneRunBoundaryForEachGap) {
  Record record;
  for (int i = 0; i < 7; ++i) {
    if (i % 3 == 0) {
      record.AddElement({i, i}, kLinkColour, record.AddLabel({}));
    } else {
      record.AddLink({i, 0}, {i, 9}, kLinkWidth, kLinkColour);
    }
  }
  // Element 0, links 1 2, element 3, links 4 5, element 6: hide links 1, 2
  // and 5.
  record.Remove({false, true, true, false, false, true, false});
  ASSERT_EQ(record.size(), 6u);
  using Kind = Record::Kind;
  const Kind kinds[] = {Kind::kElement, Kind::kRunBoundary, Kind::kElement,
                        Kind::kLink,    Kind::kRunBoundary, Kind::kElement};
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    EXPECT_EQ(record.KindOf(shape), kinds[shape]) << shape;
    EXPECT_EQ(record.IsRunBoundary(shape), kinds[shape] == Kind::kRunBoundary)
        << shape;
  }
  EXPECT_EQ(record.ElementAt(2).centre, (Pixel{3, 3}));
  EXPECT_EQ(record.LinkAt(3).a, (Pixel{4, 0}));
  EXPECT_EQ(record.ElementAt(5).centre, (Pixel{6, 6}));
}

// A label of `steps` glyphs of one square at one place packs to a byte a
// glyph after its byte count: 65 533 of them, with the count's 3 bytes, fill
// a label block to its last byte.
std::vector<Glyph> LabelOfSteps(const Squares& squares, std::size_t steps) {
  return std::vector<Glyph>(steps, squares.At(0, 5, -7));
}

// Labels start anywhere in the label blocks the entries number, and the
// first that would start past the last fails as memory that runs out, as
// the allowance fails, leaving the shapes and labels as they were. A record
// numbering two blocks meets the edge that 2^15 blocks (2 GiB) meet in a run.
TEST(RecordTest, LabelsPastTheLastBlockFailAsMemoryDoes) {
  constexpr std::size_t kFill = 65'533;
  const Squares squares(1);
  struct Case {
    const char* name;
    std::vector<std::size_t> fitting;  // steps of the labels that fit
    std::size_t failing;               // steps of the one that does not
  };
  const Case cases[] = {
      {"two full blocks, then an empty label", {kFill, kFill}, 0},
      {"a byte short of two blocks, then two bytes", {kFill, kFill - 1}, 1},
      {"an empty label in the last byte, then another",
       {kFill, kFill - 1, 0},
       0},
      {"a label longer than a block has one of its own",
       {kFill + 100, 3},
       kFill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record record(nullptr, 2);
    std::vector<Record::Label> labels;
    for (const std::size_t steps : c.fitting) {
      labels.push_back(record.AddLabel(LabelOfSteps(squares, steps)));
      record.AddElement({1, 2}, kLinkColour, labels.back());
    }
    // It throws, giving no label to keep.
    EXPECT_THROW(
        static_cast<void>(record.AddLabel(LabelOfSteps(squares, c.failing))),
        std::bad_alloc);
    record.AddElement({3, 4}, kLinkColour, labels.back());
    ASSERT_EQ(record.size(), c.fitting.size() + 1);
    std::vector<Glyph> got;
    for (std::size_t k = 0; k < record.size(); ++k) {
      const std::size_t steps = c.fitting[std::min(k, c.fitting.size() - 1)];
      record.Squares(record.ElementAt(k).label, got);
      EXPECT_EQ(got.size(), steps) << k;
    }
    EXPECT_EQ(record.ElementAt(c.fitting.size()).centre, (Pixel{3, 4}));
  }
}

}  // namespace
}  // namespace picture
