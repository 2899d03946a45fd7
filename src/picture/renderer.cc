#include "picture/renderer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "picture/element.h"
#include "picture/fingerprint.h"
#include "picture/shapes.h"
#include "picture/stamp.h"

namespace picture {
namespace {

// Longer runs are replayed in parts, bounding the box one recording spans;
// far above a loop's run on the workloads (ring-500: 500 elements).
constexpr std::size_t kMostRunElements = 4096;
// What the stamps kept may hold together; beyond it runs are drawn.
constexpr std::size_t kStampBudget = std::size_t{32} << 20;
// Drawn this many times, a run is recorded: recording costs several plain
// draws (recording at the second draw made the picture 19 % slower). A
// random graph's run comes back two or three times at most
// (random-1000-5-3000: of 588 runs 101 twice, 18 more often, none over 5), a
// ring's hundreds (ring-200: 401).
constexpr int kDrawsBeforeRecording = 8;
// A stamp replays blends pixel by pixel, a drawing several pixels at a time:
// a kept stamp must cost less than the drawing, blends counted this often.
constexpr std::size_t kBlendCost = 4;

// The box around the squares an element is drawn with, and their area.
struct Extent {
  Box box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
          std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
  std::uint64_t area = 0;
  void BlendGlyph(int x, int y, const Glyph& square, Rgb /*colour*/) {
    const Box reach = SquareBox(x, y, square);
    box = Box{std::min(box.x0, reach.x0), std::min(box.y0, reach.y0),
              std::max(box.x1, reach.x1), std::max(box.y1, reach.y1)};
    area += static_cast<std::uint64_t>(square.size) *
            static_cast<std::uint64_t>(square.size);
  }
};

// Draws runs of node elements, replaying those that come back.
class LoopReplay {
 public:
  LoopReplay(const Record& record, const CoveredSpans& covered, Raster& raster)
      : record_(record), covered_(covered), raster_(raster) {}

  // Draws the elements of shapes begin <= shape < end.
  void DrawRun(std::size_t begin, std::size_t end);
  void DrawPlain(std::size_t shape) { Paint(shape, raster_); }
  [[nodiscard]] std::size_t replayed() const { return replayed_; }

 private:
  // A run met before: where it was first met, how often it was drawn, and
  // its stamp once recorded.
  struct RunUse {
    std::size_t begin = 0;
    std::size_t end = 0;
    int draws = 0;
    std::unique_ptr<Stamp> stamp;
    // Found not to pay: drawn element by element.
    bool plain = false;
  };

  [[nodiscard]] std::uint64_t Hash(std::size_t begin, std::size_t end) const;
  [[nodiscard]] bool Same(const RunUse& use, std::size_t begin,
                          std::size_t end) const;
  // Draws element `shape` onto `raster_` without the spans the culler
  // found covered, or whole onto `target`, as PaintElement does.
  void Paint(std::size_t shape, Raster& raster);
  template <typename Target>
  void PaintWhole(std::size_t shape, Target& target);
  // Records the run into `use`'s stamp if that pays, and draws it.
  void RecordRun(RunUse& use, std::size_t begin, std::size_t end);

  const Record& record_;
  const CoveredSpans& covered_;
  Raster& raster_;
  std::unordered_map<std::uint64_t, RunUse> runs_;
  std::size_t stamp_bytes_ = 0;
  std::size_t replayed_ = 0;
  StampRecorder recorder_;
  std::vector<Glyph> squares_;
  // Where Paint last found a verdict.
  std::size_t verdict_at_ = 0;
};

std::uint64_t LoopReplay::Hash(std::size_t begin, std::size_t end) const {
  std::uint64_t hash = end - begin;
  for (std::size_t shape = begin; shape < end; ++shape) {
    const Record::Element element = record_.ElementAt(shape);
    hash =
        Fingerprint(hash ^ (static_cast<std::uint64_t>(element.centre.x) |
                            static_cast<std::uint64_t>(element.centre.y) << 16 |
                            std::uint64_t{element.colour.r} << 32 |
                            std::uint64_t{element.colour.g} << 40 |
                            std::uint64_t{element.colour.b} << 48));
    for (const std::uint8_t byte : element.label) {
      hash = hash * 0x100000001b3U ^ byte;
    }
  }
  return hash;
}

bool LoopReplay::Same(const RunUse& use, std::size_t begin,
                      std::size_t end) const {
  if (use.end - use.begin != end - begin) return false;
  for (std::size_t k = 0; k < end - begin; ++k) {
    const Record::Element a = record_.ElementAt(use.begin + k);
    const Record::Element b = record_.ElementAt(begin + k);
    if (a.centre != b.centre || a.colour != b.colour ||
        !std::ranges::equal(a.label, b.label)) {
      return false;
    }
  }
  return true;
}

void LoopReplay::Paint(std::size_t shape, Raster& raster) {
  const Record::Element element = record_.ElementAt(shape);
  record_.Squares(element.label, squares_);
  PaintElement(element.centre, element.colour, squares_, raster,
               covered_.Of(shape, verdict_at_));
}

template <typename Target>
void LoopReplay::PaintWhole(std::size_t shape, Target& target) {
  const Record::Element element = record_.ElementAt(shape);
  record_.Squares(element.label, squares_);
  PaintElement(element.centre, element.colour, squares_, target);
}

void LoopReplay::DrawRun(std::size_t begin, std::size_t end) {
  const auto [found, added] = runs_.try_emplace(Hash(begin, end));
  RunUse& use = found->second;
  if (added) {
    use.begin = begin;
    use.end = end;
  }
  // Another run with the same hash is drawn the plain way.
  if (use.stamp && Same(use, begin, end)) {
    Blitter blitter(raster_);
    use.stamp->Apply(blitter);
    ++replayed_;
    return;
  }
  if (++use.draws == kDrawsBeforeRecording && !use.plain &&
      Same(use, begin, end)) {
    RecordRun(use, begin, end);
    return;
  }
  for (std::size_t shape = begin; shape < end; ++shape) Paint(shape, raster_);
}

// A stamp is recorded whole, the spans the culler found covered too, and so
// replays the same pixels for every copy of its run, whatever of it later
// shapes cover: copies kept apart by what of them is covered were recorded
// and drawn more often (callgrind, whole run, AMD EPYC, ring-200: 877 M
// instructions kept apart, 758 M whole).
void LoopReplay::RecordRun(RunUse& use, std::size_t begin, std::size_t end) {
  use.plain = true;
  Extent extent;
  for (std::size_t shape = begin; shape < end; ++shape) {
    PaintWhole(shape, extent);
  }
  const Box& box = extent.box;
  // Elements apart from each other leave a stamp as large as their parts:
  // only where they overlap does it fold what later ones paint over.
  const auto box_area = static_cast<std::uint64_t>(box.x1 - box.x0) *
                        static_cast<std::uint64_t>(box.y1 - box.y0);
  if (extent.area <= box_area || stamp_bytes_ >= kStampBudget) {
    for (std::size_t shape = begin; shape < end; ++shape) {
      Paint(shape, raster_);
    }
    return;
  }
  recorder_.Start(raster_, box);
  for (std::size_t shape = begin; shape < end; ++shape) {
    PaintWhole(shape, recorder_);
  }
  auto stamp = std::make_unique<Stamp>(recorder_.Finish());
  Blitter blitter(raster_);
  stamp->Apply(blitter);
  if (stamp->cost(kBlendCost) < recorder_.drawn() &&
      stamp_bytes_ + stamp->bytes() <= kStampBudget) {
    stamp_bytes_ += stamp->bytes();
    use.stamp = std::move(stamp);
    use.plain = false;
  }
}

}  // namespace

std::size_t Render(const Record& record, Raster& held, Replay replay,
                   const CoveredSpans& covered) {
  LoopReplay loops(record, covered, held);
  // Where the last link's verdict was found.
  std::size_t rows_at = 0;
  for (std::size_t shape = 0; shape < record.size();) {
    switch (record.KindOf(shape)) {
      case Record::Kind::kRunBoundary:
        ++shape;
        continue;
      case Record::Kind::kLink: {
        const Record::Link link = record.LinkAt(shape);
        Blitter(held).DrawStroke(Stroke(link.a, link.b, link.width),
                                 link.colour,
                                 covered.Of(shape, rows_at).data());
        ++shape;
        continue;
      }
      case Record::Kind::kElement:
        // Drawn below with the elements after it, as the loop's last part.
        break;
    }
    std::size_t end = shape;
    while (end < record.size() && end - shape < kMostRunElements &&
           record.IsElement(end)) {
      ++end;
    }
    if (replay == Replay::kAuto) {
      loops.DrawRun(shape, end);
    } else {
      for (std::size_t k = shape; k < end; ++k) loops.DrawPlain(k);
    }
    shape = end;
  }
  return loops.replayed();
}

}  // namespace picture
