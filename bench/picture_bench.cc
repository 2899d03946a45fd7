// Times the picture stage on seeded workloads built in memory.
//
// Usage: picture_bench [benchmark flags]
//        picture_bench --cold WORKLOAD
// The second form draws WORKLOAD once in a fresh process, as a run does, and
// prints the milliseconds that draw_image took (fonts selected, memory first
// touched and all); bench/picture_vs_dot.sh compares it with Graphviz.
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/graph.h"
#include "main/memory.h"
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

std::vector<std::uint64_t> Numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::uint64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      any = true;
    } else if (any) {
      numbers.push_back(value);
      value = 0;
      any = false;
    }
  }
  if (any) numbers.push_back(value);
  return numbers;
}

// The generator writes "id:n,n,n" node lines and one path line.
void Parse(std::string_view data, graph::NodeList& nodes, graph::Path& path) {
  while (!data.empty()) {
    const std::size_t end = std::min(data.find('\n'), data.size());
    const std::string_view line = data.substr(0, end);
    data.remove_prefix(std::min(end + 1, data.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      path = Numbers(line);
      continue;
    }
    nodes.push_back(
        {Numbers(line.substr(0, colon))[0], Numbers(line.substr(colon + 1))});
  }
}

// Every stretch path[i..i+u] (u >= 2) closed back to path[i] whose elements
// are distinct nodes linked in path order, with the closing link too; a
// stretch that breaks stays broken when extended.
std::vector<graph::Path> FindLoops(const graph::NodeList& nodes,
                                   const graph::Path& path) {
  std::unordered_map<std::uint64_t, const graph::Node*> first;
  for (const graph::Node& node : nodes) first.try_emplace(node.id, &node);
  const auto links = [&](std::uint64_t from, std::uint64_t to) {
    const auto& n = first.at(from)->neighbors;
    return std::find(n.begin(), n.end(), to) != n.end();
  };
  std::vector<graph::Path> loops;
  for (std::size_t i = 0; i + 2 < path.size(); ++i) {
    std::unordered_set<std::uint64_t> used;
    for (std::size_t k = i; k < path.size(); ++k) {
      if (!first.contains(path[k]) || !used.insert(path[k]).second) break;
      if (k > i && !links(path[k - 1], path[k])) break;
      if (k >= i + 2 && links(path[k], path[i])) {
        graph::Path loop(path.begin() + static_cast<std::ptrdiff_t>(i),
                         path.begin() + static_cast<std::ptrdiff_t>(k + 1));
        loop.push_back(path[i]);
        loops.push_back(std::move(loop));
      }
    }
  }
  return loops;
}

std::string Report(const std::vector<graph::Path>& loops) {
  std::string report = "List of loops:\n";
  for (const graph::Path& loop : loops) {
    report += " \xE2\x80\xA2 Loop (";
    for (std::size_t k = 0; k < loop.size(); ++k) {
      if (k > 0) report += ", ";
      report += std::to_string(loop[k]);
    }
    report += ") is a cycle\n";
  }
  return report;
}

// The workload `name` from the generator, which must give nodes.
Workload Load(const std::string& script, const std::string& name) {
  Workload w;
  graph::Path path;
  Parse(Generate(script, name), w.nodes, path);
  if (w.nodes.empty()) {
    std::fprintf(stderr, "workload %s: no nodes from %s\n", name.c_str(),
                 script.c_str());
    std::exit(1);
  }
  w.loops = FindLoops(w.nodes, path);
  w.report = Report(w.loops);
  return w;
}

// Shapes and PNG alone: texts lay out nothing.
class NoText final : public picture::Lettering {
 public:
  void Prepare(text::FontStyle) override {}
  std::optional<text::FontError> Draw(std::string_view, text::FontStyle, int,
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

void BM_ShapesAndPng(benchmark::State& state, const Workload& w) {
  NoText no_text;
  for (auto _ : state) {
    if (auto error = picture::DrawPicture(w.nodes, w.loops, w.report, no_text,
                                          "graph.png")) {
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
  const Workload& tall = loaded["complete-12-1000"] =
      Load(script, "complete-12-1000");
  benchmark::RegisterBenchmark("BM_TallReportMemory/complete-12-1000",
                               BM_TallReportMemory, std::cref(tall))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

int Cold(Workload w) {
  const auto start = std::chrono::steady_clock::now();
  const auto error = picture::draw_image(std::move(w.nodes), std::move(w.loops),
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
  if (argc == 3 && std::string_view(argv[1]) == "--cold") {
    // The heap as the program prepares it, before anything is allocated.
    runner::PrepareHeap();
    Workload w = Load(script, argv[2]);
    return InTemporaryFolder([&] { return Cold(std::move(w)); });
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
