#pragma once

#include "picture/draw_cache.h"
#include "picture/raster.h"
#include "picture/record.h"

namespace picture {

// Draws every shape of `record`, in the painter's order, onto `held`: the
// strokes, discs and glyph squares, through `cache`, which replays what
// comes back.
void Render(const Record& record, DrawCache& cache, Raster& held);

}  // namespace picture
