// Writes random small canvases with the band writer and reads them back with
// libpng: every pixel must come back as written.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "picture/png_writer.h"

namespace {

struct MemoryFile {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  ~MemoryFile() {
    if (file != nullptr) std::fclose(file);
    std::free(data);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t width = 1 + data[0] % 64;
  // The high bit makes the image 32 times taller, so that wider images span
  // more than one of the writer's 256 KiB bands.
  const std::uint32_t height = (1 + data[1] % 64) * (data[1] >= 128 ? 32 : 1);
  const std::span<const std::uint8_t> source(data + 2, size - 2);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = source.empty() ? 0 : source[i % source.size()];
  }
  MemoryFile out;
  if (out.file == nullptr) return 0;
  {
    picture::PngWriter writer(out.file);
    if (writer.Start(width, height)) std::abort();
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::span<const std::uint8_t> row(pixels.data() + y * width * 3,
                                              width * 3);
      if (writer.WriteRow(row)) std::abort();
    }
    if (writer.Finish()) std::abort();
  }
  if (std::fflush(out.file) != 0) std::abort();

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, out.data, out.size))
    std::abort();
  if (image.width != width || image.height != height) std::abort();
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) {
    std::abort();
  }
  if (decoded != pixels) std::abort();
  return 0;
}
