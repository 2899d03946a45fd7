#pragma once

#include <cstddef>

#include "picture/covered_spans.h"
#include "picture/raster.h"
#include "picture/record.h"

namespace picture {

// kAuto, a run's, replays runs of node elements that come back; kOff draws
// every shape the plain way, for benchmarks and tests to compare the two.
enum class Replay { kAuto, kOff };

// Draws every shape of `record` in the painter's order onto `held`; returns
// how many runs of node elements were replayed from a stamp. A run is node
// elements up to a link or a run boundary (record.h): a loop draws its
// elements after its links, so loops over the same nodes draw the same run.
// A run that comes back is recorded once into a stamp (stamp.h) and replayed,
// when its elements overlap enough that replaying costs less than drawing
// (callgrind, picture stage, real fonts, AMD EPYC, replays off -> on:
// ring-200 1.66 G -> 0.79 G instructions, ring-500 9.80 G -> 3.29 G).
// A rarely repeated run (random graphs) costs only a hash of its elements.
// The spans and rows `covered` marks (the culler's, for this record) are
// left out.
std::size_t Render(const Record& record, Raster& held,
                   Replay replay = Replay::kAuto,
                   const CoveredSpans& covered = CoveredSpans());

}  // namespace picture
