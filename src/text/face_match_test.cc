/*
 * Runs face choice over a table of small face lists, each with a request and the index expected
 * back, then checks the width-class mapping at its nine classes and just outside them. The builder
 * functions hold the traits a case does not vary at normal width, normal slant and weight 400, so
 * that one filter alone decides. Apart from the empty list and the list of one face, the expected
 * face is never the first, so simply returning index 0 would not pass.
 */
#include "text/face_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace text {
namespace {

using enum Slant;

FaceTraits Face(float width, Slant slant, float weight) {
  return {.width = width, .slant = slant, .weight = weight};
}
FaceTraits Weight(float weight) { return Face(1.0f, kNormal, weight); }
FaceTraits Width(float width) { return Face(width, kNormal, 400.0f); }
FaceTraits Sloped(Slant slant) { return Face(1.0f, slant, 400.0f); }

const FaceTraits kRegular = Weight(400.0f);
const FaceTraits kBold = Weight(700.0f);

struct Case {
  std::string name;
  std::vector<FaceTraits> faces;
  FaceTraits request;
  // Empty only when there is no face to choose; otherwise an index into `faces`.
  std::optional<std::size_t> expected;
};

// List order matters in these cases. In "bold then heavier", 900 stands before 800, so taking the
// first heavier face would give 1 instead of 2. In "width before weight", the face with the exact
// weight 400 loses because its width of 0.875 is dropped first.
TEST(ChooseFaceTest, NarrowsByWidthThenSlantThenWeight) {
  const std::vector<Case> cases = {
      {"no faces", {}, kRegular, std::nullopt},
      {"exact weight", {Weight(300), Weight(400), Weight(700)}, kRegular, 1},
      {"exact bold", {Weight(400), Weight(700), Weight(800)}, kBold, 1},
      {"400 takes 500 before lighter", {Weight(300), Weight(500)}, kRegular, 1},
      {"400 then lighter",
       {Weight(600), Weight(300), Weight(200)},
       kRegular,
       1},
      {"400 then heavier", {Weight(800), Weight(600)}, kRegular, 1},
      {"450 takes 400",
       {Weight(300), Weight(400), Weight(500)},
       Weight(450),
       1},
      {"500 takes 400", {Weight(600), Weight(400)}, Weight(500), 1},
      {"500 then lighter", {Weight(600), Weight(300)}, Weight(500), 1},
      {"300 then lighter",
       {Weight(350), Weight(200), Weight(100)},
       Weight(300),
       1},
      {"bold then heavier", {Weight(600), Weight(900), Weight(800)}, kBold, 2},
      {"bold then lighter", {Weight(200), Weight(600)}, kBold, 1},
      {"normal width then narrower",
       {Width(1.125f), Width(0.875f), Width(0.75f)},
       kRegular,
       1},
      {"normal width then wider", {Width(1.25f), Width(1.125f)}, kRegular, 1},
      {"wide request then wider",
       {Width(1.0f), Width(2.0f), Width(1.5f)},
       Width(1.25f),
       2},
      {"wide request then narrower",
       {Width(1.0f), Width(1.125f)},
       Width(1.25f),
       1},
      {"width before weight",
       {Face(0.875f, kNormal, 400), Face(1.0f, kNormal, 700)},
       kRegular,
       1},
      {"slant before weight", {Face(1.0f, kItalic, 400), kBold}, kRegular, 1},
      {"normal then oblique", {Sloped(kItalic), Sloped(kOblique)}, kRegular, 1},
      {"italic then oblique",
       {Sloped(kNormal), Sloped(kOblique)},
       Sloped(kItalic),
       1},
      {"italic then normal", {Sloped(kNormal)}, Sloped(kItalic), 0},
      {"oblique then italic",
       {Sloped(kNormal), Sloped(kItalic)},
       Sloped(kOblique),
       1},
      {"first in listing order",
       {Weight(700), kRegular, kRegular},
       kRegular,
       1},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as the expectation below is shared and the loop carries
    // on after a failure.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseFace(c.faces, c.request), c.expected);
  }
}

TEST(WidthFromClassTest, MapsTheNineClasses) {
  // These values are exact in binary floating point, so plain equality is enough.
  const std::vector<float> widths = {0.5f,   0.625f, 0.75f, 0.875f, 1.0f,
                                     1.125f, 1.25f,  1.5f,  2.0f};
  for (std::uint16_t width_class = 1; width_class <= 9; ++width_class) {
    EXPECT_EQ(WidthFromClass(width_class), widths[width_class - 1u])
        << "class " << width_class;
  }
  // 0 and 10 are the nearest classes outside the table on either side.
  EXPECT_EQ(WidthFromClass(0), 1.0f);
  EXPECT_EQ(WidthFromClass(10), 1.0f);
}

}  // namespace
}  // namespace text
