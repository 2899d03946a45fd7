#include "picture/report_rows.h"

#include <algorithm>

namespace picture {
namespace {

// A report line's glyph squares are one text size tall and start above the
// anchor by less than that size, so the line touches no row outside this
// reach around its anchor row.
constexpr int kReportReach = kReportSize;

// Hands rows to the file strictly top to bottom. Rows come from the held
// raster or are plain `below`; a small window holds the rows that report
// lines are still being drawn into.
class RowStream {
 public:
  RowStream(PictureFile& file, const Raster& held, Rgb below, int height)
      : file_(file),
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
  [[nodiscard]] std::optional<FileError> Advance(int first, int last) {
    if (auto error = WriteUntil(first)) return error;
    window_.Scroll(first);
    for (int y = std::max(window_end_, first); y < last; ++y) {
      const auto source = Source(y);
      std::copy(source.begin(), source.end(), window_.MutableRow(y).begin());
    }
    window_end_ = std::max(window_end_, last);
    return std::nullopt;
  }

  [[nodiscard]] std::optional<FileError> Finish() {
    return WriteUntil(height_);
  }

 private:
  [[nodiscard]] std::span<const std::uint8_t> Source(int y) const {
    if (y < held_.end_row()) return held_.Row(y);
    return below_.Row(0);
  }

  [[nodiscard]] std::optional<FileError> WriteUntil(int end) {
    for (; next_ < end; ++next_) {
      const bool in_window =
          next_ >= window_.first_row() && next_ < window_end_;
      if (auto error =
              file_.WriteRow(in_window ? window_.Row(next_) : Source(next_))) {
        return error;
      }
    }
    return std::nullopt;
  }

  PictureFile& file_;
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

std::optional<FileError> WriteRows(const Raster& held, Rgb below,
                                   std::span<const std::string_view> report,
                                   std::uint32_t height, Lettering& lettering,
                                   PictureFile& file,
                                   std::optional<text::FontError>& font_error) {
  // The encoder refuses heights beyond 2^31 - 1, so rows fit an int
  // whenever rows are written.
  RowStream rows(file, held, below, static_cast<int>(height));
  for (std::uint32_t k = 0; k < report.size() && !font_error; ++k) {
    const std::int64_t anchor_row = ReportRow(k);
    const auto first = static_cast<int>(
        std::clamp<std::int64_t>(anchor_row - kReportReach, 0, height));
    const auto last = static_cast<int>(
        std::clamp<std::int64_t>(anchor_row + kReportReach, 0, height));
    if (auto error = rows.Advance(first, last)) return error;
    RasterSink sink(rows.window(), Pixel{start_x, static_cast<int>(anchor_row)},
                    kTextColour);
    font_error = lettering.Draw(report[k], text::FontStyle::kNormal,
                                kReportSize, kCanvasWidth - start_x, sink);
  }
  return rows.Finish();
}

}  // namespace picture
