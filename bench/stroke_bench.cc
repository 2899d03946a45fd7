// Times the long anti-aliased links and the solid runs of the picture on a
// raster the size of the held canvas, away from fonts and PNG encoding.
//
// The links join seeded random pairs of 1000 points spread evenly over the
// 300-pixel circle, as the links of a 1000-node graph do: every direction
// and length a picture holds.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "picture/blitter.h"
#include "picture/raster.h"
#include "picture/shapes.h"

namespace {

constexpr int kWidth = 800;
constexpr int kRows = 860;
constexpr int kLinks = 3000;
constexpr picture::Rgb kBack{38, 38, 36};
constexpr picture::Rgb kInk{217, 119, 87};

struct Link {
  picture::Pixel a;
  picture::Pixel b;
};

// The same links on every run: the engine's output is fixed by the
// standard, and the node is chosen from it without a distribution.
const std::vector<Link>& Links() {
  static const std::vector<Link> links = [] {
    constexpr int kNodes = 1000;
    std::vector<picture::Pixel> points;
    for (int i = 0; i < kNodes; ++i) {
      const double angle = 2.0 * std::numbers::pi * i / kNodes;
      points.push_back(
          {static_cast<int>(std::lround(400.0 + 300.0 * std::cos(angle))),
           static_cast<int>(std::lround(400.0 + 300.0 * std::sin(angle)))});
    }
    std::mt19937 engine(20240601);
    std::vector<Link> chosen;
    while (chosen.size() < kLinks) {
      const picture::Pixel a = points[engine() % kNodes];
      const picture::Pixel b = points[engine() % kNodes];
      if (a != b) chosen.push_back({a, b});
    }
    return chosen;
  }();
  return links;
}

// A canvas-sized raster in the background colour.
class Background : public picture::Raster {
 public:
  Background() : Raster(kWidth, kRows) { picture::Blitter(*this).Fill(kBack); }
};

// A canvas's pixel bytes in the background colour, for the fills on their
// own: a raster's rows are the blitter's to write.
class BackgroundBytes {
 public:
  BackgroundBytes() : bytes_(3 * std::size_t{kWidth} * kRows) {
    const picture::SolidFill fill(kBack);
    fill(bytes_.data(), kWidth * kRows);
  }
  [[nodiscard]] std::uint8_t* Pixel(int x, int y) {
    return bytes_.data() + 3 * (static_cast<std::size_t>(y) * kWidth +
                                static_cast<std::size_t>(x));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every link traced and drawn straight onto the raster, as a link drawn
// once is, on Highway target `target`. Argument: the width.
void BM_DrawStrokes(benchmark::State& state, std::int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  const int width = static_cast<int>(state.range(0));
  Background raster;
  for (auto _ : state) {
    for (const Link& link : Links()) {
      picture::Blitter(raster).DrawStroke(
          picture::Stroke(link.a, link.b, width), kInk);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
  hwy::SetSupportedTargetsForTest(0);
}

// The floor under BM_DrawStrokes: every pixel those strokes touch, row by
// row, filled solid in one colour without weighing anything, the least any
// stroke of them can cost. The strokes' time reads as a multiple of it.
// Argument: the width.
void BM_FillStrokePixels(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  // A stroke touches one stretch of each row it crosses.
  struct Touched {
    std::vector<picture::SolidRun>& rows;
    void Row(int y, int x0, int x1, const std::int64_t* /*depths*/) {
      rows.push_back({y, x0, x1});
    }
    void Middle(picture::Stroke::MiddleRows middle) {
      for (; middle.y() < middle.y_end(); middle.Next()) {
        const auto row = middle.At();
        if (row.x0 < row.x1) rows.push_back({middle.y(), row.x0, row.x1});
      }
    }
  };
  std::vector<picture::SolidRun> stretches;
  Touched touched{stretches};
  for (const Link& link : Links()) {
    picture::Stroke(link.a, link.b, width)
        .ScanWholeRows({0, 0}, {kWidth - 1, kRows - 1}, touched);
  }
  BackgroundBytes raster;
  const picture::SolidFill fill(kInk);
  for (auto _ : state) {
    for (const picture::SolidRun& s : stretches) {
      fill(raster.Pixel(s.x0, s.y), s.x1 - s.x0);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_FillStrokePixels)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

// Links within a few degrees of level, whose rows are long: every pixel of
// a row is weighed and blended, solid middle and all.
void BM_DrawLevelStrokes(benchmark::State& state, std::int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  const int width = static_cast<int>(state.range(0));
  Background raster;
  for (auto _ : state) {
    for (int k = 0; k < 300; ++k) {
      const picture::Pixel a{100, 100 + 2 * k};
      const picture::Pixel b{700, 100 + 2 * k + k % 25};
      picture::Blitter(raster).DrawStroke(picture::Stroke(a, b, width), kInk);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 300);
  hwy::SetSupportedTargetsForTest(0);
}

// The stroke benchmarks on every target this CPU runs, each named by it.
const bool kRegistered = [] {
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    const std::string name = hwy::TargetName(target);
    benchmark::RegisterBenchmark(("BM_DrawStrokes/" + name).c_str(),
                                 BM_DrawStrokes, target)
        ->Arg(4)
        ->Arg(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_DrawLevelStrokes/" + name).c_str(),
                                 BM_DrawLevelStrokes, target)
        ->Arg(4)
        ->Arg(5)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

// The solid runs of every link, as culling covers them.
void BM_StrokeSolidRuns(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  std::vector<picture::SolidRun> runs;
  for (auto _ : state) {
    for (const Link& link : Links()) {
      picture::StrokeSolidRuns(link.a, link.b, width, runs);
      benchmark::DoNotOptimize(runs.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_StrokeSolidRuns)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_FillRaster(benchmark::State& state) {
  picture::Raster raster(kWidth, kRows);
  for (auto _ : state) {
    picture::Blitter(raster).Fill(kInk);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kWidth * kRows);
}
BENCHMARK(BM_FillRaster)->Unit(benchmark::kMicrosecond);

// One run of the given length in every row, at places that move from row
// to row so that no alignment is favoured.
void BM_SolidRuns(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  BackgroundBytes raster;
  for (auto _ : state) {
    const picture::SolidFill fill(kInk);
    for (int y = 0; y < kRows; ++y) {
      const int x = y * 37 % (kWidth - length);
      fill(raster.Pixel(x, y), length);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SolidRuns)
    ->Arg(1)
    ->Arg(3)
    ->Arg(5)
    ->Arg(8)
    ->Arg(13)
    ->Arg(40)
    ->Arg(200)
    ->Arg(799);

}  // namespace

BENCHMARK_MAIN();
