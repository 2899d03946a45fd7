#include "main/run.h"

#include <unistd.h>

#include <chrono>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "main/console.h"
#include "main/duration.h"
#include "main/memory.h"
#include "main/stop.h"
#include "picture/picture.h"

namespace runner {
namespace {

[[noreturn]] void StopPrinting(const PrintError& error) {
  Stop("Printing to standard output failed: " + error.system_error,
       error.where);
}

void Print(Console& console, std::string_view text,
           std::source_location where = std::source_location::current()) {
  if (const auto error = console.Write(text, where)) StopPrinting(*error);
}

std::string DrawingStopMessage(const picture::DrawError& error) {
  switch (error.kind) {
    case picture::DrawError::Kind::kDrawing:
      return "Failed to draw graph: " + error.description;
    case picture::DrawError::Kind::kTooTall:
      return "The report has too many lines for the picture's height";
    case picture::DrawError::Kind::kOutOfMemory:
      break;  // the stage's memory stop
  }
  return error.description;
}

// Runs one stage of the run. Memory that cannot be had ends the run as
// every other stop does, naming the stage and the statement that ran it,
// with a diagnostic made before the stage starts. Within a module,
// allocation failures reach here as exceptions: they can arise in any
// allocation of any stage, and what a stage has done by then is of no use.
// A stage that learns of memory that ran out as a value (a library's
// failure) is handed the stop to end the run with.
template <typename Stage>
auto RunStage(std::string_view stage, Stage&& body,
              std::source_location where = std::source_location::current()) {
  const MemoryStop memory(stage, where);
  try {
    if constexpr (std::is_invocable_v<Stage, const MemoryStop&>) {
      return body(memory);
    } else {
      return body();
    }
  } catch (const std::bad_alloc&) {
    memory.Stop();
  }
}

// What the picture may record: what the process may still grow by, less
// what the drawing holds beside its record, twice what it takes with no
// graph (fonts, band, encoder: a run with no Data.txt peaks 7.4 MB above
// one stopped before its picture, 11.4 against 4.0 MB resident); the
// culler's flags add 1 bit to each 64 of the record.
std::uint64_t PictureBytes(const RunLimits& limits) {
  constexpr std::uint64_t kBesideTheRecord = std::uint64_t{16} << 20;
  const std::uint64_t resident = ResidentBytes().value_or(0);
  const std::uint64_t left =
      limits.most_resident > resident ? limits.most_resident - resident : 0;
  return left > kBesideTheRecord ? left - kBesideTheRecord : 0;
}

}  // namespace

int Run(const RunLimits& limits) {
  Console console(STDOUT_FILENO);
  RunStage("starting the run", [&] { Print(console, "Starting...\n"); });

  graph::DataFile data = RunStage("reading the data file", [&] {
    auto read = graph::extractListData("./Data.txt", limits.data_file_bytes);
    if (const auto* error = std::get_if<graph::NumberError>(&read)) {
      Stop(graph::Describe(*error));
    }
    return std::move(std::get<graph::DataFile>(read));
  });
  graph::NodeList NodeList = std::move(data.nodes);
  const graph::Path MainGrandine = std::move(data.path);

  ConsoleLog log(console);
  const auto now = std::chrono::steady_clock::now();
  loops::LoopList ListOfViableLoops = RunStage("searching for loops", [&] {
    return loops::getAllValidLoops(NodeList, MainGrandine, log);
  });
  const Elapsed elapsed_time =
      ToElapsed(std::chrono::steady_clock::now() - now);

  std::string text = RunStage("writing the report", [&] {
    if (log.failure()) StopPrinting(*log.failure());
    std::string report = loops::generate_full_list_to_output(ListOfViableLoops);
    const std::string_view pieces[] = {report, "\n"};
    if (const auto error = console.Write(pieces)) StopPrinting(*error);
    return report;
  });

  RunStage("drawing the picture", [&](const MemoryStop& memory) {
    if (const auto error = picture::draw_image(
            std::move(NodeList), std::move(ListOfViableLoops), std::move(text),
            PictureBytes(limits))) {
      if (error->kind == picture::DrawError::Kind::kOutOfMemory) memory.Stop();
      Stop(DrawingStopMessage(*error));
    }
    Print(console, "Graph saved to graph.png\n");
  });

  RunStage("writing the closing lines", [&] {
    Print(console, "Test\n");
    Print(console, "TTTJob done...\n");
    Print(console, "Algorithm took " + FormatDuration(elapsed_time) + ".\n");
  });
  return 0;
}

}  // namespace runner
