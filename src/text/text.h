#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace text {

// The two font requests of the picture: labels are bold, report lines
// regular; both ask for the generic family "sans-serif".
enum class FontStyle { kNormal, kBold };

// A text that could not be drawn. `description` is the nested form that the
// picture wraps, e.g. NoSuchFont("sans-serif", "bold"),
// FontLoadError(Io(<system error>)) or GlyphError(NoSuchGlyph).
struct FontError {
  enum class Kind {
    kNoSuchFont,  // no face of the family opened
    kLoad,        // the chosen face could not be read or opened
    kGlyph,       // some glyph of the text could not be rendered
    // Memory ran out, in this module or in FreeType or Fontconfig;
    // `description` is "OutOfMemory". No face was skipped for it: a run
    // that goes on after it draws what it would have drawn.
    kOutOfMemory,
  };
  Kind kind = Kind::kGlyph;
  std::string description;
};

// One rendered glyph: a size x size square of coverage bytes (row-major,
// 0 = none, 255 = full) whose top-left corner is at text-local (x, y).
struct GlyphSquare {
  int x = 0;
  int y = 0;
  int size = 0;
  std::span<const std::uint8_t> coverage;
};

// Receives the glyph squares of a text in string order.
class GlyphSink {
 public:
  virtual ~GlyphSink() = default;
  virtual void Add(const GlyphSquare& square) = 0;
};

// Font selection and glyph rendering for one run. The Fontconfig
// configuration and the FreeType library are created at the first selection
// and released with this object; each style is selected once, each glyph of
// each face and size rendered once.
class FontSystem {
 public:
  // How a text is laid out: by tables of the characters met before at its
  // style and size, or through the face for every glyph. Both give the same
  // squares at the same places; the full path is there to check the tables.
  enum class Path { kTables, kFull };

  explicit FontSystem(Path path = Path::kTables);
  ~FontSystem();
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // Selects the face of `style` now (a no-op after the first call), so a
  // caller can build a text's font before laying it out. The outcome is
  // kept and reported by LayOut.
  void Prepare(FontStyle style);

  // Lays out `line` (UTF-8) at `size` pixels with text-local origin (0, 0)
  // and hands each glyph square to `sink`. A glyph never reaches outside its
  // square, so squares starting at or right of text-local x =
  // `visible_right` are withheld, as are squares without any coverage
  // (blanks); the whole line is still laid out, so glyph failures anywhere
  // in it are reported. Returns the font failure, if any, after the other
  // glyphs. Squares larger than 1024 serve no text of the picture and are
  // not rendered: at a size outside 1..1024 every glyph of a non-empty line
  // fails, giving GlyphError(NoSuchGlyph). Memory that runs out gives
  // kOutOfMemory, and a later call tries again what did not finish.
  [[nodiscard]] std::optional<FontError> LayOut(std::string_view line,
                                                FontStyle style, int size,
                                                int visible_right,
                                                GlyphSink& sink);

 private:
  // LayOut, with memory that runs out thrown as std::bad_alloc.
  std::optional<FontError> LayOutOrThrow(std::string_view line, FontStyle style,
                                         int size, int visible_right,
                                         GlyphSink& sink);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace text
