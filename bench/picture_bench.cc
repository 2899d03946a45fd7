// Times the picture stage on seeded workloads built in memory.
//
// Usage: picture_bench [benchmark flags]
//        picture_bench --cold WORKLOAD [STAGES]
// The second form draws WORKLOAD once in a fresh process, as a run does, and
// prints the milliseconds that draw_image took (fonts selected, memory first
// touched and all); bench/picture_vs_dot.sh compares it with Graphviz. With
// STAGES (a name of kLayers: run, cull_on, cull_off, replay_off, plain) it
// draws with those stages in ColdDraw instead, for callgrind to count
// (--toggle-collect='*ColdDraw*').
//
// Workloads come from gen_workload.py beside this file (python3 on PATH; its
// path is taken from LOOPCHECK_GEN_WORKLOAD, else the compiled-in default).
// Everything runs in a temporary folder, where graph.png is written.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "loops/loops.h"
#include "main/memory.h"
#include "picture/drawing.h"
#include "picture/font_lettering.h"
#include "picture/painter.h"
#include "picture/picture.h"
#include "picture/png_writer.h"

#ifndef LOOPCHECK_GEN_WORKLOAD
#define LOOPCHECK_GEN_WORKLOAD "bench/gen_workload.py"
#endif

namespace {

struct Workload {
  graph::NodeList nodes;
  std::vector<graph::Path> loops;
  std::string report;
};

struct PipeCloser {
  void operator()(std::FILE* pipe) const { pclose(pipe); }
};

// The generator's path, absolute so that it survives the change of folder.
std::string GeneratorPath() {
  const char* script = std::getenv("LOOPCHECK_GEN_WORKLOAD");
  return std::filesystem::absolute(script != nullptr ? script
                                                     : LOOPCHECK_GEN_WORKLOAD)
      .string();
}

std::string Generate(const std::string& script, const std::string& name) {
  const std::string command = "python3 '" + script + "' " + name;
  std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  std::string data;
  if (!pipe) return data;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    data.append(buffer, n);
  }
  return data;
}

// Takes the test log and forgets it: only the loops matter here.
class NoLog final : public loops::LogSink {
 public:
  bool WriteEntry(std::span<const std::string_view>) override { return true; }
};

// The workload `name` from the generator, which must give nodes.
Workload Load(const std::string& script, const std::string& name) {
  auto parsed = graph::ParseDataText(Generate(script, name));
  auto* data = std::get_if<graph::DataFile>(&parsed);
  if (data == nullptr || data->nodes.empty()) {
    std::fprintf(stderr, "workload %s: no nodes from %s\n", name.c_str(),
                 script.c_str());
    std::exit(1);
  }
  Workload w;
  w.nodes = std::move(data->nodes);
  NoLog log;
  w.loops = loops::getAllValidLoops(w.nodes, data->path, log);
  w.report = loops::generate_full_list_to_output(w.loops);
  return w;
}

// Shapes and PNG alone: texts lay out nothing.
class NoText final : public picture::Lettering {
 public:
  std::optional<text::FontError> LayOut(std::string_view, text::FontStyle, int,
                                        int, text::GlyphSink&) override {
    return std::nullopt;
  }
};

void SetCounters(benchmark::State& state, const Workload& w) {
  state.counters["nodes"] = static_cast<double>(w.nodes.size());
  state.counters["loops"] = static_cast<double>(w.loops.size());
}

// Hands `copy` to draw_image; false, with the benchmark marked failed, if
// the drawing fails.
bool DrawImage(benchmark::State& state, Workload copy) {
  if (auto error =
          picture::draw_image(std::move(copy.nodes), std::move(copy.loops),
                              std::move(copy.report))) {
    state.SkipWithError(error->description.c_str());
    return false;
  }
  return true;
}

// The whole picture stage: draw_image with the system's fonts, writing
// graph.png. The copies are the stage's inputs, made outside the timing.
void BM_DrawImage(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    state.PauseTiming();
    Workload copy = w;
    state.ResumeTiming();
    if (!DrawImage(state, std::move(copy))) return;
  }
  SetCounters(state, w);
}

// The drawing consumes its node list: each copy is made outside the timing.
void BM_ShapesAndPng(benchmark::State& state, const Workload& w) {
  NoText no_text;
  for (auto _ : state) {
    state.PauseTiming();
    graph::NodeList nodes = w.nodes;
    state.ResumeTiming();
    if (auto error = picture::DrawPicture(std::move(nodes), w.loops, w.report,
                                          no_text, "graph.png")) {
      state.SkipWithError(error->description.c_str());
      return;
    }
  }
  SetCounters(state, w);
}

// What each stage below the canvas buys: the picture stage with the
// system's fonts, with culling as a run decides it, forced on or off, with
// no replays of loops' runs, and with neither (the plain path).
struct Layers {
  const char* name;
  picture::CullMode cull;
  picture::Replay replay;
};
const Layers kLayers[] = {
    {"run", picture::CullMode::kAuto, picture::Replay::kAuto},
    {"cull_on", picture::CullMode::kOn, picture::Replay::kAuto},
    {"cull_off", picture::CullMode::kOff, picture::Replay::kAuto},
    {"replay_off", picture::CullMode::kAuto, picture::Replay::kOff},
    {"plain", picture::CullMode::kOff, picture::Replay::kOff},
};

// DrawPicture of `nodes` and the loops and report of `w` onto a canvas with
// the stages of `layers`.
std::optional<picture::DrawError> DrawLayered(graph::NodeList nodes,
                                              const Workload& w,
                                              picture::Lettering& lettering,
                                              const Layers& layers) {
  return picture::DrawPicture(std::move(nodes), w.loops, w.report, lettering,
                              "graph.png", {layers.cull, layers.replay});
}

void BM_Layers(benchmark::State& state, const Workload& w,
               const Layers& layers) {
  picture::FontLettering fonts;
  for (auto _ : state) {
    state.PauseTiming();
    graph::NodeList nodes = w.nodes;
    state.ResumeTiming();
    if (auto error = DrawLayered(std::move(nodes), w, fonts, layers)) {
      state.SkipWithError(error->description.c_str());
      return;
    }
  }
  SetCounters(state, w);
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Resident memory now, from /proc/self/statm (second field, in pages).
double RssMiB() {
  const picture::File statm(std::fopen("/proc/self/statm", "r"));
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  if (std::fscanf(statm.get(), "%lu %lu", &size, &resident) != 2) return 0;
  return static_cast<double>(resident) *
         static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// About 10 000 report lines: the peak memory the drawing adds must stay flat.
// peak_rss_added_MiB is the peak after the drawing less the resident memory
// before it, an upper bound on what the drawing adds.
void BM_TallReportMemory(benchmark::State& state, const Workload& w) {
  double added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Workload copy = w;
    const double before = RssMiB();
    state.ResumeTiming();
    if (!DrawImage(state, std::move(copy))) return;
    added = std::max(added, PeakRssMiB() - before);
  }
  SetCounters(state, w);
  state.counters["peak_rss_added_MiB"] = added;
}

const char* const kWorkloads[] = {"example", "random-1000-3-400", "ring-200",
                                  "complete-12-300"};
const char* const kLayerWorkloads[] = {"example",           "random-1000-3-40",
                                       "random-1000-3-400", "ring-200",
                                       "complete-12-300",   "bignodes-200000"};

// Registers the benchmarks over workloads loaded into `loaded`, which must
// outlive the runs.
void RegisterAll(const std::string& script,
                 std::map<std::string, Workload>& loaded) {
  for (const char* name : kWorkloads) {
    const Workload& w = loaded[name] = Load(script, name);
    benchmark::RegisterBenchmark((std::string("BM_DrawImage/") + name).c_str(),
                                 BM_DrawImage, std::cref(w))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("BM_ShapesAndPng/") + name).c_str(), BM_ShapesAndPng,
        std::cref(w))
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* name : kLayerWorkloads) {
    if (!loaded.contains(name)) loaded[name] = Load(script, name);
    for (const Layers& layers : kLayers) {
      benchmark::RegisterBenchmark(
          (std::string("BM_Layers/") + name + "/" + layers.name).c_str(),
          BM_Layers, std::cref(loaded[name]), std::cref(layers))
          ->Unit(benchmark::kMillisecond);
    }
  }
  const Workload& tall = loaded["complete-12-1000"] =
      Load(script, "complete-12-1000");
  benchmark::RegisterBenchmark("BM_TallReportMemory/complete-12-1000",
                               BM_TallReportMemory, std::cref(tall))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

// One drawing with the stages of `layers`, fonts selected in it as
// draw_image selects them; never inlined, so that callgrind finds it.
[[gnu::noinline]] std::optional<picture::DrawError> ColdDraw(
    Workload& w, const Layers& layers) {
  picture::FontLettering fonts;
  return DrawLayered(std::move(w.nodes), w, fonts, layers);
}

int Cold(Workload w, const Layers* layers) {
  const auto start = std::chrono::steady_clock::now();
  const auto error =
      layers != nullptr
          ? ColdDraw(w, *layers)
          : picture::draw_image(std::move(w.nodes), std::move(w.loops),
                                std::move(w.report));
  const std::chrono::duration<double, std::milli> took =
      std::chrono::steady_clock::now() - start;
  if (error) {
    std::fprintf(stderr, "%s\n", error->description.c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}

// Runs `body` inside a fresh temporary folder.
template <typename Body>
int InTemporaryFolder(Body body) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string folder =
      (std::filesystem::temp_directory_path() / "picture_bench.XXXXXX")
          .string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  std::filesystem::current_path(folder);
  const int status = body();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string script = GeneratorPath();
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--cold") {
    const Layers* layers = nullptr;
    for (const Layers& named : kLayers) {
      if (argc == 4 && std::string_view(argv[3]) == named.name) layers = &named;
    }
    if (argc == 4 && layers == nullptr) {
      std::fprintf(stderr, "unknown stages %s\n", argv[3]);
      return 1;
    }
    // The heap as the program prepares it, before anything is allocated.
    runner::PrepareHeap();
    Workload w = Load(script, argv[2]);
    return InTemporaryFolder([&] { return Cold(std::move(w), layers); });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::map<std::string, Workload> loaded;
  RegisterAll(script, loaded);
  return InTemporaryFolder([] {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
