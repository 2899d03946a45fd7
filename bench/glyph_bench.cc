// Blends the glyph squares of real texts, rendered once with the system's
// sans-serif font as a run renders them: a report line at size 30 and
// node labels at size 40 (the six-digit ids of a 200 000-node graph), on
// the byte-by-byte rule over whole squares, then the squares' runs on
// every Highway target this CPU runs.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/blitter.h"
#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "text/text.h"

namespace {

constexpr picture::Rgb kBack{38, 38, 36};
constexpr picture::Rgb kInk{250, 249, 245};

// Squares placed on a raster; their coverage and runs live as long as the
// font system.
struct Placed {
  int x = 0;
  int y = 0;
  text::GlyphSquare square;
  const picture::GlyphRuns* runs = nullptr;
};

text::FontSystem& Fonts() {
  static text::FontSystem fonts;
  return fonts;
}

picture::GlyphRunsCache& Runs() {
  static picture::GlyphRunsCache runs;
  return runs;
}

class Collector : public text::GlyphSink {
 public:
  Collector(std::vector<Placed>& placed, int x, int y)
      : placed_(placed), x_(x), y_(y) {}
  void Add(const text::GlyphSquare& square) override {
    placed_.push_back({x_ + square.x, y_ + square.y, square,
                       &Runs().RunsOf(square.coverage, square.size)});
  }

 private:
  std::vector<Placed>& placed_;
  int x_;
  int y_;
};

// The texts' squares at their anchors on an 800 x 200 raster: each text
// on a row of its own, labels side by side.
std::vector<Placed> Lay(const std::vector<std::string>& texts,
                        text::FontStyle style, int size, int per_row) {
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int x = 20 + static_cast<int>(i % per_row) * 130;
    const int y = 20 + static_cast<int>(i / per_row) * 45;
    Collector sink(placed, x, y);
    if (Fonts().LayOut(texts[i], style, size, 800 - x, sink)) return {};
  }
  return placed;
}

const std::vector<Placed>& ReportLine() {
  static const std::vector<Placed> placed =
      Lay({" \xE2\x80\xA2 Loop (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1) "
           "is a cycle"},
          text::FontStyle::kNormal, 30, 1);
  return placed;
}

const std::vector<Placed>& Labels() {
  static const std::vector<Placed> placed =
      Lay({"108972", "34540", "161635", "102306", "99340", "84146", "72120",
           "48474", "135147", "129408", "6276", "122991"},
          text::FontStyle::kBold, 40, 6);
  return placed;
}

// The runs on Highway target `target`.
void Blend(benchmark::State& state, const std::vector<Placed>& placed,
           std::int64_t target) {
  if (placed.empty()) {
    state.SkipWithError("no font");
    return;
  }
  hwy::SetSupportedTargetsForTest(target);
  picture::Raster raster(800, 200);
  picture::Blitter(raster).Fill(kBack);
  picture::Blitter blitter(raster);
  for (auto _ : state) {
    for (const Placed& p : placed) {
      blitter.BlendRuns(p.x, p.y, *p.runs, kInk);
    }
    benchmark::DoNotOptimize(raster.Row(0).data());
  }
  hwy::SetSupportedTargetsForTest(0);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(placed.size()));
}

void BM_BlendReportLine(benchmark::State& state, std::int64_t target) {
  Blend(state, ReportLine(), target);
}
void BM_BlendLabels(benchmark::State& state, std::int64_t target) {
  Blend(state, Labels(), target);
}

const bool kRegistered = [] {
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    const std::string name = hwy::TargetName(target);
    benchmark::RegisterBenchmark(("BM_BlendReportLine/" + name).c_str(),
                                 BM_BlendReportLine, target);
    benchmark::RegisterBenchmark(("BM_BlendLabels/" + name).c_str(),
                                 BM_BlendLabels, target);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
