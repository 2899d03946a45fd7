/*
 * Streams a picture to its file in row order, keeping only a sliding window of rows open to
 * blending. AddLine moves that window through Advance, which flushes the rows above it, then
 * blends into it. Finish flushes the rest and closes the file. A file error returns at once.
 */
#include "picture/row_writer.h"

#include <algorithm>

#include "picture/blitter.h"

namespace picture {
namespace {

// A report line's glyph squares are one text size tall and start above the
// anchor by less than that size, so the line touches no row outside this
// reach around its anchor row.
constexpr int kReportReach = kReportSize;

}  // namespace

RowWriter::RowWriter(const Raster& held, Rgb below, std::uint32_t height)
    : held_(held),
      below_(kCanvasWidth, 1),
      window_(kCanvasWidth, 2 * kReportReach),
      height_(height) {
  Blitter(below_).Fill(below);
}

std::optional<FileError> RowWriter::Create(const std::string& path) {
  return file_.Create(path, kCanvasWidth, height_);
}

std::optional<FileError> RowWriter::AddLine(std::uint32_t index,
                                            std::span<const Glyph> glyphs) {
  const std::int64_t anchor_row = ReportRow(index);
  // Clamped so a line near the top or bottom edge asks for no row outside the picture.
  const auto first = static_cast<int>(
      std::clamp<std::int64_t>(anchor_row - kReportReach, 0, height_));
  const auto last = static_cast<int>(
      std::clamp<std::int64_t>(anchor_row + kReportReach, 0, height_));
  if (auto error = Advance(first, last)) return error;
  Blitter blitter(window_);
  for (const Glyph& square : glyphs) {
    blitter.BlendGlyph(start_x + square.x,
                       static_cast<int>(anchor_row) + square.y, square,
                       kTextColour);
  }
  return std::nullopt;
}

std::optional<FileError> RowWriter::Finish() {
  if (auto error = WriteUntil(height_)) return error;
  return file_.Close();
}

std::optional<FileError> RowWriter::Advance(int first, int last) {
  // Must come before the scroll, while the window still holds the blended rows above `first`.
  if (auto error = WriteUntil(first)) return error;
  window_.Scroll(first);
  Blitter window(window_);
  // Rows before window_end_ may carry an earlier line's glyphs, and copying them afresh would
  // erase those. With a reach of 20, anchors 100 and 130 ask for rows 80-119 and 110-149, so the
  // second call copies only 120-149.
  for (int y = std::max(window_end_, first); y < last; ++y) {
    window.Copy(0, y, Source(y));
  }
  window_end_ = std::max(window_end_, last);
  return std::nullopt;
}

std::span<const std::uint8_t> RowWriter::Source(int y) const {
  if (y < held_.end_row()) return held_.Row(y);
  return below_.Row(0);
}

std::optional<FileError> RowWriter::WriteUntil(std::int64_t end) {
  for (; next_ < end; ++next_) {
    // Rows skipped between two lines' reaches never entered the window and come straight from
    // Source.
    const bool in_window = next_ >= window_.first_row() && next_ < window_end_;
    if (auto error =
            file_.WriteRow(in_window ? window_.Row(next_) : Source(next_))) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace picture
