#include "picture/culler.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "picture/record.h"
#include "picture/style.h"

namespace picture {
namespace {

constexpr int kRows = kGraphRows;
constexpr Rgb kColour{72, 72, 68};

// Whether the first shape, a thin link under the others, is still there
// after culling the record that `add` fills.
bool KeepsTheFirstLink(CullMode mode, const std::function<void(Record&)>& add) {
  Record record;
  record.AddLink({300, 330}, {340, 330}, kLinkWidth, kColour);
  add(record);
  Culler culler;
  culler.Cull(mode, kRows, record);
  return !record.IsElement(0) && !record.IsRunBoundary(0);
}

// Left to itself, the culler runs where links new to the record pile up
// or short links lie under their discs, and not where the same few links
// come again and again: in each case it would find the first link hidden
// when forced.
TEST(CullerTest, CullsByDefaultWhereLinksCanHide) {
  const struct {
    const char* name;
    std::function<void(Record&)> add;
    bool culled;
  } cases[] = {
      {"many new wide links",
       [](Record& record) {
         for (int k = 0; k < 60; ++k) {
           record.AddLink({0, 300 + k}, {799, 300 + k}, Record::kMostWidth,
                          kColour);
         }
       },
       true},
      {"two wide links again and again",
       [](Record& record) {
         for (int k = 0; k < 3000; ++k) {
           record.AddLink({0, 330 + k % 2}, {799, 330 + k % 2},
                          Record::kMostWidth, kColour);
         }
       },
       false},
      {"short links under discs",
       [](Record& record) {
         for (int k = 0; k < 8000; ++k) {
           record.AddLink({300 + k % 2, 330}, {340, 330}, kLoopLinkWidth,
                          kColour);
         }
         const Record::Label label = record.AddLabel({});
         record.AddElement({310, 330}, kColour, label);
         record.AddElement({330, 330}, kColour, label);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(KeepsTheFirstLink(CullMode::kOn, c.add));
    EXPECT_EQ(KeepsTheFirstLink(CullMode::kAuto, c.add), !c.culled);
  }
}

}  // namespace
}  // namespace picture
