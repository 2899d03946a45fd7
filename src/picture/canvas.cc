#include "picture/canvas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "picture/png_writer.h"

namespace picture {
namespace {

// A report line's glyph squares are one text size tall and start above the
// anchor by less than that size, so the line touches no row outside this
// reach around its anchor row.
constexpr int kReportReach = kReportSize;

// Stamps of repeated node elements may hold this much memory in all.
constexpr std::size_t kStampBudget = std::size_t{32} << 20;
// A node element gets its stamp when it is drawn for this many times.
constexpr int kDrawsBeforeStamp = 4;
// Loops draw the same links again and again; a link drawn this often keeps
// its pixels as a mask, within this much memory in all.
constexpr int kDrawsBeforeMask = 2;
constexpr std::size_t kMaskBudget = std::size_t{32} << 20;

// A sequence of node elements drawn this often is composed into one stamp.
constexpr int kDrawsBeforeComposite = 4;
// Node elements held back at most, and memory for remembering sequences.
constexpr std::size_t kMaxPending = 4096;
constexpr std::size_t kSequenceBudget = std::size_t{4} << 20;

// Learns a text's failures without drawing it.
class DiscardSink final : public text::GlyphSink {
 public:
  void Blend(const text::GlyphSquare&) override {}
};

std::string SystemError(int error_number) {
  return std::strerror(error_number);
}

// Hands rows to the encoder strictly top to bottom. Rows come from the held
// raster or are plain `below`; a small window holds the rows that report
// lines are still being drawn into.
class RowStream {
 public:
  RowStream(PngWriter& png, const Raster& held, Rgb below, int height)
      : png_(png),
        held_(held),
        below_(kCanvasWidth, 1),
        window_(kCanvasWidth, 2 * kReportReach),
        height_(height) {
    below_.Fill(below);
  }

  Raster& window() { return window_; }

  // Writes every row above `first` and makes the window hold rows
  // first .. last - 1 with everything drawn into them so far.
  // REQUIRES: first not above any earlier `first`; last - first no more
  // than the window's rows.
  [[nodiscard]] std::optional<std::string> Advance(int first, int last) {
    if (auto error = WriteUntil(first)) return error;
    window_.Scroll(first);
    for (int y = std::max(window_end_, first); y < last; ++y) {
      const auto source = Source(y);
      std::copy(source.begin(), source.end(), window_.MutableRow(y).begin());
    }
    window_end_ = std::max(window_end_, last);
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::string> Finish() {
    return WriteUntil(height_);
  }

 private:
  [[nodiscard]] std::span<const std::uint8_t> Source(int y) const {
    if (y < held_.end_row()) return held_.Row(y);
    return below_.Row(0);
  }

  [[nodiscard]] std::optional<std::string> WriteUntil(int end) {
    for (; next_ < end; ++next_) {
      const bool in_window =
          next_ >= window_.first_row() && next_ < window_end_;
      if (auto error =
              png_.WriteRow(in_window ? window_.Row(next_) : Source(next_))) {
        return error;
      }
    }
    return std::nullopt;
  }

  PngWriter& png_;
  const Raster& held_;
  Raster below_;
  Raster window_;
  int height_;
  // The next row to write.
  int next_ = 0;
  // Window rows from its first row up to here hold real pixels.
  int window_end_ = 0;
};

}  // namespace

Canvas::Canvas(std::string path, std::uint32_t height, std::string_view report,
               Lettering& lettering)
    : path_(std::move(path)),
      height_(height),
      report_(report),
      lettering_(lettering),
      held_(kCanvasWidth,
            static_cast<int>(std::min<std::uint32_t>(height, kHeldRows))),
      disc_(DiscMask(kDiscRadius)) {}

Canvas::~Canvas() {
  if (!saved_) (void)WriteFile();
}

void Canvas::Flush() {
  if (pending_.empty() && pending_lines_.empty()) return;
  SequenceUse* use = nullptr;
  if (!pending_.empty()) {
    if (const auto found = sequences_.find(pending_);
        found != sequences_.end()) {
      use = &found->second;
    } else if (sequence_bytes_ < kSequenceBudget) {
      sequence_bytes_ += pending_.size() * sizeof(ElementUse*);
      use = &sequences_[pending_];
    }
  }
  if (use != nullptr && !use->stamp && ++use->draws >= kDrawsBeforeComposite &&
      stamp_bytes_ < kStampBudget) {
    std::vector<const Stamp*> stamps;
    stamps.reserve(pending_.size());
    for (const ElementUse* element : pending_) {
      stamps.push_back(element->stamp.get());
    }
    auto composite = std::make_unique<Stamp>(recorder_.Compose(stamps, held_));
    if (stamp_bytes_ + composite->bytes() <= kStampBudget) {
      stamp_bytes_ += composite->bytes();
      use->stamp = std::move(composite);
    }
  }
  const Stamp* composite = use != nullptr ? use->stamp.get() : nullptr;
  for (const PendingLine& line : pending_lines_) {
    if (composite != nullptr) {
      if (line.use->checked_against != composite) {
        line.use->checked_against = composite;
        line.use->covered = composite->Covers(*line.use->mask, held_);
      }
      if (line.use->covered) continue;
    }
    held_.Paint(*line.use->mask, 0, 0, line.colour);
  }
  pending_lines_.clear();
  if (composite != nullptr) {
    composite->Apply(held_);
  } else {
    for (const ElementUse* element : pending_) element->stamp->Apply(held_);
  }
  pending_.clear();
}

std::size_t Canvas::SequenceHash::operator()(
    const std::vector<ElementUse*>& sequence) const {
  std::size_t hash = sequence.size();
  for (const ElementUse* element : sequence) {
    hash = hash * 1000003u ^ std::hash<const ElementUse*>{}(element);
  }
  return hash;
}

std::optional<std::string> Canvas::Save() {
  auto error = WriteFile();
  saved_ = !error.has_value();
  return error;
}

void Canvas::Fill(Rgb colour) {
  saved_ = false;
  Flush();
  held_.Fill(colour);
  below_ = colour;
  report_lines_ = 0;
}

void Canvas::Line(Pixel a, Pixel b, int width, Rgb colour) {
  saved_ = false;
  const LineKey key{a, b, width};
  // A link seen for the first time has no record yet.
  LineUse* use = nullptr;
  if (seen_.Insert(Fingerprint(LineKeyHash{}(key)))) {
    const auto [found, added] = lines_.try_emplace(key);
    use = &found->second;
    if (added) use->draws = 1;
  }
  if (use != nullptr && use->mask) {
    // It waits for the node elements after it; those already waiting come
    // before it.
    if (!pending_.empty() || pending_lines_.size() >= kMaxPending) Flush();
    pending_lines_.push_back({use, colour});
    return;
  }
  Flush();
  if (use == nullptr || ++use->draws < kDrawsBeforeMask ||
      mask_bytes_ >= kMaskBudget) {
    DrawStroke(Stroke(a, b, width), colour, held_);
    return;
  }
  use->mask = std::make_unique<Mask>();
  LineMask(a, b, width, *use->mask);
  mask_bytes_ += use->mask->runs.capacity() * sizeof(Mask::Run) +
                 use->mask->edges.capacity() * sizeof(Mask::Edge);
  held_.Paint(*use->mask, 0, 0, colour);
}

// The ends and width in one number, distinct for the pixels of any canvas
// this size.
std::size_t Canvas::LineKeyHash::operator()(const LineKey& key) const {
  std::uint64_t packed = 0;
  for (const int part : {key.a.x, key.a.y, key.b.x, key.b.y}) {
    packed = packed << 14 | (static_cast<std::uint64_t>(part) & 0x3fffU);
  }
  return packed << 8 | (static_cast<std::uint64_t>(key.width) & 0xffU);
}

std::optional<text::FontError> Canvas::NodeElement(Pixel centre,
                                                   std::string_view label,
                                                   Rgb disc_colour) {
  saved_ = false;
  ElementKey key{centre, disc_colour, std::string(label)};
  // An element seen for the first time has no record yet.
  ElementUse* use = nullptr;
  if (seen_.Insert(Fingerprint(~ElementKeyHash{}(key)))) {
    const auto [found, added] = elements_.try_emplace(std::move(key));
    use = &found->second;
    if (added) use->draws = 1;
  }
  if (use != nullptr && use->stamp) {
    if (pending_.size() >= kMaxPending) Flush();
    pending_.push_back(use);
    return std::nullopt;
  }
  Flush();
  // Recording a stamp costs several plain draws, and most elements of a
  // large graph are drawn once or twice: only an element that keeps coming
  // back gets one.
  if (use == nullptr || ++use->draws < kDrawsBeforeStamp ||
      stamp_bytes_ >= kStampBudget) {
    RasterSink sink(held_, LabelAnchor(centre), kTextColour);
    held_.Paint(disc_, centre.x, centre.y, disc_colour);
    return DrawLabel(centre, label, sink);
  }
  recorder_.Start(held_);
  recorder_.Paint(disc_, centre.x, centre.y, disc_colour);
  recorder_.SetText(LabelAnchor(centre), kTextColour);
  auto error = DrawLabel(centre, label, recorder_);
  auto stamp = std::make_unique<Stamp>(recorder_.Finish());
  stamp->Apply(held_);
  if (!error && stamp_bytes_ + stamp->bytes() <= kStampBudget) {
    stamp_bytes_ += stamp->bytes();
    use->stamp = std::move(stamp);
  }
  return error;
}

std::optional<text::FontError> Canvas::DrawLabel(Pixel centre,
                                                 std::string_view label,
                                                 text::GlyphSink& sink) {
  return lettering_.Draw(label, text::FontStyle::kBold, kLabelSize,
                         kCanvasWidth - LabelAnchor(centre).x, sink);
}

std::size_t Canvas::ElementKeyHash::operator()(const ElementKey& key) const {
  const std::size_t place =
      static_cast<std::size_t>(key.centre.x) * 1000003u +
      static_cast<std::size_t>(key.centre.y) * 8191u +
      (static_cast<std::size_t>(key.colour.r) << 16 |
       static_cast<std::size_t>(key.colour.g) << 8 | key.colour.b);
  return place ^ std::hash<std::string>{}(key.label);
}

std::optional<text::FontError> Canvas::ReportLine(std::uint32_t index,
                                                  std::string_view line) {
  saved_ = false;
  Flush();
  DiscardSink sink;
  auto error =
      lettering_.Draw(line, text::FontStyle::kNormal, kReportSize, 0, sink);
  report_lines_ = std::max(report_lines_, index + 1);
  return error;
}

std::optional<std::string> Canvas::WriteFile() {
  Flush();
  File file(std::fopen(path_.c_str(), "wb"));
  if (!file) return SystemError(errno);
  std::optional<std::string> error;
  {
    PngWriter png(file.get());
    // The encoder refuses heights beyond 2^31 - 1, so rows fit an int
    // whenever rows are written.
    error = png.Start(kCanvasWidth, height_);
    RowStream rows(png, held_, below_, static_cast<int>(height_));
    std::string_view rest = report_;
    for (std::uint32_t k = 0; k < report_lines_ && !error; ++k) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::int64_t anchor_row = ReportRow(k);
      const auto first = static_cast<int>(
          std::clamp<std::int64_t>(anchor_row - kReportReach, 0, height_));
      const auto last = static_cast<int>(
          std::clamp<std::int64_t>(anchor_row + kReportReach, 0, height_));
      error = rows.Advance(first, last);
      RasterSink sink(rows.window(),
                      Pixel{start_x, static_cast<int>(anchor_row)},
                      kTextColour);
      // The line's failure, if any, was reported when it was drawn.
      if (!error) {
        (void)lettering_.Draw(line, text::FontStyle::kNormal, kReportSize,
                              kCanvasWidth - start_x, sink);
      }
    }
    if (!error) error = rows.Finish();
    if (!error) error = png.Finish();
  }
  if (error) return error;
  if (std::fclose(file.release()) != 0) return SystemError(errno);
  return std::nullopt;
}

}  // namespace picture
