#include "main/run.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "main/console.h"
#include "main/duration.h"
#include "main/stop.h"
#include "picture/picture.h"

namespace runner {

int Run() {
  Console console(STDOUT_FILENO);
  console.Write("Starting...\n");

  auto data = graph::extractListData("./Data.txt");
  if (const auto* error = std::get_if<graph::NumberError>(&data)) {
    Stop(std::string("Malformed number in the data file: ") +
         std::string(graph::Describe(*error)));
  }
  graph::NodeList NodeList = std::move(std::get<graph::DataFile>(data).nodes);
  const graph::Path MainGrandine =
      std::move(std::get<graph::DataFile>(data).path);

  ConsoleLog log(console);
  const auto now = std::chrono::steady_clock::now();
  loops::LoopList ListOfViableLoops =
      loops::getAllValidLoops(NodeList, MainGrandine, log);
  const Elapsed elapsed_time =
      ToElapsed(std::chrono::steady_clock::now() - now);

  std::string text = loops::generate_full_list_to_output(ListOfViableLoops);
  const std::string_view report[] = {text, "\n"};
  console.Write(report);

  if (auto error = picture::draw_image(
          std::move(NodeList), std::move(ListOfViableLoops), std::move(text))) {
    if (error->kind == picture::DrawError::Kind::kTooTall) {
      Stop(error->description);
    }
    Stop("Failed to draw graph: " + error->description);
  }
  console.Write("Graph saved to graph.png\n");

  console.Write("Test\n");
  console.Write("TTTJob done...\n");
  const std::string timing =
      "Algorithm took " + FormatDuration(elapsed_time) + ".\n";
  console.Write(timing);
  return 0;
}

}  // namespace runner
