#include "picture/canvas.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <utility>

namespace picture {
namespace {

// Shapes and glyph squares recorded at most before they are drawn: hiding
// works within each batch, and memory stays bounded however many loops
// there are.
constexpr std::size_t kMaxShapes = std::size_t{1} << 20;
constexpr std::size_t kMaxSquares = std::size_t{1} << 21;

class DiscardSink final : public text::GlyphSink {
 public:
  void Blend(const text::GlyphSquare&) override {}
};

}  // namespace

// Keeps the glyph squares of a label as the lettering hands them over.
class Canvas::SquareRecorder final : public text::GlyphSink {
 public:
  SquareRecorder(std::deque<Square>& squares, Element& element)
      : squares_(squares), element_(element) {}

  void Blend(const text::GlyphSquare& square) override {
    squares_.push_back(
        {square.coverage.data(), square.x, square.y, square.size, square.runs});
    x0_ = std::min(x0_, square.x);
    y0_ = std::min(y0_, square.y);
    x1_ = std::max(x1_, square.x + square.size);
    y1_ = std::max(y1_, square.y + square.size);
  }

  // Completes the element's squares and box.
  void Finish() {
    element_.squares_size =
        static_cast<std::uint32_t>(squares_.size()) - element_.squares_begin;
    if (x0_ < x1_) {
      element_.box_x0 = x0_;
      element_.box_y0 = y0_;
      element_.box_x1 = x1_;
      element_.box_y1 = y1_;
    }
  }

 private:
  std::deque<Square>& squares_;
  Element& element_;
  int x0_ = INT_MAX;
  int y0_ = INT_MAX;
  int x1_ = INT_MIN;
  int y1_ = INT_MIN;
};

Canvas::Canvas(std::string path, std::uint32_t height, Lettering& lettering)
    : file_(std::move(path), height, lettering),
      cover_(kCanvasWidth, file_.held_rows()),
      disc_(DiscMask(kDiscRadius)),
      discs_covered_(static_cast<std::size_t>(kCanvasWidth) *
                     static_cast<std::size_t>(file_.held_rows())),
      lettering_(lettering) {}

Canvas::~Canvas() {
  // Memory running out here cannot be reported; the file gets what was
  // drawn before.
  try {
    DrawRecorded();
  } catch (const std::exception&) {
  }
}

std::optional<std::string> Canvas::Save() {
  DrawRecorded();
  return file_.Write();
}

void Canvas::Fill(Rgb colour) {
  // The fill covers everything recorded so far.
  Forget();
  file_.Fill(colour);
}

void Canvas::Forget() {
  shapes_.clear();
  elements_.clear();
  labels_.clear();
  squares_.clear();
  clips_.clear();
  hidden_tiles_.clear();
}

void Canvas::Line(Pixel a, Pixel b, int width, Rgb colour) {
  if (shapes_.size() >= kMaxShapes) DrawRecorded();
  Shape shape{.a = a, .b = b, .colour = colour, .width = 0};
  if (width <= 0 || width > UINT8_MAX) {
    // Not a width the record holds: drawn at once, after what waits.
    DrawRecorded();
    cache_.Line(a, b, width, colour, file_.held());
    return;
  }
  shape.width = static_cast<std::uint8_t>(width);
  shapes_.push_back(shape);
}

std::optional<text::FontError> Canvas::NodeElement(Pixel centre,
                                                   std::string_view label,
                                                   Rgb disc_colour) {
  if (shapes_.size() >= kMaxShapes || squares_.size() >= kMaxSquares) {
    DrawRecorded();
  }
  Element& element = elements_.emplace_back();
  element.label_begin = static_cast<std::uint32_t>(labels_.size());
  element.label_size = static_cast<std::uint32_t>(label.size());
  element.squares_begin = static_cast<std::uint32_t>(squares_.size());
  labels_.append(label);
  SquareRecorder recorder(squares_, element);
  auto error = lettering_.Draw(label, text::FontStyle::kBold, kLabelSize,
                               kCanvasWidth - LabelAnchor(centre).x, recorder);
  recorder.Finish();
  Shape shape{.a = centre, .b = {}, .colour = disc_colour, .width = 0};
  shape.element = static_cast<std::uint32_t>(elements_.size() - 1);
  shapes_.push_back(shape);
  return error;
}

std::optional<text::FontError> Canvas::ReportLine(std::uint32_t index,
                                                  std::string_view line) {
  DiscardSink sink;
  auto error =
      lettering_.Draw(line, text::FontStyle::kNormal, kReportSize, 0, sink);
  file_.AddReportLine(index, line);
  return error;
}

// Only solid strokes and discs count: covering labels too would find more
// hidden, but costs more than drawing them.
void Canvas::Cover(const Shape& shape) {
  if (shape.width != 0) {
    // Loops draw the same links again and again; covering one twice adds
    // nothing.
    if (!links_covered_.insert(PackLink(shape.a, shape.b, shape.width)).second)
      return;
    StrokeSolidRuns(shape.a, shape.b, shape.width, runs_);
    for (const Mask::Run& run : runs_) cover_.CoverRun(run.y, run.x0, run.x1);
    return;
  }
  // Loops draw the same nodes' discs again and again; covering one twice
  // adds nothing.
  if (shape.a.x >= 0 && shape.a.x < kCanvasWidth && shape.a.y >= 0) {
    const std::size_t place =
        static_cast<std::size_t>(shape.a.y) * kCanvasWidth +
        static_cast<std::size_t>(shape.a.x);
    if (place < discs_covered_.size()) {
      if (discs_covered_[place]) return;
      discs_covered_[place] = true;
    }
  }
  cover_.CoverMask(disc_, shape.a.x, shape.a.y);
}

void Canvas::ClipElement(Shape& shape) {
  const Element& element = elements_[shape.element];
  const Pixel anchor = LabelAnchor(shape.a);
  const int reach = kDiscRadius + 1;
  int x0 = shape.a.x - reach;
  int y0 = shape.a.y - reach;
  int x1 = shape.a.x + reach + 1;
  int y1 = shape.a.y + reach + 1;
  if (element.box_x0 < element.box_x1) {
    x0 = std::min(x0, anchor.x + element.box_x0);
    y0 = std::min(y0, anchor.y + element.box_y0);
    x1 = std::max(x1, anchor.x + element.box_x1);
    y1 = std::max(y1, anchor.y + element.box_y1);
  }
  const TileClip::Box box = cover_.TilesOf(x0, y0, x1, y1);
  const std::size_t offset = hidden_tiles_.size();
  if (!cover_.AppendFull(box, hidden_tiles_)) {
    hidden_tiles_.resize(offset);
    return;
  }
  clips_.push_back({box, offset});
  shape.clip = static_cast<std::uint32_t>(clips_.size());
}

void Canvas::Draw(const Shape& shape, Raster& held) {
  if (shape.width != 0) {
    cache_.Line(shape.a, shape.b, shape.width, shape.colour, held);
    return;
  }
  const Element& element = elements_[shape.element];
  glyphs_.clear();
  const auto first = squares_.begin() + element.squares_begin;
  for (auto square = first; square != first + element.squares_size; ++square) {
    glyphs_.push_back(square->glyph());
  }
  const std::string_view label =
      std::string_view(labels_).substr(element.label_begin, element.label_size);
  if (shape.clip == 0) {
    cache_.NodeElement(shape.a, label, glyphs_, shape.colour, nullptr, held);
    return;
  }
  const Clip& clip = clips_[shape.clip - 1];
  const TileClip tiles(clip.box, hidden_tiles_.data() + clip.offset);
  cache_.NodeElement(shape.a, label, glyphs_, shape.colour, &tiles, held);
}

void Canvas::DrawRecorded() {
  if (shapes_.empty()) return;
  cover_.Clear();
  std::fill(discs_covered_.begin(), discs_covered_.end(), false);
  links_covered_.clear();
  hidden_.assign(shapes_.size(), false);
  for (std::size_t i = shapes_.size(); i-- > 0;) {
    Shape& shape = shapes_[i];
    if (shape.width != 0 && cover_.HidesStroke(shape.a, shape.b, shape.width)) {
      hidden_[i] = true;
      continue;
    }
    // A disc's outermost border fades over whatever is under it, and only
    // another disc at the same place reaches as far: an element is never
    // hidden whole, but most of it may be.
    if (shape.width == 0) ClipElement(shape);
    Cover(shape);
  }
  Raster& held = file_.held();
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    if (!hidden_[i]) {
      Draw(shapes_[i], held);
    } else if (shapes_[i].width != 0) {
      // A loop's links mark where its node elements end, hidden or not:
      // the cache composes the same loop's elements into one stamp.
      cache_.Flush(held);
    }
  }
  cache_.Flush(held);
  Forget();
}

}  // namespace picture
