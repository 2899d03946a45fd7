#pragma once

#include <string>

namespace picture {

// Why draw_image did not finish. What a stop says about it is the caller's.
struct DrawError {
  enum class Kind {
    // A drawing step failed; `description` is the nested form, e.g.
    // BackendError(DrawingError(ImageError(IoError(<system error>)))).
    kDrawing,
    // The report has too many lines for the canvas height; nothing was
    // created. `description` gives the number of lines.
    kTooTall,
    // Memory ran out, in the picture's own allocations or in a font
    // library's; `description` is empty.
    kOutOfMemory,
  };
  Kind kind = Kind::kDrawing;
  std::string description;
};

}  // namespace picture
