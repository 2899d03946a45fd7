#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "text/face_match.h"
#include "text/layout.h"

namespace text {

struct FtLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;

struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;

// FreeType's own allocations failing, thrown as this module's do, to
// become a memory failure at its boundary: never a face skipped or a glyph
// missing.
inline void ThrowIfOutOfMemory(FT_Error error) {
  if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
}

// A glyph rendered at one size: square_size x square_size coverage bytes,
// row-major, or a failure to render.
struct RenderedGlyph {
  bool ok = false;
  bool blank = true;  // no byte above zero: nothing to blend
  std::vector<std::uint8_t> coverage;
};

// Why a face could not be opened. `description` is the inner part of a
// FontLoadError: "UnknownFormat", "NoSuchFontInCollection", "Parse" or
// "Io(<system error>)".
struct LoadError {
  enum class Kind { kUnknownFormat, kNoSuchFontInCollection, kParse, kIo };
  Kind kind = Kind::kParse;
  std::string description;
};

// The traits of face `index` of the file at `path`, for choosing among the
// faces of a family. Only the tables FreeType parses on opening are read,
// and the file is closed again. Only a regular file opens: a FIFO, socket
// or device fails with Io at once rather than blocking the run.
[[nodiscard]] std::variant<FaceTraits, LoadError> ReadFaceTraits(
    FT_Library library, const std::string& path, int index);

// A face file's bytes, read whole.
struct FaceBytes {
  std::unique_ptr<FT_Byte[]> data;
  std::size_t size = 0;
};

// A font face held whole in memory, with everything a run asks of it again
// and again (glyph lookups, advances, rendered squares) kept after the first
// time. Serves as the glyph source of LayOut.
class Face {
 public:
  // Reads the file at `path` whole and opens its face `index` from those
  // bytes. Whatever happens to the file afterwards (cut short, rewritten,
  // renamed over) cannot reach the face: every glyph, advance and kerning
  // pair comes from the bytes read here, so a text lays out the same
  // whenever it is laid out. Only a regular file opens, as for
  // ReadFaceTraits.
  // REQUIRES: `library` outlives the face.
  [[nodiscard]] static std::variant<std::unique_ptr<Face>, LoadError> Open(
      FT_Library library, const std::string& path, int index);

  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();

  [[nodiscard]] const FaceTraits& traits() const { return traits_; }

  // The glyph of `c`, else the glyph of U+FFFD, else 0.
  [[nodiscard]] std::uint32_t GlyphFor(char32_t c);
  [[nodiscard]] int KerningUnits(std::uint32_t left, std::uint32_t right);
  // The unhinted advance; 0 if the font gives none.
  [[nodiscard]] int AdvanceUnits(std::uint32_t glyph);
  [[nodiscard]] int UnitsPerEm() const;

  // The glyph square at `metrics`, rendered on the first request. The
  // reference stays valid as long as the face.
  [[nodiscard]] const RenderedGlyph& Render(std::uint32_t glyph,
                                            const SizeMetrics& metrics);

 private:
  Face() = default;

  RenderedGlyph RenderUncached(std::uint32_t glyph, const SizeMetrics& metrics);

  // FreeType reads the face from these bytes for as long as it lives, so
  // they are declared first and released last.
  FaceBytes bytes_;
  FtFacePtr face_;
  FaceTraits traits_;
  // The character size last given to FreeType; 0 before the first.
  long char_size_set_ = 0;

  bool kern_loaded_ = false;
  std::vector<std::uint8_t> kern_;

  // Report lines run to thousands of characters, so these lookups sit on
  // the picture's hot path: glyph-indexed tables rather than hashing.
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  static constexpr int kUnknownAdvance = INT32_MIN;
  std::array<std::uint32_t, 128> ascii_glyphs_;
  std::unordered_map<char32_t, std::uint32_t> other_glyphs_;
  std::vector<int> advances_;
  // What a rendered square depends on besides its glyph: the character size
  // FreeType renders at, the drop of the origin and the square's size. All
  // three follow from the text size today, but only these decide the pixels.
  struct RenderKey {
    long char_size = 0;
    long origin_drop = 0;
    int square_size = 0;
    friend bool operator==(const RenderKey&, const RenderKey&) = default;
  };
  // Squares by render key, then by glyph.
  std::vector<std::pair<RenderKey, std::vector<std::unique_ptr<RenderedGlyph>>>>
      rendered_;
  // What a glyph index past the face's glyphs renders to.
  RenderedGlyph no_glyph_;
  // Recently asked kerning pairs; a miss asks the table. Every 32-bit value
  // is a real pair (glyphs 65535 and 65535 give all ones), so an empty slot
  // is marked apart from the pair.
  struct KerningSlot {
    std::uint32_t pair = 0;
    std::int16_t units = 0;
    bool filled = false;
  };
  std::vector<KerningSlot> kerning_slots_;
};

}  // namespace text
