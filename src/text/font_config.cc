#include "text/font_config.h"

namespace text {
namespace {

struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FcFontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct FcObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, FcObjectSetDeleter>;

PatternPtr ParseName(const std::string& name) {
  return PatternPtr(
      FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
}

// Read as a font name, '-' would start a size list and ':' or ',' end the
// family, so a real family name is escaped to stay one family.
std::string EscapeFamily(std::string_view family) {
  std::string escaped;
  escaped.reserve(family.size());
  for (char c : family) {
    if (c == '\\' || c == '-' || c == ':' || c == ',') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

FcConfigPtr LoadFontConfig() { return FcConfigPtr(FcInitLoadConfigAndFonts()); }

std::optional<std::string> ResolveFamily(FcConfig& config,
                                         std::string_view name) {
  const PatternPtr pattern = ParseName(std::string(name));
  if (!pattern) return std::nullopt;
  if (!FcConfigSubstitute(&config, pattern.get(), FcMatchPattern)) {
    return std::nullopt;
  }
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const FontSetPtr sorted(
      FcFontSort(&config, pattern.get(), FcTrue, nullptr, &result));
  if (!sorted || sorted->nfont < 1) return std::nullopt;
  FcChar8* family = nullptr;
  if (FcPatternGetString(sorted->fonts[0], FC_FAMILY, 0, &family) !=
          FcResultMatch ||
      family == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(family));
}

std::vector<FaceFile> ListFaces(FcConfig& config, std::string_view family) {
  std::vector<FaceFile> faces;
  const PatternPtr pattern = ParseName(EscapeFamily(family));
  const ObjectSetPtr objects(FcObjectSetCreate());
  if (!pattern || !objects || !FcObjectSetAdd(objects.get(), FC_FILE) ||
      !FcObjectSetAdd(objects.get(), FC_INDEX)) {
    return faces;
  }
  const FontSetPtr listed(FcFontList(&config, pattern.get(), objects.get()));
  if (!listed) return faces;
  for (int i = 0; i < listed->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(listed->fonts[i], FC_FILE, 0, &file) !=
            FcResultMatch ||
        file == nullptr) {
      continue;
    }
    int index = 0;
    if (FcPatternGetInteger(listed->fonts[i], FC_INDEX, 0, &index) !=
        FcResultMatch) {
      index = 0;
    }
    faces.push_back({std::string(reinterpret_cast<const char*>(file)), index});
  }
  return faces;
}

}  // namespace text
