// Times PNG encoding of a tall picture like the ones the tool draws: the
// PngWriter (igzip level 1) against libpng with zlib level 1 and no row
// filter, the encoder the writer replaced, in the same run.
//
// Usage: png_bench [benchmark flags]
// Each encoder reports the raw bytes it takes per second and the size of the
// file it makes (counter "png_bytes"); the file goes to a counting sink, so
// no disk is timed.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/types.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "picture/png_writer.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 20'000;
// The graph's part of the picture; report lines fill the rest.
constexpr std::uint32_t kGraphRows = 900;
constexpr std::uint32_t kLinePitch = 40;
constexpr int kGlyphWidth = 10;
constexpr int kGlyphHeight = 16;
constexpr int kGlyphAdvance = 9;
constexpr std::uint32_t kGlyphs = 64;
constexpr std::uint32_t kPhases = 4;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kBackground{38, 38, 36};
constexpr Rgb kText{250, 249, 245};
constexpr Rgb kLink{120, 170, 220};
constexpr Rgb kDisc{72, 72, 68};

// The whole picture, rows top first, 3 bytes a pixel.
class Picture {
 public:
  Picture() : rgb_(std::size_t{3} * kWidth * kHeight) {
    for (std::size_t i = 0; i < rgb_.size(); i += 3) Put(i, kBackground, 255);
    DrawGraph();
    DrawReport();
  }

  [[nodiscard]] std::span<const std::uint8_t> Row(std::uint32_t y) const {
    return std::span<const std::uint8_t>(rgb_).subspan(
        std::size_t{3} * kWidth * y, std::size_t{3} * kWidth);
  }
  [[nodiscard]] std::size_t bytes() const { return rgb_.size(); }

 private:
  void Blend(int x, int y, Rgb colour, int coverage) {
    if (x < 0 || y < 0 || x >= static_cast<int>(kWidth) ||
        y >= static_cast<int>(kHeight) || coverage <= 0) {
      return;
    }
    Put(3 * (static_cast<std::size_t>(y) * kWidth +
             static_cast<std::size_t>(x)),
        colour, std::min(coverage, 255));
  }

  void Put(std::size_t at, Rgb colour, int coverage) {
    auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
      return static_cast<std::uint8_t>(
          (under * (255 - coverage) + over * coverage + 127) / 255);
    };
    rgb_[at] = mix(rgb_[at], colour.r);
    rgb_[at + 1] = mix(rgb_[at + 1], colour.g);
    rgb_[at + 2] = mix(rgb_[at + 2], colour.b);
  }

  // Discs on a circle joined by anti-aliased links, as a complete graph.
  void DrawGraph() {
    constexpr int kNodes = 12;
    int xs[kNodes];
    int ys[kNodes];
    for (int i = 0; i < kNodes; ++i) {
      // A regular 12-gon, its corners listed to a tenth of a pixel.
      static constexpr int kCos[kNodes] = {10,  9,  5,  0, -5, -9,
                                           -10, -9, -5, 0, 5,  9};
      static constexpr int kSin[kNodes] = {0, 5,  9,  10,  9,  5,
                                           0, -5, -9, -10, -9, -5};
      xs[i] = 400 + 35 * kCos[i];
      ys[i] = 450 + 35 * kSin[i];
    }
    for (int a = 0; a < kNodes; ++a) {
      for (int b = a + 1; b < kNodes; ++b) Link(xs[a], ys[a], xs[b], ys[b]);
    }
    for (int i = 0; i < kNodes; ++i) Disc(xs[i], ys[i], 22);
  }

  void Link(int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int s = 0; s <= steps; ++s) {
      // 8 bits of sub-pixel position give the anti-aliased edge.
      const int fx = (x0 * 256 + (x1 - x0) * 256 * s / std::max(steps, 1));
      const int fy = (y0 * 256 + (y1 - y0) * 256 * s / std::max(steps, 1));
      const int px = fx >> 8;
      const int py = fy >> 8;
      const int wx = fx & 255;
      const int wy = fy & 255;
      Blend(px, py, kLink, (255 - wx) * (255 - wy) / 255);
      Blend(px + 1, py, kLink, wx * (255 - wy) / 255);
      Blend(px, py + 1, kLink, (255 - wx) * wy / 255);
      Blend(px + 1, py + 1, kLink, wx * wy / 255);
    }
  }

  void Disc(int cx, int cy, int radius) {
    for (int y = -radius - 1; y <= radius + 1; ++y) {
      for (int x = -radius - 1; x <= radius + 1; ++x) {
        const int inside = radius * radius - (x * x + y * y);
        Blend(cx + x, cy + y, kDisc,
              std::clamp(128 + inside * 255 / (2 * radius + 1), 0, 255));
      }
    }
  }

  // Report lines of 30 to 85 glyphs drawn from a fixed set, so that lines
  // share glyphs as text does. Each glyph comes in a few bitmaps, as glyphs
  // rendered at different sub-pixel positions do, with empty, full and
  // partial coverage.
  void DrawReport() {
    std::uint32_t state = 2024;
    auto next = [&state] {
      state = state * 1664525U + 1013904223U;
      return state >> 8;
    };
    constexpr std::size_t kGlyphBytes = kGlyphWidth * kGlyphHeight;
    std::vector<std::uint8_t> glyphs(kGlyphs * kPhases * kGlyphBytes);
    for (auto& coverage : glyphs) {
      const std::uint32_t roll = next() % 100;
      coverage = roll < 55   ? 0
                 : roll < 75 ? 255
                             : static_cast<std::uint8_t>(next() % 255);
    }
    for (std::uint32_t top = kGraphRows; top + kGlyphHeight < kHeight;
         top += kLinePitch) {
      const std::uint32_t length = 30 + next() % 56;
      for (std::uint32_t i = 0; i < length; ++i) {
        const std::size_t glyph = next() % (kGlyphs * kPhases);
        Glyph(20 + static_cast<int>(i) * kGlyphAdvance, static_cast<int>(top),
              std::span(glyphs).subspan(glyph * kGlyphBytes, kGlyphBytes));
      }
    }
  }

  void Glyph(int left, int top, std::span<const std::uint8_t> coverage) {
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        Blend(left + x, top + y, kText,
              coverage[static_cast<std::size_t>(y * kGlyphWidth + x)]);
      }
    }
  }

  std::vector<std::uint8_t> rgb_;
};

const Picture& ThePicture() {
  static const Picture picture;
  return picture;
}

// A stdio file that only counts what is written to it.
class CountingSink {
 public:
  CountingSink()
      : file_(fopencookie(this, "wb", {nullptr, &Write, nullptr, nullptr})) {}

  [[nodiscard]] std::FILE* file() const { return file_.get(); }
  // Flushes and gives the bytes written so far.
  [[nodiscard]] std::size_t Bytes() {
    std::fflush(file_.get());
    return bytes_;
  }

 private:
  static ssize_t Write(void* cookie, const char*, std::size_t size) {
    static_cast<CountingSink*>(cookie)->bytes_ += size;
    return static_cast<ssize_t>(size);
  }

  std::size_t bytes_ = 0;
  picture::File file_;
};

void Report(benchmark::State& state, std::size_t png_bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(ThePicture().bytes()));
  state.counters["png_bytes"] = static_cast<double>(png_bytes);
}

void BM_PngWriterIgzip(benchmark::State& state) {
  const Picture& picture = ThePicture();
  std::size_t png_bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    picture::PngWriter png(sink.file());
    bool ok = !png.Start(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight && ok; ++y) {
      ok = !png.WriteRow(picture.Row(y));
    }
    ok = ok && !png.Finish();
    if (!ok) {
      state.SkipWithError("the PNG writer failed");
      return;
    }
    png_bytes = sink.Bytes();
  }
  Report(state, png_bytes);
}
BENCHMARK(BM_PngWriterIgzip)->Unit(benchmark::kMillisecond);

// The yardstick: libpng as the writer used it before, zlib level 1 on
// unfiltered rows. libpng reports errors by a long jump; nothing here fails.
void EncodeWithLibpng(std::FILE* file, const Picture& picture) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::abort();
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_buffer_size(png, 1 << 17);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    png_write_row(png, picture.Row(y).data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

void BM_LibpngZlib1(benchmark::State& state) {
  const Picture& picture = ThePicture();
  std::size_t png_bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    EncodeWithLibpng(sink.file(), picture);
    png_bytes = sink.Bytes();
  }
  Report(state, png_bytes);
}
BENCHMARK(BM_LibpngZlib1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
