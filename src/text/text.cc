#include "text/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "text/char_table.h"
#include "text/face.h"

#include FT_MODULE_H
#include "text/face_match.h"
#include "text/font_config.h"
#include "text/layout.h"

namespace text {
namespace {

constexpr std::string_view kGenericFamily = "sans-serif";

FaceTraits RequestFor(FontStyle style) {
  return {.width = 1.0f,
          .slant = Slant::kNormal,
          .weight = style == FontStyle::kBold ? 700.0f : 400.0f};
}

FontError NoSuchFont(FontStyle style) {
  const char* name = style == FontStyle::kBold ? "bold" : "normal";
  return {
      FontError::Kind::kNoSuchFont,
      "NoSuchFont(\"" + std::string(kGenericFamily) + "\", \"" + name + "\")"};
}

FontError GlyphError() {
  return {FontError::Kind::kGlyph, "GlyphError(NoSuchGlyph)"};
}

std::size_t SlotOf(FontStyle style) {
  return style == FontStyle::kBold ? 1 : 0;
}

// A listed face that opened, by its traits.
struct Candidate {
  FaceFile file;
  FaceTraits traits;
};

struct Selection {
  bool done = false;
  std::shared_ptr<Face> face;
  FaceFile source;
  std::optional<FontError> error;
};

std::optional<std::size_t> Pick(const std::vector<Candidate>& candidates,
                                FontStyle style) {
  std::vector<FaceTraits> traits;
  traits.reserve(candidates.size());
  for (const Candidate& c : candidates) traits.push_back(c.traits);
  return ChooseFace(traits, RequestFor(style));
}

}  // namespace

struct FontSystem::State {
  // Declared first so it is released after every face opened with it.
  FtLibraryPtr library;
  FcConfigPtr config;
  bool started = false;
  bool listed = false;
  std::vector<Candidate> candidates;
  std::array<Selection, 2> selections;
  FontSystem::Path path = FontSystem::Path::kTables;
  // Per style, the tables of the sizes laid out so far.
  std::array<std::vector<std::unique_ptr<CharTable>>, 2> tables;

  bool Start();
  void ListCandidates();
  std::vector<Candidate> OpenFamily(std::string_view family);
  Selection Select(FontStyle style);
  std::variant<std::shared_ptr<Face>, LoadError> Load(
      const Candidate& candidate);
  CharTable* TableFor(FontStyle style, int size);
};

bool FontSystem::State::Start() {
  if (!started) {
    FT_Library raw = nullptr;
    // FT_Init_FreeType fails only when its memory runs out, though not
    // always saying so: FreeType 2.12 gives FT_Err_Unimplemented_Feature
    // when its first allocation, the memory manager, fails.
    if (FT_Init_FreeType(&raw) != 0) throw std::bad_alloc();
    FtLibraryPtr made(raw);
    // FreeType adds its modules without a word about one it could not
    // make: a library without the TrueType driver, the tables' loader or
    // the anti-aliasing renderer, which every FreeType build has, lost
    // them to memory.
    if (FT_Get_Module(raw, "truetype") == nullptr ||
        FT_Get_Module(raw, "sfnt") == nullptr ||
        FT_Get_Module(raw, "smooth") == nullptr) {
      throw std::bad_alloc();
    }
    library = std::move(made);
    // Fontconfig gives nothing for memory that ran out as for a
    // configuration it cannot load: the two cannot be told apart.
    config = LoadFontConfig();
    started = true;
  }
  return config != nullptr;
}

std::vector<Candidate> FontSystem::State::OpenFamily(std::string_view family) {
  std::vector<FaceFile> files = ListFaces(*config, family);
  std::vector<Candidate> opened;
  for (FaceFile& file : files) {
    auto traits = ReadFaceTraits(library.get(), file.path, file.index);
    if (const auto* read = std::get_if<FaceTraits>(&traits)) {
      opened.push_back({std::move(file), *read});
    }
  }
  return opened;
}

// Styles do not take part in resolving and listing the family, so both
// styles choose from one listing.
void FontSystem::State::ListCandidates() {
  if (const auto family = ResolveFamily(*config, kGenericFamily)) {
    candidates = OpenFamily(*family);
  }
  if (candidates.empty()) candidates = OpenFamily(kGenericFamily);
  listed = true;
}

Selection FontSystem::State::Select(FontStyle style) {
  Selection selection;
  selection.done = true;
  if (!Start()) {
    selection.error = NoSuchFont(style);
    return selection;
  }
  if (!listed) ListCandidates();
  const auto pick = Pick(candidates, style);
  if (!pick) {
    selection.error = NoSuchFont(style);
    return selection;
  }
  auto loaded = Load(candidates[*pick]);
  if (auto* error = std::get_if<LoadError>(&loaded)) {
    selection.error = FontError{FontError::Kind::kLoad,
                                "FontLoadError(" + error->description + ")"};
    return selection;
  }
  selection.face = std::move(std::get<std::shared_ptr<Face>>(loaded));
  selection.source = candidates[*pick].file;
  return selection;
}

// Both styles may choose the same face; it is then read once and shared.
// A chosen face is read whole from its file as it is now, so a file that
// changed since the listing fails (or serves) as it now is.
std::variant<std::shared_ptr<Face>, LoadError> FontSystem::State::Load(
    const Candidate& candidate) {
  const FaceFile& file = candidate.file;
  for (const Selection& other : selections) {
    if (other.face && other.source.path == file.path &&
        other.source.index == file.index) {
      return other.face;
    }
  }
  auto opened = Face::Open(library.get(), file.path, file.index);
  if (auto* error = std::get_if<LoadError>(&opened)) return std::move(*error);
  return std::shared_ptr<Face>(
      std::move(std::get<std::unique_ptr<Face>>(opened)));
}

// The picture lays out two sizes, one per style; a caller asking for many
// more gets the full path past these, rather than 64 KiB of kerning each.
constexpr std::size_t kMostTables = 4;

CharTable* FontSystem::State::TableFor(FontStyle style, int size) {
  if (path != FontSystem::Path::kTables) return nullptr;
  auto& kept = tables[SlotOf(style)];
  for (const auto& table : kept) {
    if (table->size() == size) return table.get();
  }
  if (kept.size() == kMostTables) return nullptr;
  Face& face = *selections[SlotOf(style)].face;
  return kept.emplace_back(std::make_unique<CharTable>(face, size)).get();
}

FontSystem::FontSystem(Path path) : state_(std::make_unique<State>()) {
  state_->path = path;
}

FontSystem::~FontSystem() = default;

void FontSystem::Prepare(FontStyle style) {
  Selection& selection = state_->selections[SlotOf(style)];
  if (selection.done) return;
  try {
    selection = state_->Select(style);
  } catch (const std::bad_alloc&) {
    // Not done: LayOut selects again, and reports the memory if it runs
    // out again.
  }
}

std::optional<FontError> FontSystem::LayOut(std::string_view line,
                                            FontStyle style, int size,
                                            int visible_right,
                                            GlyphSink& sink) {
  try {
    return LayOutOrThrow(line, style, size, visible_right, sink);
  } catch (const std::bad_alloc&) {
    return FontError{FontError::Kind::kOutOfMemory, "OutOfMemory"};
  }
}

std::optional<FontError> FontSystem::LayOutOrThrow(std::string_view line,
                                                   FontStyle style, int size,
                                                   int visible_right,
                                                   GlyphSink& sink) {
  Selection& selection = state_->selections[SlotOf(style)];
  if (!selection.done) selection = state_->Select(style);
  if (selection.error) return selection.error;
  if (CharTable* table = state_->TableFor(style, size)) {
    if (!table->LayOut(line, visible_right, sink)) return GlyphError();
    return std::nullopt;
  }
  Face& face = *selection.face;
  const SizeMetrics metrics = MetricsForSize(size);
  bool failed = false;
  const float right = static_cast<float>(visible_right);
  // Every glyph stays within its square, so a square starting at or right of
  // visible_right shows nothing; later glyphs are still placed, as negative
  // kerning may pull them back, and still rendered once so their failures
  // are reported.
  text::LayOut(line, metrics.em, face, [&](std::uint32_t glyph, float pen) {
    const RenderedGlyph& rendered = face.Render(glyph, metrics);
    if (!rendered.ok) {
      failed = true;
      return;
    }
    if (rendered.blank || !ShowsAt(pen, right)) return;
    sink.Add({.x = static_cast<int>(std::trunc(pen)),
              .y = metrics.square_top,
              .size = metrics.square_size,
              .coverage = rendered.coverage});
  });
  if (failed) return GlyphError();
  return std::nullopt;
}

}  // namespace text
