// The floor of a small run's start-up: only the Fontconfig and FreeType
// calls that every run with text must make, and nothing else. It loads the
// font configuration, resolves "sans-serif" the way loopcheck does, lists
// the family's faces, opens the two faces a run draws with (regular and
// bold, picked from what Fontconfig already knows, so without reading the
// other candidates) and renders one glyph. bench/floor.sh times it beside
// loopcheck's whole run on the example.
//
// `font_floor --write PNG` then also writes graph.png in the current folder
// as a run does, created or truncated in place, with the bytes of PNG (the
// picture of a run before, read first): the floor of a run that has to leave
// its picture on disk, whatever it takes to draw and encode it.
//
// It prints the two files it opened, so one can check that they are the ones
// loopcheck chose. Exit status 1 if any step fails.

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

PatternPtr Parse(const char* name) {
  return PatternPtr(FcNameParse(reinterpret_cast<const FcChar8*>(name)));
}

// The first family of the best font for "sans-serif", as loopcheck
// resolves it. Empty when there is none.
std::string Resolve(FcConfig* config) {
  const PatternPtr pattern = Parse("sans-serif");
  if (!pattern || !FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) {
    return {};
  }
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const FontSetPtr sorted(
      FcFontSort(config, pattern.get(), FcTrue, nullptr, &result));
  FcChar8* family = nullptr;
  if (!sorted || sorted->nfont < 1 ||
      FcPatternGetString(sorted->fonts[0], FC_FAMILY, 0, &family) !=
          FcResultMatch) {
    return {};
  }
  return reinterpret_cast<const char*>(family);
}

struct Listed {
  const FcChar8* file = nullptr;
  int index = 0;
};

// The listed face of upright, normal-width style nearest to `weight`;
// the first face listed if none is upright.
Listed Pick(const FcFontSet& set, int weight) {
  Listed best;
  int best_distance = -1;
  for (int i = 0; i < set.nfont; ++i) {
    FcPattern* font = set.fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    int index = 0, slant = 0, width = FC_WIDTH_NORMAL, face_weight = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetInteger(font, FC_WIDTH, 0, &width);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &face_weight);
    if (best.file == nullptr) best = {file, index};
    if (slant != FC_SLANT_ROMAN || width != FC_WIDTH_NORMAL) continue;
    const int distance =
        face_weight > weight ? face_weight - weight : weight - face_weight;
    if (best_distance < 0 || distance < best_distance) {
      best = {file, index};
      best_distance = distance;
    }
  }
  return best;
}

FacePtr Open(FT_Library library, const Listed& face) {
  FT_Face opened = nullptr;
  if (face.file == nullptr ||
      FT_New_Face(library, reinterpret_cast<const char*>(face.file), face.index,
                  &opened) != 0) {
    return nullptr;
  }
  return FacePtr(opened);
}

// Writes `bytes` to graph.png in the current folder, created or truncated
// in place as loopcheck opens it.
bool WritePicture(const std::string& bytes) {
  const int fd =
      open("graph.png", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return close(fd) == 0 && done == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture;
  const bool write_picture = argc == 3 && std::strcmp(argv[1], "--write") == 0;
  if (write_picture) {
    std::ifstream prepared(argv[2], std::ios::binary);
    if (!prepared) return 1;
    picture.assign(std::istreambuf_iterator<char>(prepared), {});
    if (picture.empty()) return 1;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: font_floor [--write PNG]\n");
    return 2;
  }
  const ConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) return 1;
  const std::string family = Resolve(config.get());
  if (family.empty()) return 1;
  // Escaped as loopcheck escapes it, so the name stays one family.
  std::string escaped;
  for (const char c : family) {
    if (c == '\\' || c == '-' || c == ':' || c == ',') escaped += '\\';
    escaped += c;
  }
  const PatternPtr pattern = Parse(escaped.c_str());
  const ObjectSetPtr objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_SLANT,
                                              FC_WIDTH, FC_WEIGHT, nullptr));
  if (!pattern || !objects) return 1;
  const FontSetPtr listed(
      FcFontList(config.get(), pattern.get(), objects.get()));
  if (!listed || listed->nfont < 1) return 1;

  FT_Library raw = nullptr;
  if (FT_Init_FreeType(&raw) != 0) return 1;
  const LibraryPtr library(raw);
  const Listed regular = Pick(*listed, FC_WEIGHT_REGULAR);
  const Listed bold = Pick(*listed, FC_WEIGHT_BOLD);
  const FacePtr regular_face = Open(library.get(), regular);
  const FacePtr bold_face = Open(library.get(), bold);
  if (!regular_face || !bold_face) return 1;
  FT_Face face = bold_face.get();
  if (FT_Set_Char_Size(face, 2064, 2064, 0, 0) != 0 ||
      FT_Load_Glyph(face, FT_Get_Char_Index(face, '1'),
                    FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
    return 1;
  }
  if (write_picture && !WritePicture(picture)) return 1;
  std::printf("%d faces of %s; opened %s and %s\n", listed->nfont,
              family.c_str(), reinterpret_cast<const char*>(regular.file),
              reinterpret_cast<const char*>(bold.file));
  return 0;
}
