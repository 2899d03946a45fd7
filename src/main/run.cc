#include "main/run.h"

#include <unistd.h>

#include <chrono>
#include <new>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "main/console.h"
#include "main/duration.h"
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

std::string OutOfMemory(std::string_view stage) {
  return "Memory ran out while " + std::string(stage);
}

std::string DrawingStopMessage(const picture::DrawError& error) {
  switch (error.kind) {
    case picture::DrawError::Kind::kDrawing:
      return "Failed to draw graph: " + error.description;
    case picture::DrawError::Kind::kTooTall:
      return "The report has too many lines for the picture's height";
  }
  return error.description;
}

// Runs one stage of the run. Memory that cannot be had ends the run as
// every other stop does, naming the stage and the statement that ran it.
// Allocation failures are the one thing that reaches here as an exception:
// they can arise in any allocation of any stage, and what a stage has
// done by then is of no use.
template <typename Stage>
auto RunStage(std::string_view stage, Stage&& body,
              std::source_location where = std::source_location::current())
    -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    Stop(OutOfMemory(stage), where);
  } catch (const std::length_error&) {
    Stop(OutOfMemory(stage), where);
  }
}

}  // namespace

int Run() {
  Console console(STDOUT_FILENO);
  Print(console, "Starting...\n");

  auto data = RunStage("reading the data file",
                       [] { return graph::extractListData("./Data.txt"); });
  if (const auto* error = std::get_if<graph::NumberError>(&data)) {
    Stop(graph::Describe(*error));
  }
  graph::NodeList NodeList = std::move(std::get<graph::DataFile>(data).nodes);
  const graph::Path MainGrandine =
      std::move(std::get<graph::DataFile>(data).path);

  ConsoleLog log(console);
  const auto now = std::chrono::steady_clock::now();
  loops::LoopList ListOfViableLoops = RunStage("searching for loops", [&] {
    return loops::getAllValidLoops(NodeList, MainGrandine, log);
  });
  const Elapsed elapsed_time =
      ToElapsed(std::chrono::steady_clock::now() - now);
  if (log.failure()) StopPrinting(*log.failure());

  std::string text = RunStage("writing the report", [&] {
    return loops::generate_full_list_to_output(ListOfViableLoops);
  });
  const std::string_view report[] = {text, "\n"};
  if (const auto error = console.Write(report)) StopPrinting(*error);

  if (const auto error = RunStage("drawing the picture", [&] {
        return picture::draw_image(
            std::move(NodeList), std::move(ListOfViableLoops), std::move(text));
      })) {
    Stop(DrawingStopMessage(*error));
  }
  Print(console, "Graph saved to graph.png\n");

  Print(console, "Test\n");
  Print(console, "TTTJob done...\n");
  Print(console, "Algorithm took " + FormatDuration(elapsed_time) + ".\n");
  return 0;
}

}  // namespace runner
