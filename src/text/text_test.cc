#include "text/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/face.h"
#include "text/font_config.h"

namespace text {
namespace {

namespace fs = std::filesystem;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
constexpr char kSans[] = "DejaVuSans.ttf";
constexpr char kBold[] = "DejaVuSans-Bold.ttf";
constexpr char kOblique[] = "DejaVuSans-Oblique.ttf";
constexpr char kBoldOblique[] = "DejaVuSans-BoldOblique.ttf";
constexpr char kExtraLight[] = "DejaVuSans-ExtraLight.ttf";
constexpr char kCondensed[] = "DejaVuSansCondensed.ttf";
constexpr char kCondensedBold[] = "DejaVuSansCondensed-Bold.ttf";

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  // The istreambuf iterators keep whitespace bytes, which istream_iterator would skip. A file that
  // cannot be opened gives an empty vector, so a caller that slices the result needs the file to
  // exist.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Truncating an existing file leaves its folder's modification time alone, so a Fontconfig cache
  // of that folder still counts as current. The test that cuts a font short after a scan depends
  // on this.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A font configuration of its own for one test: a fonts.conf that names only
// a fresh font folder and cache folder, so the machine's fonts stay out of
// sight. FONTCONFIG_FILE points at it while the object lives.
class FontFolder {
 public:
  explicit FontFolder(const std::vector<std::string>& files) {
    std::string pattern = (fs::temp_directory_path() / "text_test.XXXXXX");
    root_ = mkdtemp(pattern.data());
    fs::create_directory(fonts());
    fs::create_directory(root_ / "cache");
    std::ofstream conf(root_ / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << fonts().string()
         << "</dir>\n  <cachedir>" << (root_ / "cache").string()
         << "</cachedir>\n</fontconfig>\n";
    conf.close();
    for (const std::string& file : files) {
      if (!fs::exists(kDejaVu / file)) {
        // ASSERT macros cannot be used in a constructor, so the failure is recorded and the loop
        // goes on with the other files. Without the check, copy_file would throw on an absent
        // font.
        ADD_FAILURE() << kDejaVu / file
                      << " is missing: install fonts-dejavu-core and "
                         "fonts-dejavu-extra";
        continue;
      }
      fs::copy_file(kDejaVu / file, fonts() / file);
    }
    // Copied into a string before setenv, which may invalidate the pointer that getenv gave. A
    // saved_ without a value means that the variable was not set, and the destructor then removes
    // it instead of setting it to an empty string.
    if (const char* old = getenv("FONTCONFIG_FILE")) saved_ = old;
    setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
  }
  ~FontFolder() {
    if (saved_) {
      setenv("FONTCONFIG_FILE", saved_->c_str(), 1);
    } else {
      unsetenv("FONTCONFIG_FILE");
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;

  fs::path fonts() const { return root_ / "fonts"; }
  fs::path font(const std::string& file) const { return fonts() / file; }

 private:
  fs::path root_;
  std::optional<std::string> saved_;
};

struct Square {
  int x, y, size;
  std::vector<std::uint8_t> coverage;
  bool operator==(const Square&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Square& s) {
  return out << "square at (" << s.x << ", " << s.y << ") size " << s.size;
}

class RecordingSink : public GlyphSink {
 public:
  void Add(const GlyphSquare& square) override {
    squares.push_back({square.x,
                       square.y,
                       square.size,
                       {square.coverage.begin(), square.coverage.end()}});
    addresses.push_back(square.coverage.data());
  }
  std::vector<Square> squares;
  std::vector<const std::uint8_t*> addresses;
};

struct Drawn {
  std::vector<Square> squares;
  std::optional<std::string> error;
  // Where each square's coverage lives: one place per glyph and size.
  std::vector<const std::uint8_t*> addresses;
};

Drawn DrawLine(FontSystem& fonts, std::string_view line, FontStyle style,
               int size, int visible_right = INT_MAX) {
  RecordingSink sink;
  const auto error = fonts.LayOut(line, style, size, visible_right, sink);
  return {sink.squares,
          error ? std::optional<std::string>(error->description) : std::nullopt,
          sink.addresses};
}

// The glyph squares of a text computed straight with FreeType from one font
// file, with the character sizes, origin drops and square tops for 30 and
// 40 pixels written out rather than derived.
class Reference {
 public:
  // A file that does not open leaves face_ null. ok() tells, and has to be asked before Draw,
  // which reads through face_ directly. FT_Done_Face on a null face only returns an error.
  explicit Reference(const fs::path& file) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, file.c_str(), 0, &face_);
  }
  ~Reference() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  bool ok() const { return face_ != nullptr; }

  // Characters must all have glyphs. Blank squares are left out, as nothing
  // would be blended from them.
  std::vector<Square> Draw(std::u32string_view line, int size) {
    // Every size but 40 takes the row for 30, so Draw serves these two sizes only. At 40 the
    // character size is 2064 and the drop 2065, one truncated and the other rounded from about
    // 2064.5.
    const Row row = size == 40 ? Row{2064, 2065, -7} : Row{1548, 1548, -5};
    const float em = static_cast<float>(size) / 1.24f;
    const float upem = static_cast<float>(face_->units_per_EM);
    std::vector<Square> squares;
    float pen = 0;
    // Zero means no previous glyph, which is why each character needs a glyph: index 0 in the
    // middle of a line would switch off kerning for the next pair.
    FT_UInt previous = 0;
    for (char32_t c : line) {
      const FT_UInt glyph = FT_Get_Char_Index(face_, c);
      // The same order of float operations as in ScaleUnits, multiply then divide. The pen is
      // truncated to a whole pixel, so a different rounding close to an integer could move a
      // square by one.
      if (previous != 0)
        pen += static_cast<float>(KerningUnits(previous, glyph)) * em / upem;
      // Render copies the bitmap out of the glyph slot, since AdvanceUnits below loads the glyph
      // again into the same slot and replaces what it held.
      Square square = Render(glyph, size, row);
      square.x = static_cast<int>(std::trunc(pen));
      if (std::any_of(square.coverage.begin(), square.coverage.end(),
                      [](std::uint8_t v) { return v != 0; })) {
        squares.push_back(std::move(square));
      }
      pen += static_cast<float>(AdvanceUnits(glyph)) * em / upem;
      previous = glyph;
    }
    return squares;
  }

  FT_Pos KerningUnits(FT_UInt left, FT_UInt right) {
    FT_Vector kerning{};
    FT_Get_Kerning(face_, left, right, FT_KERNING_UNSCALED, &kerning);
    return kerning.x;
  }

  FT_UInt Glyph(char32_t c) { return FT_Get_Char_Index(face_, c); }

 private:
  struct Row {
    FT_F26Dot6 char_size;
    FT_Pos baseline_drop;
    int top;
  };

  FT_Pos AdvanceUnits(FT_UInt glyph) {
    FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE);
    return face_->glyph->metrics.horiAdvance;
  }

  Square Render(FT_UInt glyph, int size, const Row& row) {
    FT_Set_Char_Size(face_, row.char_size, row.char_size, 72, 72);
    // Moving the outline down by the drop puts FreeType's origin, where y points up, at the top of
    // the square. Bitmap row r then lies -bitmap_top + r pixels below that top: with bitmap_top at
    // -8, row 0 goes to y = 8.
    FT_Vector delta{0, -row.baseline_drop};
    FT_Set_Transform(face_, nullptr, &delta);
    FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    const FT_GlyphSlot slot = face_->glyph;
    Square square{
        0, row.top, size,
        std::vector<std::uint8_t>(static_cast<std::size_t>(size * size))};
    for (int r = 0; r < static_cast<int>(slot->bitmap.rows); ++r) {
      for (int c = 0; c < static_cast<int>(slot->bitmap.width); ++c) {
        const int x = slot->bitmap_left + c;
        const int y = -slot->bitmap_top + r;
        // A glyph may begin left of its origin, which gives a negative bitmap_left. Pixels outside
        // the square are dropped rather than written into a neighbouring row or past the end of
        // coverage.
        if (x < 0 || y < 0 || x >= size || y >= size) continue;
        square.coverage[static_cast<std::size_t>(y * size + x)] =
            slot->bitmap.buffer[r * slot->bitmap.pitch + c];
      }
    }
    return square;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Which of `files` draws `line` the way the font system did: names the face
// it chose.
std::string FaceThatDrew(const Drawn& drawn, const FontFolder& folder,
                         const std::vector<std::string>& files,
                         std::u32string_view line, int size) {
  // Files that draw the line alike cannot be told apart and the first one wins, so a test needs
  // text whose shape differs between its files. A file that does not open is passed over.
  for (const std::string& file : files) {
    Reference reference(folder.fonts() / file);
    if (reference.ok() && reference.Draw(line, size) == drawn.squares) {
      return file;
    }
  }
  return "no face";
}

TEST(FontSystemTest, ChoosesFacesByWidthSlantAndWeight) {
  struct Case {
    std::vector<std::string> files;
    std::string normal;
    std::string bold;
  };
  // In the fifth case a condensed bold face is there for the bold request, yet the extra light
  // face is expected for both styles: width counts before weight. The third case has no upright
  // face, so weight alone decides between the two obliques.
  const std::vector<Case> cases = {
      {{kExtraLight, kBold}, kExtraLight, kBold},
      {{kBold, kBoldOblique, kCondensed, kCondensedBold, kExtraLight, kOblique,
        kSans},
       kSans,
       kBold},
      {{kOblique, kBoldOblique}, kOblique, kBoldOblique},
      {{kCondensed, kCondensedBold}, kCondensed, kCondensedBold},
      {{kCondensed, kCondensedBold, kExtraLight}, kExtraLight, kExtraLight},
      {{kBold}, kBold, kBold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    FontFolder folder(c.files);
    FontSystem fonts;
    // One FontSystem serves both styles, so they choose from one listing. Where the same file is
    // expected twice, as in the last case, the face opened for the label is shared with the report
    // and renders at both sizes.
    const Drawn label = DrawLine(fonts, "5", FontStyle::kBold, 40);
    const Drawn report = DrawLine(fonts, "Hag", FontStyle::kNormal, 30);
    ASSERT_EQ(label.error, std::nullopt);
    ASSERT_EQ(report.error, std::nullopt);
    EXPECT_EQ(FaceThatDrew(report, folder, c.files, U"Hag", 30), c.normal);
    EXPECT_EQ(FaceThatDrew(label, folder, c.files, U"5", 40), c.bold);
  }
}

TEST(FontSystemTest, EmptyFolderGivesNoSuchFontBeforeAnyGlyph) {
  FontFolder folder({});
  FontSystem fonts;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Drawn label = DrawLine(fonts, "1", FontStyle::kBold, 40);
    EXPECT_EQ(label.error, R"(NoSuchFont("sans-serif", "bold"))");
    EXPECT_TRUE(label.squares.empty());
    const Drawn report =
        DrawLine(fonts, "List of loops:", FontStyle::kNormal, 30);
    EXPECT_EQ(report.error, R"(NoSuchFont("sans-serif", "normal"))");
    EXPECT_TRUE(report.squares.empty());
  }
}

TEST(FontSystemTest, RendersLikeFreeTypeWithKerning) {
  const std::vector<std::string> files = {kSans, kBold};
  FontFolder folder(files);
  FontSystem fonts;
  struct Case {
    std::string file;
    FontStyle style;
    int size;
    std::string line;
    std::u32string chars;
  };
  // line and chars spell the same text, once in UTF-8 for the font system and once decoded for
  // Reference, and a new case must keep them in step. The bullet takes three bytes in line and one
  // element in chars.
  const std::vector<Case> cases = {
      {kSans, FontStyle::kNormal, 30, "List of loops:", U"List of loops:"},
      {kSans, FontStyle::kNormal, 30, "AV Ty \xE2\x80\xA2 Loop (1, 2, 3, 1)",
       U"AV Ty \u2022 Loop (1, 2, 3, 1)"},
      {kBold, FontStyle::kBold, 40, "AVA 17", U"AVA 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reference reference(folder.fonts() / c.file);
    ASSERT_TRUE(reference.ok());
    // The lines must really be kerned for this to check kerning.
    ASSERT_LT(
        reference.KerningUnits(reference.Glyph(U'A'), reference.Glyph(U'V')),
        0);
    const Drawn drawn = DrawLine(fonts, c.line, c.style, c.size);
    EXPECT_EQ(drawn.error, std::nullopt);
    EXPECT_EQ(drawn.squares, reference.Draw(c.chars, c.size));
  }
}

TEST(FontSystemTest, MissingCharacterDrawsReplacementGlyph) {
  FontFolder folder({kSans});
  FontSystem fonts;
  const Drawn replaced = DrawLine(fonts,
                                  "A\xFF"
                                  "A",
                                  FontStyle::kNormal, 30);
  const Drawn direct = DrawLine(fonts,
                                "A\xEF\xBF\xBD"
                                "A",
                                FontStyle::kNormal, 30);
  // U+4E00 is not in the face.
  const Drawn missing = DrawLine(fonts,
                                 "A\xE4\xB8\x80"
                                 "A",
                                 FontStyle::kNormal, 30);
  // Three squares mean that the middle character was drawn and not skipped. Without this check the
  // comparisons below would also hold if all three texts had lost it.
  EXPECT_EQ(direct.squares.size(), 3u);
  EXPECT_EQ(replaced.squares, direct.squares);
  EXPECT_EQ(missing.squares, direct.squares);
}

TEST(FontSystemTest, WithholdsOnlySquaresAtOrRightOfVisibleRight) {
  FontFolder folder({kSans});
  FontSystem fonts;
  const std::string line =
      " \xE2\x80\xA2 Loop (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
      "16, 17, 18, 19, 20, 1) is a cycle";
  const Drawn whole = DrawLine(fonts, line, FontStyle::kNormal, 30);
  for (int right : {0, 1, 200, 780}) {
    SCOPED_TRACE(right);
    // A square holds the truncated pen while the font system compares the pen itself. With a
    // whole-number limit both agree: a pen of 199.6 gives x = 199 and stays at limit 200, a pen of
    // 200.0 does not.
    std::vector<Square> expected;
    std::copy_if(whole.squares.begin(), whole.squares.end(),
                 std::back_inserter(expected),
                 [&](const Square& s) { return s.x < right; });
    ASSERT_LT(expected.size(), whole.squares.size());
    EXPECT_EQ(DrawLine(fonts, line, FontStyle::kNormal, 30, right).squares,
              expected);
  }
}

// Reads n bytes, at most 4, most significant first, as font files store their numbers: 0x01 0x02
// gives 258. The indexing is not range-checked, so the caller has to keep within the file.
std::uint32_t Be(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The font with the outline of `glyph` rewritten to claim 65535 points in a
// few bytes, which FreeType refuses to load.
std::vector<std::uint8_t> WithBrokenGlyph(std::vector<std::uint8_t> font,
                                          FT_UInt glyph) {
  // A TrueType file starts with 12 bytes, of which the number at 4 counts the tables. A 16-byte
  // record follows for each table: tag, checksum, offset and length. The map keeps the offsets,
  // read at record + 8.
  std::map<std::string, std::size_t> tables;
  const std::uint32_t count = Be(font, 4, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    tables[std::string(
        font.begin() + static_cast<std::ptrdiff_t>(record),
        font.begin() + static_cast<std::ptrdiff_t>(record + 4))] =
        Be(font, record + 8, 4);
  }
  // The number at head + 50 tells how loca stores glyph offsets: 1 means four bytes each,
  // otherwise two bytes holding half the offset, so a stored 600 means byte 1200 of glyf.
  const bool long_offsets = Be(font, tables.at("head") + 50, 2) == 1;
  const std::size_t loca = tables.at("loca");
  const std::size_t offset = long_offsets ? Be(font, loca + 4 * glyph, 4)
                                          : 2 * Be(font, loca + 2 * glyph, 2);
  const std::size_t at = tables.at("glyf") + offset;
  // The first ten bytes of an outline are the contour count and four bounds, so the end point of
  // the first contour is found at + 10. The glyph must have an outline: one without any takes no
  // bytes in glyf, and these writes would land in the next glyph.
  font[at] = 0;  // one contour
  font[at + 1] = 1;
  font[at + 10] = 0xFF;  // ending at point 65534
  font[at + 11] = 0xFE;
  return font;
}

// DejaVu Sans with its glyph for H broken, into `folder`.
void WriteSansWithBrokenH(const FontFolder& folder, Reference& intact) {
  ASSERT_TRUE(intact.ok());
  WriteFile(folder.font(kSans),
            WithBrokenGlyph(ReadFile(kDejaVu / kSans), intact.Glyph(U'H')));
}

TEST(FontSystemTest, GlyphFailureIsReportedAfterTheOtherGlyphs) {
  FontFolder folder({});
  Reference intact(kDejaVu / kSans);
  WriteSansWithBrokenH(folder, intact);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Square> expected = intact.Draw(U"AHA", 30);
  ASSERT_EQ(expected.size(), 3u);
  expected.erase(expected.begin() + 1);

  FontSystem fonts;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const Drawn drawn = DrawLine(fonts, "AHA", FontStyle::kNormal, 30);
    EXPECT_EQ(drawn.squares, expected);
    EXPECT_EQ(drawn.error, "GlyphError(NoSuchGlyph)");
  }
  // Past the visible part the failure still counts.
  const Drawn cut = DrawLine(fonts, "AAH", FontStyle::kNormal, 30, 1);
  EXPECT_EQ(cut.squares, std::vector<Square>{expected.front()});
  EXPECT_EQ(cut.error, "GlyphError(NoSuchGlyph)");
}

// Fontconfig lists a font from its cache, which does not notice a file that
// changed since; opening it then fails, and the next best face serves.
TEST(FontSystemTest, CandidateThatFailsToOpenIsSkipped) {
  FontFolder folder({kExtraLight, kBold});
  {
    FontSystem scan;  // leaves the cache behind
    scan.Prepare(FontStyle::kBold);
  }
  const std::vector<std::uint8_t> bold = ReadFile(folder.font(kBold));
  WriteFile(folder.font(kBold), {bold.begin(), bold.begin() + 100});
  {
    // Proves that Fontconfig still lists the cut file. If the file were already left out here, the
    // draw below would get the other face without testing that the font system skips a listed one.
    const FcConfigPtr config = LoadFontConfig();
    ASSERT_TRUE(config);
    std::vector<std::string> listed;
    for (const FaceFile& face : ListFaces(*config, "DejaVu Sans")) {
      listed.push_back(fs::path(face.path).filename());
    }
    ASSERT_NE(std::find(listed.begin(), listed.end(), kBold), listed.end());
  }
  FontSystem fonts;
  const Drawn label = DrawLine(fonts, "5", FontStyle::kBold, 40);
  EXPECT_EQ(label.error, std::nullopt);
  EXPECT_EQ(FaceThatDrew(label, folder, {kExtraLight}, U"5", 40), kExtraLight);
}

TEST(FaceTest, OpenFailuresNameTheirCause) {
  FontFolder folder({kSans});
  const std::vector<std::uint8_t> sans = ReadFile(kDejaVu / kSans);
  WriteFile(folder.font("empty.ttf"), {});
  WriteFile(folder.font("text.ttf"), std::vector<std::uint8_t>(4096, 'x'));
  // The first 100 bytes keep the 12-byte header and five and a half table records, so the format
  // is recognized but the table directory breaks off.
  WriteFile(folder.font("short.ttf"), {sans.begin(), sans.begin() + 100});
  struct Case {
    fs::path path;
    int index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {folder.font("absent.ttf"), 0, "Io(No such file or directory)"},
      {folder.fonts(), 0, "Io(Is a directory)"},
      {folder.font("empty.ttf"), 0, "UnknownFormat"},
      {folder.font("text.ttf"), 0, "UnknownFormat"},
      {folder.font("short.ttf"), 0, "Parse"},
      {folder.font(kSans), 1, "NoSuchFontInCollection"},
  };
  FT_Library raw = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&raw), 0);
  // Declared before the faces so that it is destroyed after them: a face must not outlive the
  // library that opened it.
  const FtLibraryPtr library(raw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " face " + std::to_string(c.index));
    auto opened = Face::Open(library.get(), c.path, c.index);
    ASSERT_TRUE(std::holds_alternative<LoadError>(opened));
    EXPECT_EQ(std::get<LoadError>(opened).description, c.expected);
  }
  auto good = Face::Open(library.get(), folder.font(kSans), 0);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(good));
  EXPECT_EQ(std::get<std::unique_ptr<Face>>(good)->UnitsPerEm(), 2048);
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out, value & 0xFFFF);
}

// A copy of the TrueType file `font` whose table `tag` holds `table`; the
// other tables keep their bytes (checksums are not recomputed, as FreeType
// does not check them).
std::vector<std::uint8_t> WithTable(const std::vector<std::uint8_t>& font,
                                    const std::string& tag,
                                    const std::vector<std::uint8_t>& table) {
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{font[at]} << 24 | std::uint32_t{font[at + 1]} << 16 |
           std::uint32_t{font[at + 2]} << 8 | font[at + 3];
  };
  const std::uint32_t count = std::uint32_t{font[4]} << 8 | font[5];
  // The 12-byte header is copied as it is, so the number of tables stays the same. The tag has to
  // name a table the font already has, or the copy comes out without the new one.
  std::vector<std::uint8_t> out(font.begin(), font.begin() + 12);
  std::vector<std::uint8_t> data;
  const std::uint32_t start = 12 + 16 * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + 16 * std::size_t{i};
    const bool replaced =
        std::string(font.begin() + static_cast<long>(at),
                    font.begin() + static_cast<long>(at) + 4) == tag;
    const auto first = font.begin() + static_cast<long>(u32(at + 8));
    const std::vector<std::uint8_t> bytes =
        replaced ? table
                 : std::vector<std::uint8_t>(
                       first, first + static_cast<long>(u32(at + 12)));
    out.insert(out.end(), font.begin() + static_cast<long>(at),
               font.begin() + static_cast<long>(at) + 8);
    PutU32(out, start + static_cast<std::uint32_t>(data.size()));
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    // Pads to a multiple of four so that the next table starts aligned: a table of 30 bytes takes
    // (30 + 3) / 4 * 4 = 32. The length in its record stays 30.
    data.resize((data.size() + 3) / 4 * 4, 0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Every 32-bit value is a real glyph pair, glyphs 65535 and 65535 giving all
// ones, so the kerning cache cannot mark its empty slots with one: that pair
// must be looked up like any other.
TEST(FaceTest, KernsEveryGlyphPairTheTableHolds) {
  FontFolder folder({kSans});
  // Version 0 with one horizontal format 0 subtable of two sorted pairs.
  std::vector<std::uint8_t> kern;
  // The 26 is the subtable's length: 6 bytes of header, 8 for the pair count and search fields,
  // and 2 pairs of 6. The last number of a pair is a signed 16-bit value, so 0xFFF6 is 65526 -
  // 65536 = -10.
  for (const std::uint32_t value : {0, 1,            // version, tables
                                    0, 26, 0x0001,   // subtable header
                                    2, 12, 1, 0,     // pairs, search
                                    36, 57, 0xFFF6,  // -10
                                    0xFFFF, 0xFFFF, 0xFFCE}) {  // -50
    PutU16(kern, value);
  }
  const auto sans = ReadFile(folder.font(kSans));
  ASSERT_FALSE(sans.empty());
  WriteFile(folder.font("kerned.ttf"), WithTable(sans, "kern", kern));
  FT_Library raw = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&raw), 0);
  const FtLibraryPtr library(raw);
  auto opened = Face::Open(library.get(), folder.font("kerned.ttf"), 0);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(opened));
  Face& face = *std::get<std::unique_ptr<Face>>(opened);
  // Asked first, before any other pair has been looked up, so an empty slot taken for a match
  // would show here. It is asked again at the end, after the other lookups.
  EXPECT_EQ(face.KerningUnits(0xFFFF, 0xFFFF), -50);
  EXPECT_EQ(face.KerningUnits(36, 57), -10);
  EXPECT_EQ(face.KerningUnits(57, 36), 0);
  EXPECT_EQ(face.KerningUnits(0xFFFF, 0xFFFF), -50);
}

// Both caches of a face, the squares and FreeType's character size, follow
// what the pixels depend on: two metrics with one square size but different
// character sizes give different squares.
TEST(FaceTest, SquaresFollowTheCharacterSizeNotTheSquareSizeAlone) {
  FontFolder folder({kSans});
  FT_Library raw = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&raw), 0);
  const FtLibraryPtr library(raw);
  const SizeMetrics small = MetricsForSize(30);
  SizeMetrics large = MetricsForSize(40);
  // large keeps the character size 2064 of size 40 but takes the 30-pixel square. A cache that
  // looked at the square size alone would then hand out the small glyph for it.
  large.square_size = small.square_size;
  auto shared = Face::Open(library.get(), folder.font(kSans), 0);
  auto fresh = Face::Open(library.get(), folder.font(kSans), 0);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(shared));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(fresh));
  Face& both = *std::get<std::unique_ptr<Face>>(shared);
  Face& large_only = *std::get<std::unique_ptr<Face>>(fresh);
  const std::uint32_t glyph = both.GlyphFor(U'W');
  // first is read again after the second render, so a face has to keep the references it has
  // returned valid while it renders more.
  const RenderedGlyph& first = both.Render(glyph, small);
  const RenderedGlyph& second = both.Render(glyph, large);
  const RenderedGlyph& expected = large_only.Render(glyph, large);
  ASSERT_TRUE(first.ok && second.ok && expected.ok);
  EXPECT_NE(first.coverage, expected.coverage);
  EXPECT_EQ(second.coverage, expected.coverage);
}

// A chosen face holds its file's bytes, so nothing done to the file after
// the choice reaches a text: cut short in place, rewritten, or renamed over,
// every later text draws exactly as from the intact file, with no failure.
TEST(FontSystemTest, FaceFileChangedAfterSelection) {
  const std::string_view before = "List of loops:";
  // Has digits and letters that the other text lacks, so some of its glyphs are rendered for the
  // first time after the file has changed.
  const std::string_view after = "0123456789 \xE2\x80\xA2 () AVWToy";
  const auto rewrite = [](const fs::path& p) {
    WriteFile(p, std::vector<std::uint8_t>(4096, 'x'));
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases = {
      {"cut to nothing", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"cut to its first page",
       [](const fs::path& p) { fs::resize_file(p, 4096); }},
      {"rewritten in place", rewrite},
      {"replaced by renaming",
       [&](const fs::path& p) {
         const fs::path next = p.string() + ".new";
         rewrite(next);
         fs::rename(next, p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFolder folder({kSans});
    Drawn expected_before, expected_after;
    {
      // A separate FontSystem draws what is expected, so the one under test has not yet rendered
      // the second text when the file changes.
      FontSystem reference;
      expected_before = DrawLine(reference, before, FontStyle::kNormal, 30);
      expected_after = DrawLine(reference, after, FontStyle::kNormal, 30);
    }
    ASSERT_EQ(expected_before.error, std::nullopt);
    ASSERT_EQ(expected_after.error, std::nullopt);
    ASSERT_FALSE(expected_after.squares.empty());
    FontSystem fonts;
    // This draw selects the face and reads its file. It has to come before the change, or the
    // changed file would be what gets selected.
    EXPECT_EQ(DrawLine(fonts, before, FontStyle::kNormal, 30).squares,
              expected_before.squares);
    c.change(folder.font(kSans));
    const Drawn again = DrawLine(fonts, before, FontStyle::kNormal, 30);
    EXPECT_EQ(again.error, std::nullopt);
    EXPECT_EQ(again.squares, expected_before.squares);
    const Drawn drawn = DrawLine(fonts, after, FontStyle::kNormal, 30);
    EXPECT_EQ(drawn.error, std::nullopt);
    EXPECT_EQ(drawn.squares, expected_after.squares);
  }
}

// The file under an open face cut short at each stage of its use: before
// the face opens the cut decides what opens, and from then on nothing the
// face gives (advances, kerning, glyph lookups and squares) changes.
TEST(FaceTest, FileCutShortAtEveryStage) {
  enum class Stage { kOpen, kAdvance, kKerning, kGlyph };
  struct Case {
    std::string name;
    Stage stage;
    std::uintmax_t size;
    std::optional<std::string> open_error;  // for kOpen only
  };
  const std::vector<Case> cases = {
      {"open, to nothing", Stage::kOpen, 0, "UnknownFormat"},
      {"open, to 100 bytes", Stage::kOpen, 100, "Parse"},
      {"advance, to nothing", Stage::kAdvance, 0, std::nullopt},
      {"advance, to a page", Stage::kAdvance, 4096, std::nullopt},
      {"kerning, to nothing", Stage::kKerning, 0, std::nullopt},
      {"kerning, to a page", Stage::kKerning, 4096, std::nullopt},
      {"glyph, to nothing", Stage::kGlyph, 0, std::nullopt},
      {"glyph, to a page", Stage::kGlyph, 4096, std::nullopt},
  };
  FT_Library raw = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&raw), 0);
  const FtLibraryPtr library(raw);
  const SizeMetrics metrics = MetricsForSize(30);
  // What each stage gives from the intact file.
  struct Seen {
    int advance = 0;
    int kerning = 0;
    std::vector<std::uint8_t> coverage;
    bool operator==(const Seen&) const = default;
  };
  const auto use = [&](Face& face, const Case* c, const fs::path& path) {
    // Cuts the file just before the step that the stage names, so the steps ahead of it run on the
    // whole file and the rest with the file short. A null c means no cut, as for the intact face.
    const auto cut_at = [&](Stage stage) {
      if (c != nullptr && c->stage == stage) fs::resize_file(path, c->size);
    };
    Seen seen;
    const std::uint32_t a = face.GlyphFor(U'A');
    const std::uint32_t v = face.GlyphFor(U'V');
    cut_at(Stage::kAdvance);
    seen.advance = face.AdvanceUnits(a);
    cut_at(Stage::kKerning);
    seen.kerning = face.KerningUnits(a, v);
    cut_at(Stage::kGlyph);
    const RenderedGlyph& square = face.Render(face.GlyphFor(U'W'), metrics);
    // A failed render leaves coverage empty, which cannot match the expected value, asserted below
    // not to be empty.
    if (square.ok) seen.coverage = square.coverage;
    return seen;
  };
  FontFolder folder({kSans});
  auto intact = Face::Open(library.get(), folder.font(kSans), 0);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(intact));
  const Seen expected =
      use(*std::get<std::unique_ptr<Face>>(intact), nullptr, {});
  ASSERT_GT(expected.advance, 0);
  ASSERT_FALSE(expected.coverage.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.font("cut.ttf");
    // Each case begins with a whole copy under the same name. overwrite_existing is needed because
    // the case before left its cut file there.
    fs::copy_file(folder.font(kSans), path,
                  fs::copy_options::overwrite_existing);
    if (c.stage == Stage::kOpen) fs::resize_file(path, c.size);
    auto opened = Face::Open(library.get(), path, 0);
    if (c.open_error) {
      ASSERT_TRUE(std::holds_alternative<LoadError>(opened));
      EXPECT_EQ(std::get<LoadError>(opened).description, *c.open_error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Face>>(opened));
    EXPECT_EQ(use(*std::get<std::unique_ptr<Face>>(opened), &c, path),
              expected);
  }
}

// A font path that is a FIFO, where a plain open would wait for a writer
// for good: the face is turned away at once, and the listing skips it for
// the nearest face that opens, or finds no face when none does.
TEST(FontSystemTest, FifoFontIsSkippedWithoutBlocking) {
  struct Case {
    std::string name;
    std::vector<std::string> fifos;
    std::optional<std::string> report_face;  // none: NoSuchFont
  };
  const std::vector<Case> cases = {
      {"the regular face", {kSans}, kBold},
      {"both faces", {kSans, kBold}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFolder folder({kSans, kBold});
    {
      FontSystem scan;  // leaves the listing in the folder's cache
      scan.Prepare(FontStyle::kNormal);
    }
    // The cache holds while the folder's time does not move.
    const auto folder_time = fs::last_write_time(folder.fonts());
    for (const std::string& file : c.fifos) {
      // mkfifo refuses a name that exists, so the font is removed first. Both steps change the
      // folder's time, which is put back below; otherwise Fontconfig would scan again and the old
      // listing would no longer be what is tested.
      fs::remove(folder.font(file));
      ASSERT_EQ(mkfifo(folder.font(file).c_str(), 0600), 0);
    }
    fs::last_write_time(folder.fonts(), folder_time);
    FT_Library raw = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&raw), 0);
    const FtLibraryPtr library(raw);
    auto fifo = Face::Open(library.get(), folder.font(c.fifos[0]), 0);
    ASSERT_TRUE(std::holds_alternative<LoadError>(fifo));
    EXPECT_EQ(std::get<LoadError>(fifo).description, "Io(Not a regular file)");
    FontSystem fonts;
    const Drawn drawn = DrawLine(fonts, "List", FontStyle::kNormal, 30);
    // With a FIFO in place of the regular face the report falls back to the bold one. With both
    // replaced no candidate is left, and the family counts as not found.
    if (c.report_face) {
      EXPECT_EQ(drawn.error, std::nullopt);
      EXPECT_EQ(FaceThatDrew(drawn, folder, {*c.report_face}, U"List", 30),
                *c.report_face);
    } else {
      EXPECT_EQ(drawn.error, R"(NoSuchFont("sans-serif", "normal"))");
    }
  }
}

// The label face is chosen from the listing made for the report face and
// serves the labels as its file is when they first need it: a file that
// broke in between fails that text alone, and one rewritten with another
// font draws with that font, not with what was listed.
TEST(FontSystemTest, ChosenFaceServesAsItsFileIsWhenFirstNeeded) {
  struct Case {
    std::string name;
    std::optional<std::vector<std::uint8_t>> replacement;  // none: removed
    std::optional<std::string> expected;                   // none: draws
  };
  const std::vector<Case> cases = {
      {"removed", std::nullopt, "FontLoadError(Io(No such file or directory))"},
      {"not a font", std::vector<std::uint8_t>(4096, 'x'),
       "FontLoadError(UnknownFormat)"},
      {"another font", ReadFile(kDejaVu / kCondensedBold), std::nullopt},
  };
  Reference condensed_bold(kDejaVu / kCondensedBold);
  ASSERT_TRUE(condensed_bold.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFolder folder({kExtraLight, kBold});
    FontSystem fonts;
    // This draw lists the folder and reads the traits of both files, but loads only the extra
    // light face. The change below therefore falls between the listing of the bold face and its
    // loading.
    EXPECT_EQ(DrawLine(fonts, "List", FontStyle::kNormal, 30).error,
              std::nullopt);
    if (c.replacement) {
      WriteFile(folder.font(kBold), *c.replacement);
    } else {
      fs::remove(folder.font(kBold));
    }
    // The bold style picks by the traits kept from the listing, so the bold file is still chosen.
    // If it fails to load now, the error is returned and no other candidate is tried.
    const Drawn label = DrawLine(fonts, "5", FontStyle::kBold, 40);
    EXPECT_EQ(label.error, c.expected);
    if (c.expected) {
      EXPECT_TRUE(label.squares.empty());
    } else {
      EXPECT_EQ(label.squares, condensed_bold.Draw(U"5", 40));
    }
    EXPECT_EQ(DrawLine(fonts, "List", FontStyle::kNormal, 30).error,
              std::nullopt);
  }
}

// Fontconfig passes over a font file cut in half when it scans the folder,
// so such a file leaves the run without a font rather than failing later.
TEST(FontSystemTest, FontFileCutInHalfCountsAsNoFont) {
  FontFolder folder({});
  const std::vector<std::uint8_t> sans = ReadFile(kDejaVu / kSans);
  // Written before the first scan of the folder, so no cached listing names the file. In the test
  // with the cut bold face, by contrast, the listing was made while the file was whole.
  WriteFile(folder.font(kSans),
            {sans.begin(),
             sans.begin() + static_cast<std::ptrdiff_t>(sans.size() / 2)});
  FontSystem fonts;
  const Drawn drawn = DrawLine(fonts, "List of loops:", FontStyle::kNormal, 30);
  EXPECT_EQ(drawn.error, R"(NoSuchFont("sans-serif", "normal"))");
  EXPECT_TRUE(drawn.squares.empty());
}

// DejaVu Sans mapping only `chars`, each to its own glyph, and without
// U+FFFD, so that any other character is skipped.
std::vector<std::uint8_t> CmapOf(Reference& reference, std::u32string chars) {
  std::sort(chars.begin(), chars.end());
  std::vector<std::uint8_t> cmap;
  for (const std::uint32_t value : {0, 1, 3, 10}) PutU16(cmap, value);
  PutU32(cmap, 12);  // the subtable's offset
  PutU16(cmap, 12);  // format 12: groups of characters
  PutU16(cmap, 0);
  PutU32(cmap, static_cast<std::uint32_t>(16 + 12 * chars.size()));
  PutU32(cmap, 0);
  PutU32(cmap, static_cast<std::uint32_t>(chars.size()));
  for (const char32_t c : chars) {
    PutU32(cmap, c);
    PutU32(cmap, c);
    PutU32(cmap, reference.Glyph(c));
  }
  return cmap;
}

// A 'kern' table of one format 0 subtable holding `pairs` of characters of
// `reference`, each kerned by `units`.
std::vector<std::uint8_t> KernOf(
    Reference& reference,
    const std::vector<std::pair<std::u32string, int>>& pairs) {
  std::vector<std::pair<std::uint32_t, int>> by_glyphs;
  for (const auto& [chars, units] : pairs) {
    by_glyphs.emplace_back(
        reference.Glyph(chars[0]) << 16 | reference.Glyph(chars[1]), units);
  }
  std::sort(by_glyphs.begin(), by_glyphs.end());
  const auto n = static_cast<std::uint32_t>(by_glyphs.size());
  std::uint32_t power = 1;
  std::uint32_t selector = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++selector;
  }
  std::vector<std::uint8_t> kern;
  for (const std::uint32_t value :
       {0u, 1u, 0u, 14 + 6 * n, 1u, n, 6 * power, selector, 6 * (n - power)}) {
    PutU16(kern, value);
  }
  for (const auto& [glyphs, units] : by_glyphs) {
    PutU32(kern, glyphs);
    PutU16(kern, static_cast<std::uint32_t>(units) & 0xFFFF);
  }
  return kern;
}

// Lays `texts` out through the tables and through the face alone, each at
// both styles, at the picture's sizes, sizes that fail every glyph, and
// more sizes than get tables, and cut at several right edges. Every text
// goes through twice, so the tables meet its characters the first time and
// look them up the second.
void ExpectTablesLayOutAsTheFace(const std::vector<std::string>& texts) {
  FontSystem full(FontSystem::Path::kFull);
  FontSystem tables;
  std::map<std::string, std::vector<const std::uint8_t*>> first_addresses;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : texts) {
      for (const FontStyle style : {FontStyle::kBold, FontStyle::kNormal}) {
        for (const int size : {40, 30, 0, 1025, 12, 64}) {
          for (const int right : {INT_MAX, 0, 1, 45, 120, -5}) {
            SCOPED_TRACE(testing::Message()
                         << "pass " << pass << " \"" << text << "\" style "
                         << static_cast<int>(style) << " size " << size
                         << " right " << right);
            const Drawn expected = DrawLine(full, text, style, size, right);
            const Drawn drawn = DrawLine(tables, text, style, size, right);
            EXPECT_EQ(drawn.squares, expected.squares);
            EXPECT_EQ(drawn.error, expected.error);
            // The picture knows a square by where its coverage lives.
            const std::string key =
                text + "/" + std::to_string(static_cast<int>(style)) + "/" +
                std::to_string(size) + "/" + std::to_string(right);
            if (pass == 0) {
              first_addresses[key] = drawn.addresses;
            } else {
              EXPECT_EQ(drawn.addresses, first_addresses[key]);
            }
          }
        }
      }
    }
  }
}

// The font's kerning pairs mix characters in and out of the tables' range;
// U+4E00 and U+FFFD have no glyph, so they are skipped and their neighbours
// kerned as a pair. Invalid UTF-8 reads as U+FFFD.
TEST(LayoutTablesTest, SkippedCharactersAndKerningAsTheFace) {
  FontFolder folder({});
  Reference reference(kDejaVu / kSans);
  ASSERT_TRUE(reference.ok());
  const std::u32string chars = U" 17AVWo\u00C1\u2022";
  const std::vector<std::pair<std::u32string, int>> pairs = {
      {U"AV", -300},      {U"VA", -250},     {U"17", 400},
      {U"A\u00C1", -700}, {U"\u00C1V", 350}, {U"\u2022A", -900},
      {U"7\u2022", 600},  {U"oW", -1200},    {U"Wo", 500}};
  WriteFile(folder.font("limited.ttf"),
            WithTable(WithTable(ReadFile(kDejaVu / kSans), "cmap",
                                CmapOf(reference, chars)),
                      "kern", KernOf(reference, pairs)));
  {
    // The fixture holds what the texts need: a character skipped between
    // a kerned pair leaves them kerned, and a character without a glyph
    // has no replacement.
    FontSystem fonts(FontSystem::Path::kFull);
    const Drawn paired = DrawLine(fonts, "AV", FontStyle::kNormal, 30);
    ASSERT_EQ(paired.squares.size(), 2u);
    EXPECT_EQ(DrawLine(fonts, "A\xE4\xB8\x80V", FontStyle::kNormal, 30).squares,
              paired.squares);
    EXPECT_EQ(
        DrawLine(fonts, "A\xEF\xBF\xBDV\xFF", FontStyle::kNormal, 30).squares,
        paired.squares);
    EXPECT_NE(DrawLine(fonts, "A V", FontStyle::kNormal, 30).squares.back().x,
              paired.squares.back().x);
  }
  ExpectTablesLayOutAsTheFace({
      "AV",
      "A\xE4\xB8\x80V 17",
      "\xE4\xB8\x80\xE4\xB8\x80 A",
      "A\xC3\x81V\xC3\x81"
      "A",
      "\xE2\x80\xA2"
      "A 7\xE2\x80\xA2 oWoW",
      "VA\xFFVA\xEF\xBF\xBD"
      "7",
      "qxAVz",
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
      "",
  });
}

// The real face's kerning and its U+FFFD glyph for characters it lacks.
TEST(LayoutTablesTest, ReplacementsAndLongLinesAsTheFace) {
  FontFolder folder({kSans, kBold});
  ExpectTablesLayOutAsTheFace({
      "List of loops:",
      "\xE2\x80\xA2 Loop (1, 2, 3, 1) is a cycle",
      "AV Ty \xE2\x80\xA2 Loop (1, 2, 3, 1)",
      "A\xE4\xB8\x80V\xFF\xC3\x81WAVA",
      "0123456789 18446744073709551615",
      " \xE2\x80\xA2 Loop (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
      "16, 17, 18, 19, 20, 1) is a cycle",
  });
}

// A glyph that fails fails alike both ways, cut or not, met or looked up.
TEST(LayoutTablesTest, GlyphFailuresAsTheFace) {
  FontFolder folder({});
  Reference intact(kDejaVu / kSans);
  WriteSansWithBrokenH(folder, intact);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTablesLayOutAsTheFace({"AHA", "HAVH", "AAH", "H\xE2\x80\xA2H"});
}

}  // namespace
}  // namespace text
