#pragma once

#include <cstddef>

#include "picture/raster.h"
#include "picture/record.h"

namespace picture {

// Whether Render replays the runs of node elements that come back (kAuto,
// what a run does), or draws every shape the plain way (kOff), for the
// benchmarks and tests to hold the two against each other.
enum class Replay { kAuto, kOff };

// Draws every shape of `record`, in the painter's order, onto `held`, and
// returns how many runs of node elements were replayed from a stamp.
//
// A run is node elements one after another, up to a link or a run boundary
// (record.h): a loop draws its node elements after its links, and loops
// over the same nodes draw the same run. A run that comes back is recorded
// once into a stamp (stamp.h) and replayed from it, when its elements
// overlap enough that the stamp costs less to replay than the elements to
// draw (callgrind, picture stage with real fonts, AMD EPYC, replays off
// against on: ring-200 1.68 G instructions to 0.78 G, ring-500 9.89 G to
// 3.25 G). Runs that come back rarely, as on random graphs, cost only a
// hash of their elements.
std::size_t Render(const Record& record, Raster& held,
                   Replay replay = Replay::kAuto);

}  // namespace picture
