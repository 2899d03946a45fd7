#include "picture/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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
    ASSERT_FALSE(record.IsElement(2 * i));
    const Record::Link link = record.LinkAt(2 * i);
    EXPECT_EQ(link.a, (Pixel{static_cast<int>(i % 800), 3}));
    EXPECT_EQ(link.b, (Pixel{799, kGraphRows - 1}));
    EXPECT_EQ(link.width, static_cast<int>(i % Record::kMostWidth) + 1);
    EXPECT_EQ(link.colour, colours[i]);
    ASSERT_TRUE(record.IsElement(2 * i + 1));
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
  const bool boundary[] = {false, true, false, false, true, false};
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    EXPECT_EQ(record.IsRunBoundary(shape), boundary[shape]) << shape;
  }
  EXPECT_EQ(record.ElementAt(2).centre, (Pixel{3, 3}));
  EXPECT_EQ(record.LinkAt(3).a, (Pixel{4, 0}));
  EXPECT_EQ(record.ElementAt(5).centre, (Pixel{6, 6}));
}

}  // namespace
}  // namespace picture
