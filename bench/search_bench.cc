// Micro-benchmarks of the data-file reader and the loop search, on workloads
// shaped like those of gen_workload.py.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "loops/reference.h"
#include "main/console.h"

namespace {

// Builds `count` node lines with three neighbours each, drawn from 1 to `count`, then the path
// line `1,2,3`. The fixed seed gives the same text on every run; a node may repeat a neighbour or
// link to itself.
std::string BigNodes(int count) {
  std::mt19937_64 random(4242);
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i) + ":";
    for (int k = 0; k < 3; ++k) {
      if (k != 0) text += ',';
      text += std::to_string(1 + random() % static_cast<unsigned>(count));
    }
    text += '\n';
  }
  return text + "1,2,3\n";
}

// Links each node to the next and node n back to 1 through `i % n + 1`, then walks the ring three
// times as the path. Ring(3) gives `1:2`, `2:3`, `3:1` and the path `1,2,3,1,2,3,1,2,3`.
std::string Ring(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    text += std::to_string(i) + ":" + std::to_string(i % n + 1) + "\n";
  }
  for (int k = 0; k < 3 * n; ++k) {
    text += (k == 0 ? "" : ",") + std::to_string(k % n + 1);
  }
  return text + "\n";
}

void BM_ExtractListData_BigNodes(benchmark::State& state) {
  const std::string text = BigNodes(200000);
  char path[] = "/tmp/loopcheck-bench-XXXXXX";
  // mkstemp writes the chosen name over the X's, so `path` has to be a writable array.
  const int fd = mkstemp(path);
  // The temporary stream is flushed and closed at the end of this statement, so the whole text is
  // in the file before the timed loop reads it.
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    auto data = graph::extractListData(path, SIZE_MAX);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  close(fd);
  std::remove(path);
}
BENCHMARK(BM_ExtractListData_BigNodes)->Unit(benchmark::kMillisecond);

class CountingSink : public loops::LogSink {
 public:
  bool WriteEntry(std::span<const std::string_view> pieces) override {
    for (const auto piece : pieces) bytes += piece.size();
    return true;
  }
  std::size_t bytes = 0;
};

// The search without the cost of the system's writes.
void BM_GetAllValidLoops_Ring200(benchmark::State& state) {
  // Parsing happens once, outside the timing; std::get would throw if the text gave an error
  // instead of a DataFile.
  const auto data = std::get<graph::DataFile>(graph::ParseDataText(Ring(200)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new sink per iteration starts from zero, so adding its total below counts each pass's
    // bytes once.
    CountingSink sink;
    auto loops = loops::getAllValidLoops(data.nodes, data.path, sink);
    benchmark::DoNotOptimize(loops);
    bytes += sink.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_GetAllValidLoops_Ring200)->Unit(benchmark::kMillisecond);

// A search stage as the run has it, ring-200 with every entry written to
// /dev/null: `search` is getAllValidLoops or the plain reference.
template <typename Search>
void SearchStageToDevNull(benchmark::State& state, Search search) {
  const auto data = std::get<graph::DataFile>(graph::ParseDataText(Ring(200)));
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  runner::Console console(null_fd);
  runner::ConsoleLog log(console);
  for (auto _ : state) {
    auto loops = search(data.nodes, data.path, log);
    benchmark::DoNotOptimize(loops);
  }
  close(null_fd);
}

void BM_SearchStage_Ring200_DevNull(benchmark::State& state) {
  SearchStageToDevNull(
      state, [](const auto& nodes, const auto& path, loops::LogSink& log) {
        return loops::getAllValidLoops(nodes, path, log);
      });
}
BENCHMARK(BM_SearchStage_Ring200_DevNull)->Unit(benchmark::kMillisecond);

// The plain yardstick on the same input.
void BM_PlainSearchStage_Ring200_DevNull(benchmark::State& state) {
  SearchStageToDevNull(
      state, [](const auto& nodes, const auto& path, loops::LogSink& log) {
        return loops::PlainLoopSearch(nodes, path, log);
      });
}
// The fixed count replaces the library's own choice of how many iterations to run.
BENCHMARK(BM_PlainSearchStage_Ring200_DevNull)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
