#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace {

class CountingSink : public text::GlyphSink {
 public:
  void Add(const text::GlyphSquare& square) override {
    bytes += square.coverage.size();
  }
  std::size_t bytes = 0;
};

// Both faces chosen and loaded from nothing, as at the start of a run: a
// fresh Fontconfig configuration and FreeType library every iteration.
void BM_SelectBothStyles(benchmark::State& state) {
  for (auto _ : state) {
    text::FontSystem fonts;
    fonts.Prepare(text::FontStyle::kBold);
    fonts.Prepare(text::FontStyle::kNormal);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SelectBothStyles)->Unit(benchmark::kMillisecond);

// A text drawn again with every glyph already rendered, as for the
// thousands of labels and report lines after the first few. Argument 0
// lays it out by the character tables, 1 through the face alone.
void DrawWarm(benchmark::State& state, std::string_view line,
              text::FontStyle style, int size, int visible_right) {
  text::FontSystem fonts(state.range(0) == 0 ? text::FontSystem::Path::kTables
                                             : text::FontSystem::Path::kFull);
  CountingSink sink;
  if (const auto error = fonts.LayOut(line, style, size, visible_right, sink)) {
    state.SkipWithError(error->description.c_str());
    return;
  }
  for (auto _ : state) {
    const auto error = fonts.LayOut(line, style, size, visible_right, sink);
    benchmark::DoNotOptimize(error);
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_DrawReportLine(benchmark::State& state) {
  DrawWarm(state, " \xE2\x80\xA2 Loop (12, 345, 6789, 12) is a cycle",
           text::FontStyle::kNormal, 30, 800 - 20);
}
BENCHMARK(BM_DrawReportLine)->Arg(0)->Arg(1);

void BM_DrawLabel(benchmark::State& state) {
  DrawWarm(state, "1234", text::FontStyle::kBold, 40, 800 - 681);
}
BENCHMARK(BM_DrawLabel)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
