#include "text/font_config.h"

#include <new>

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

// Fontconfig's calls below give nothing, or false, only when its memory ran
// out: the names parsed here always parse (a family's is escaped), and a
// loaded configuration always substitutes and lists.
void ThrowUnless(bool made) {
  if (!made) throw std::bad_alloc();
}

PatternPtr ParseName(const std::string& name) {
  PatternPtr pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
  ThrowUnless(pattern != nullptr);
  return pattern;
}

// A pattern's string that is not there is no failure; one that could not
// be copied out is.
FcResult GetString(const FcPattern* pattern, const char* object,
                   FcChar8** value) {
  const FcResult result = FcPatternGetString(pattern, object, 0, value);
  ThrowUnless(result != FcResultOutOfMemory);
  return result;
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

// Whether the configuration holds any font, of the system's or the
// application's.
bool HoldsFonts(FcConfig& config) {
  for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = FcConfigGetFonts(&config, set);
    if (fonts != nullptr && fonts->nfont > 0) return true;
  }
  return false;
}

}  // namespace

FcConfigPtr LoadFontConfig() { return FcConfigPtr(FcInitLoadConfigAndFonts()); }

std::optional<std::string> ResolveFamily(FcConfig& config,
                                         std::string_view name) {
  const PatternPtr pattern = ParseName(std::string(name));
  ThrowUnless(FcConfigSubstitute(&config, pattern.get(), FcMatchPattern));
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const FontSetPtr sorted(
      FcFontSort(&config, pattern.get(), FcTrue, nullptr, &result));
  ThrowUnless(result != FcResultOutOfMemory);
  // FcFontSort gives nothing, and leaves `result` at no match, both for a
  // configuration without fonts and when its memory runs out: with fonts
  // there, it can only be the memory.
  if (!sorted) ThrowUnless(!HoldsFonts(config));
  if (!sorted || sorted->nfont < 1) return std::nullopt;
  FcChar8* family = nullptr;
  if (GetString(sorted->fonts[0], FC_FAMILY, &family) != FcResultMatch ||
      family == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(family));
}

std::vector<FaceFile> ListFaces(FcConfig& config, std::string_view family) {
  std::vector<FaceFile> faces;
  const PatternPtr pattern = ParseName(EscapeFamily(family));
  const ObjectSetPtr objects(FcObjectSetCreate());
  ThrowUnless(objects && FcObjectSetAdd(objects.get(), FC_FILE) &&
              FcObjectSetAdd(objects.get(), FC_INDEX));
  const FontSetPtr listed(FcFontList(&config, pattern.get(), objects.get()));
  ThrowUnless(listed != nullptr);
  for (int i = 0; i < listed->nfont; ++i) {
    FcChar8* file = nullptr;
    if (GetString(listed->fonts[i], FC_FILE, &file) != FcResultMatch ||
        file == nullptr) {
      continue;
    }
    int index = 0;
    const FcResult indexed =
        FcPatternGetInteger(listed->fonts[i], FC_INDEX, 0, &index);
    ThrowUnless(indexed != FcResultOutOfMemory);
    if (indexed != FcResultMatch) index = 0;
    faces.push_back({std::string(reinterpret_cast<const char*>(file)), index});
  }
  return faces;
}

}  // namespace text
