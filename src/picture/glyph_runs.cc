#include "picture/glyph_runs.h"

#include <algorithm>

#include "picture/pixel.h"

namespace picture {
namespace {

// Zeros this many in a row end a blended span; fewer are blended along, as
// a vector blend passes over them for less than a span costs to start.
constexpr int kMinGap = 8;
// Full coverage this many in a row is set apart as a solid span. A vector
// blend takes about 13 instructions per 5 1/3 pixels, a fill and a span of
// its own about 40 whatever their length: a shorter stretch costs less to
// blend along with its neighbours (glyph_bench: label squares take 2 505
// instructions with solid spans from 16 pixels, 2 347 from 32).
constexpr int kMinSolid = 32;

constexpr std::uint8_t kFull = 255;

class RunsBuilder {
 public:
  RunsBuilder(GlyphRuns& runs, const std::uint8_t* row, int row_index)
      : runs_(runs),
        row_(row),
        row_index_(static_cast<std::uint16_t>(row_index)) {}

  // Adds the spans of columns [x0, x1), which starts and ends with coverage
  // and holds no kMinGap zeros in a row.
  void AddStretch(int x0, int x1) {
    int blended_from = x0;
    for (int x = x0; x < x1;) {
      if (row_[x] != kFull) {
        ++x;
        continue;
      }
      int end = x;
      while (end < x1 && row_[end] == kFull) ++end;
      if (end - x >= kMinSolid) {
        AddBlended(blended_from, x);
        Add(x, end, true);
        blended_from = end;
      }
      x = end;
    }
    AddBlended(blended_from, x1);
  }

 private:
  // Columns [x0, x1) with their zeros at both ends left out.
  void AddBlended(int x0, int x1) {
    while (x0 < x1 && row_[x0] == 0) ++x0;
    while (x1 > x0 && row_[x1 - 1] == 0) --x1;
    if (x0 < x1) Add(x0, x1, false);
  }

  void Add(int x0, int x1, bool solid) {
    GlyphRuns::Span span{.row = row_index_,
                         .x0 = static_cast<std::uint16_t>(x0),
                         .count = static_cast<std::uint16_t>(x1 - x0),
                         .solid = solid,
                         .lanes_at = 0};
    if (!solid) {
      span.lanes_at = static_cast<std::uint32_t>(runs_.lanes.size());
      for (int x = x0; x < x1; ++x) {
        const std::uint16_t weight = LaneOf(row_[x]);
        runs_.lanes.insert(runs_.lanes.end(), 3, weight);
      }
      runs_.lanes.insert(runs_.lanes.end(), GlyphRuns::kLanesPadding, 0);
    }
    runs_.spans.push_back(span);
  }

  GlyphRuns& runs_;
  const std::uint8_t* row_;
  std::uint16_t row_index_;
};

}  // namespace

GlyphRuns MakeGlyphRuns(std::span<const std::uint8_t> coverage, int size) {
  GlyphRuns runs;
  for (int y = 0; y < size; ++y) {
    const std::uint8_t* row =
        coverage.data() +
        static_cast<std::size_t>(y) * static_cast<std::size_t>(size);
    RunsBuilder builder(runs, row, y);
    int x = 0;
    while (x < size) {
      while (x < size && row[x] == 0) ++x;
      if (x == size) break;
      const int start = x;
      int last = x;
      // Extends the stretch while the next coverage lies closer than kMinGap.
      for (; x < size && x - last <= kMinGap; ++x) {
        if (row[x] != 0) last = x;
      }
      builder.AddStretch(start, last + 1);
      x = last + 1;
    }
  }
  if (!runs.spans.empty()) {
    runs.row0 = runs.spans.front().row;
    runs.row1 = runs.spans.back().row + 1;
    runs.col0 = size;
    for (const GlyphRuns::Span& span : runs.spans) {
      const int x1 = span.x0 + span.count;
      runs.col0 = std::min<int>(runs.col0, span.x0);
      runs.col1 = std::max(runs.col1, x1);
      if (!runs.reach.empty() && runs.reach.back().y == span.row) {
        runs.reach.back().x0 = std::min<int>(runs.reach.back().x0, span.x0);
        runs.reach.back().x1 = std::max(runs.reach.back().x1, x1);
      } else {
        runs.reach.push_back({span.row, span.x0, x1});
      }
    }
  }
  return runs;
}

const GlyphRuns& GlyphRunsCache::RunsOf(std::span<const std::uint8_t> coverage,
                                        int size) {
  std::unique_ptr<GlyphRuns>& runs = runs_[coverage.data()];
  if (!runs) {
    runs = std::make_unique<GlyphRuns>(MakeGlyphRuns(coverage, size));
    runs->serial = static_cast<std::uint32_t>(runs_.size());
  }
  return *runs;
}

}  // namespace picture
