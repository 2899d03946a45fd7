#include "picture/recorder.h"

namespace picture {

void Recorder::Fill(Rgb colour) {
  Clear();
  fill_ = colour;
}

void Recorder::Clear() {
  record_.Clear();
  labels_.Clear();
}

void Recorder::Line(Pixel a, Pixel b, int width, Rgb colour) {
  record_.AddLink(a, b, width, colour);
}

std::optional<text::FontError> Recorder::NodeElement(Pixel centre,
                                                     std::string_view label,
                                                     Rgb disc_colour) {
  const int visible_right = kCanvasWidth - LabelAnchor(centre).x;
  if (const auto kept = labels_.Find(label, visible_right)) {
    record_.AddElement(centre, disc_colour, *kept);
    return std::nullopt;
  }
  glyphs_.clear();
  // The record makes the runs of the label squares it keeps.
  GlyphList sink(nullptr, glyphs_);
  auto error = lettering_.LayOut(label, text::FontStyle::kBold, kLabelSize,
                                 visible_right, sink);
  const Record::Label packed = record_.AddLabel(glyphs_);
  // Recorded even when its label failed, to be drawn as far as it goes. A
  // failed label is not kept: drawn again, it fails again.
  record_.AddElement(centre, disc_colour, packed);
  if (!error) labels_.Keep(label, visible_right, packed);
  return error;
}

}  // namespace picture
