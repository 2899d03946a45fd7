#include "picture/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "picture/png_writer.h"
#include "picture/surface.h"

namespace picture {
namespace {

// A report line's glyph squares are one text size tall and start above the
// anchor by less than that size, so the line touches no row outside this
// reach around its anchor row.
constexpr int kReportReach = kReportSize;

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

PictureFile::PictureFile(std::string path, std::uint32_t height,
                         Lettering& lettering)
    : path_(std::move(path)),
      height_(height),
      lettering_(lettering),
      held_(kCanvasWidth,
            static_cast<int>(std::min<std::uint32_t>(height, kHeldRows))) {}

PictureFile::~PictureFile() {
  if (saved_) return;
  // Every failure of this last write is ignored, memory running out too.
  try {
    (void)WriteFile();
  } catch (const std::exception&) {
  }
}

void PictureFile::Fill(Rgb colour) {
  saved_ = false;
  held_.Fill(colour);
  below_ = colour;
  report_lines_.clear();
}

void PictureFile::AddReportLine(std::uint32_t index, std::string_view line) {
  saved_ = false;
  if (index >= report_lines_.size()) report_lines_.resize(index + 1);
  report_lines_[index] = line;
}

std::optional<std::string> PictureFile::Write() {
  auto error = WriteFile();
  saved_ = !error.has_value();
  return error;
}

std::optional<std::string> PictureFile::WriteFile() {
  File file(std::fopen(path_.c_str(), "wb"));
  if (!file) return SystemError(errno);
  std::optional<std::string> error;
  {
    PngWriter png(file.get());
    // The encoder refuses heights beyond 2^31 - 1, so rows fit an int
    // whenever rows are written.
    error = png.Start(kCanvasWidth, height_);
    RowStream rows(png, held_, below_, static_cast<int>(height_));
    for (std::uint32_t k = 0; k < report_lines_.size() && !error; ++k) {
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
        (void)lettering_.Draw(report_lines_[k], text::FontStyle::kNormal,
                              kReportSize, kCanvasWidth - start_x, sink);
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
