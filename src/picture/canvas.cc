#include "picture/canvas.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "picture/element.h"
#include "picture/report_rows.h"

namespace picture {
namespace {

// A record entry is a link or, with this bit, a node element. A link holds
// its ends (10 bits a coordinate) in bits 0-39, its width in bits 40-47
// and its colour's index in bits 48-62; an element its centre in bits 0-19,
// its colour's index in bits 20-34 and its label in bits 35-62: with bit 62
// set, the label is the decimal number in bits 35-61, as the painter's
// labels of graphs below 134 million nodes are; else bits 35-61 index
// label_starts_, where it starts in labels_.
constexpr std::uint64_t kElement = std::uint64_t{1} << 63;
constexpr std::uint64_t kNumberLabel = std::uint64_t{1} << 62;
constexpr int kCoordinateLimit = 1 << 10;
constexpr std::size_t kMostColours = std::size_t{1} << 15;
constexpr std::uint64_t kLabelField = (std::uint64_t{1} << 27) - 1;
constexpr std::size_t kMostLabel = 255;
constexpr std::uint64_t kLinkGeometry = (std::uint64_t{1} << 48) - 1;

// Culling pays when the recorded shapes paint the held rows this many
// times over: below it too little is hidden to win back the covering.
// BM_Layers (bench/picture_bench), CPU time with culling forced on against
// off: random-1000-3-40 paints its rows 13 times over and takes 34 ms
// against 22; random-1000-3-400, 22 times, 57 ms against 45;
// complete-12-300, 131 times, 276 against 299; ring-200, 338 times, 96
// against 92; bignodes-200000, 2 550 times, 1.4 s against 4.4.
constexpr std::uint64_t kCullOverdraw = 32;
// Pixels of a node disc, near enough for that estimate.
constexpr std::uint64_t kDiscArea = 3 * kDiscRadius * kDiscRadius;

bool Packable(Pixel pixel) {
  return pixel.x >= 0 && pixel.x < kCoordinateLimit && pixel.y >= 0 &&
         pixel.y < kCoordinateLimit;
}

std::uint64_t PackPixel(Pixel pixel) {
  return static_cast<std::uint64_t>(pixel.x) |
         static_cast<std::uint64_t>(pixel.y) << 10;
}

Pixel UnpackPixel(std::uint64_t bits) {
  return {static_cast<int>(bits & 1023U), static_cast<int>(bits >> 10 & 1023U)};
}

// The label as the number an entry holds, if it is one's decimal form.
std::optional<std::uint64_t> NumberLabel(std::string_view label) {
  if (label.empty() || label.size() > 9 ||
      (label[0] == '0' && label.size() > 1)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : label) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (value > kLabelField) return std::nullopt;
  return value;
}

struct Link {
  Pixel a;
  Pixel b;
  int width = 0;
  std::size_t colour = 0;
};

std::uint64_t PackLink(const Link& link) {
  return PackPixel(link.a) | PackPixel(link.b) << 20 |
         static_cast<std::uint64_t>(link.width) << 40 |
         static_cast<std::uint64_t>(link.colour) << 48;
}

Link UnpackLink(std::uint64_t entry) {
  return {UnpackPixel(entry), UnpackPixel(entry >> 20),
          static_cast<int>(entry >> 40 & 255U),
          static_cast<std::size_t>(entry >> 48 & (kMostColours - 1))};
}

}  // namespace

Canvas::Canvas(std::string path, std::uint32_t height, Lettering& lettering,
               CanvasOptions options)
    : path_(std::move(path)),
      height_(height),
      lettering_(lettering),
      options_(options),
      cache_(options.cache),
      held_(kCanvasWidth,
            static_cast<int>(std::min<std::uint32_t>(
                height, static_cast<std::uint32_t>(kGraphRows)))) {}

std::optional<Canvas::SaveError> Canvas::Save() {
  auto label_error = DrawRecorded();
  auto error = WriteFile();
  if (label_error) return *label_error;
  return error;
}

void Canvas::WritePartial() {
  try {
    (void)Save();
  } catch (const std::exception&) {
    // Memory running out among them: the run stops on the first failure.
  }
}

std::optional<Canvas::SaveError> Canvas::WriteFile() {
  PictureFile file;
  if (auto error = file.Create(path_, kCanvasWidth, height_)) return *error;
  std::optional<text::FontError> font_error;
  if (auto error = WriteRows(held_, below_, report_lines_, height_, lettering_,
                             file, font_error)) {
    return *error;
  }
  if (auto error = file.Close()) return *error;
  if (font_error) return *font_error;
  return std::nullopt;
}

void Canvas::Fill(Rgb colour) {
  // The fill covers everything recorded so far.
  Forget();
  held_.Fill(colour);
  below_ = colour;
  report_lines_.clear();
}

std::uint64_t Canvas::ColourIndex(Rgb colour) {
  // The painter draws in three colours; look from the last one added.
  for (std::size_t i = colours_.size(); i-- > 0;) {
    if (colours_[i] == colour) return i;
  }
  if (colours_.size() == kMostColours) {
    throw std::length_error("more colours than a record holds");
  }
  colours_.push_back(colour);
  return colours_.size() - 1;
}

void Canvas::Line(Pixel a, Pixel b, int width, Rgb colour) {
  if (width <= 0 || width > 255 || !Packable(a) || !Packable(b)) {
    throw std::invalid_argument("a link the record cannot hold");
  }
  record_.push_back(PackLink({a, b, width, ColourIndex(colour)}));
  recorded_area_ += static_cast<std::uint64_t>(
      (std::abs(b.x - a.x) + std::abs(b.y - a.y) + 1) * width);
}

std::optional<text::FontError> Canvas::NodeElement(Pixel centre,
                                                   std::string_view label,
                                                   Rgb disc_colour) {
  if (!Packable(centre) || label.size() > kMostLabel) {
    throw std::invalid_argument("a node element the record cannot hold");
  }
  auto error = lettering_.Check(label, text::FontStyle::kBold, kLabelSize);
  std::uint64_t entry =
      kElement | PackPixel(centre) | ColourIndex(disc_colour) << 20;
  if (const auto number = NumberLabel(label)) {
    entry |= kNumberLabel | *number << 35;
  } else {
    if (label_starts_.size() > kLabelField) throw std::bad_alloc();
    entry |= static_cast<std::uint64_t>(label_starts_.size()) << 35;
    label_starts_.push_back(labels_.size());
    labels_.push_back(static_cast<char>(label.size()));
    labels_.append(label);
  }
  record_.push_back(entry);
  recorded_area_ += kDiscArea;
  return error;
}

std::string_view Canvas::LabelOf(std::uint64_t entry,
                                 std::array<char, 20>& digits) const {
  const std::uint64_t field = entry >> 35 & kLabelField;
  if ((entry & kNumberLabel) != 0) {
    const auto end = std::to_chars(digits.begin(), digits.end(), field).ptr;
    return {digits.data(), static_cast<std::size_t>(end - digits.data())};
  }
  const std::size_t start = label_starts_[field];
  const auto size = static_cast<unsigned char>(labels_[start]);
  return std::string_view(labels_).substr(start + 1, size);
}

std::optional<text::FontError> Canvas::ReportLine(std::uint32_t index,
                                                  std::string_view line) {
  auto error = lettering_.Check(line, text::FontStyle::kNormal, kReportSize);
  if (index >= report_lines_.size()) report_lines_.resize(index + 1);
  report_lines_[index] = line;
  return error;
}

bool Canvas::ShouldCull() const {
  switch (options_.cull) {
    case CanvasOptions::Cull::kOn:
      return true;
    case CanvasOptions::Cull::kOff:
      return false;
    case CanvasOptions::Cull::kAuto:
      break;
  }
  const auto area = static_cast<std::uint64_t>(held_.width()) *
                    static_cast<std::uint64_t>(held_.rows());
  return recorded_area_ >= kCullOverdraw * area;
}

void Canvas::Cover() {
  if (!cover_) cover_.emplace(kCanvasWidth, held_.rows());
  cover_->Clear();
  hidden_.assign(record_.size(), false);
  links_covered_.Clear();
  // Only the places marked last time are cleared: small batches come often.
  if (discs_covered_.empty()) {
    discs_covered_.assign(std::size_t{kCoordinateLimit} * kCoordinateLimit,
                          false);
  }
  for (const std::uint32_t place : disc_places_) discs_covered_[place] = false;
  disc_places_.clear();
  for (std::size_t shape = record_.size(); shape-- > 0;) {
    cover_->SetShape(shape);
    const std::uint64_t entry = record_[shape];
    if ((entry & kElement) != 0) {
      // A disc's outermost border fades over whatever is under it, and
      // only another disc at the same place reaches as far: an element is
      // never hidden whole, but most of it may be.
      CoverDisc(UnpackPixel(entry));
      continue;
    }
    const Link link = UnpackLink(entry);
    if (cover_->HidesStroke(link.a, link.b, link.width)) {
      hidden_[shape] = true;
      continue;
    }
    CoverLink(entry);
  }
}

// Only solid strokes and discs count: covering labels too would find more
// hidden, but costs more than drawing them.
void Canvas::CoverLink(std::uint64_t entry) {
  // Loops draw the same links again and again; covering one twice adds
  // nothing.
  if (links_covered_.Insert(Fingerprint(entry & kLinkGeometry))) return;
  const Link link = UnpackLink(entry);
  StrokeSolidRuns(link.a, link.b, link.width, runs_);
  for (const Mask::Run& run : runs_) cover_->CoverRun(run.y, run.x0, run.x1);
}

void Canvas::CoverDisc(Pixel centre) {
  const auto place = static_cast<std::size_t>(centre.y) * kCoordinateLimit +
                     static_cast<std::size_t>(centre.x);
  if (discs_covered_[place]) return;
  discs_covered_[place] = true;
  disc_places_.push_back(static_cast<std::uint32_t>(place));
  cover_->CoverMask(NodeDisc(), centre.x, centre.y);
}

std::optional<text::FontError> Canvas::LayOutLabel(Pixel centre,
                                                   std::string_view label) {
  glyphs_.clear();
  SquareList squares(glyphs_);
  return lettering_.Draw(label, text::FontStyle::kBold, kLabelSize,
                         kCanvasWidth - LabelAnchor(centre).x, squares);
}

std::optional<text::FontError> Canvas::DrawElement(std::uint64_t shape,
                                                   Pixel centre,
                                                   std::string_view label,
                                                   Rgb colour, bool culled) {
  auto error = LayOutLabel(centre, label);
  if (culled) {
    cover_->SetShape(shape);
    const Box box = ElementBox(centre, glyphs_);
    const TileClip::Box tiles = cover_->TilesOf(box.x0, box.y0, box.x1, box.y1);
    hidden_tiles_.clear();
    if (cover_->AppendFull(tiles, hidden_tiles_)) {
      const TileClip clip(tiles, hidden_tiles_.data());
      cache_.NodeElement(centre, label, glyphs_, colour, &clip, held_);
      return error;
    }
  }
  cache_.NodeElement(centre, label, glyphs_, colour, nullptr, held_);
  return error;
}

std::optional<text::FontError> Canvas::DrawRecorded() {
  if (record_.empty()) return std::nullopt;
  const bool culled = ShouldCull();
  if (culled) Cover();
  std::optional<text::FontError> first_error;
  std::array<char, 20> digits;
  for (std::size_t shape = 0; shape < record_.size(); ++shape) {
    const std::uint64_t entry = record_[shape];
    if ((entry & kElement) != 0) {
      const auto colour =
          static_cast<std::size_t>(entry >> 20) & (kMostColours - 1);
      auto error =
          DrawElement(shape, UnpackPixel(entry), LabelOf(entry, digits),
                      colours_[colour], culled);
      if (error && !first_error) first_error = std::move(error);
    } else if (culled && hidden_[shape]) {
      cache_.SkipLine(held_);
    } else {
      const Link link = UnpackLink(entry);
      cache_.Line(link.a, link.b, link.width, colours_[link.colour], held_);
    }
  }
  cache_.Flush(held_);
  Forget();
  return first_error;
}

void Canvas::Forget() {
  record_.clear();
  colours_.clear();
  labels_.clear();
  label_starts_.clear();
  recorded_area_ = 0;
}

}  // namespace picture
