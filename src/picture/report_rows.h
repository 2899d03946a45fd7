#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "picture/lettering.h"
#include "picture/picture_file.h"
#include "picture/raster.h"
#include "picture/style.h"

namespace picture {

// The rows of a picture from the top down, into `file`: rows of `held`
// where it has them, `below` elsewhere, with report line k drawn at its row
// (ReportRow) as it goes. Each line is laid out once, into a window of a
// few dozen rows that moves down the picture, so however long the report,
// it never exists whole. A line whose text fails is drawn as far as it goes
// and its failure put in `font_error`; the lines after it are left out, as
// the painter stops at a failing text, and the rows are still all written.
// REQUIRES: `file` was created for a picture kCanvasWidth wide and `height`
// rows tall; `held` is kCanvasWidth wide and starts at row 0.
[[nodiscard]] std::optional<FileError> WriteRows(
    const Raster& held, Rgb below, std::span<const std::string_view> report,
    std::uint32_t height, Lettering& lettering, PictureFile& file,
    std::optional<text::FontError>& font_error);

}  // namespace picture
