// Loaded with LD_PRELOAD, makes one chosen FreeType or Fontconfig call fail
// as it does when an allocation inside it fails; every other call goes to
// the library. A FreeType call that returns an error gives
// FT_Err_Out_Of_Memory, FT_Get_Sfnt_Table gives null (a table lost to
// memory), FcFontSort gives null and leaves its result at FcResultNoMatch.
//   FT_FAIL_CALL=name    the call to fail: FT_Open_Face, FT_New_Memory_Face,
//                        FT_Load_Glyph, FT_Render_Glyph, FT_Set_Char_Size,
//                        FT_Load_Sfnt_Table, FT_Init_FreeType,
//                        FT_Get_Sfnt_Table or FcFontSort
//   FT_FAIL_AT=k         its k-th call fails (from 1)
//   FT_FAIL_FROM=k       its k-th and every later call fail
//   FT_FAIL_ERROR=n      the FreeType error code a failing call returns
//                        instead, in decimal: FreeType 2.12's
//                        FT_Init_FreeType gives 7
//                        (FT_Err_Unimplemented_Feature) when its memory
//                        manager cannot be made
//   FT_COUNT_FILE=path   at exit, how often each of these was called, one
//                        "name count" line each
//   FT_TRACE=1           each FT_Open_Face's index and outcome go to
//                        standard error
#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call {
  kInit,
  kOpenFace,
  kNewMemoryFace,
  kLoadGlyph,
  kRenderGlyph,
  kSetCharSize,
  kLoadSfntTable,
  kGetSfntTable,
  kFontSort,
  kCalls
};
constexpr std::array<const char*, kCalls> kNames = {
    "FT_Init_FreeType",   "FT_Open_Face",      "FT_New_Memory_Face",
    "FT_Load_Glyph",      "FT_Render_Glyph",   "FT_Set_Char_Size",
    "FT_Load_Sfnt_Table", "FT_Get_Sfnt_Table", "FcFontSort"};

// Stands for a setting that was not given. The counts start at 0 and grow by one, so in practice
// none reaches it and both comparisons in Fails stay false.
constexpr std::uint64_t kNever = UINT64_MAX;

struct Settings {
  int call = -1;
  std::uint64_t fail_at = kNever;
  std::uint64_t fail_from = kNever;
  FT_Error error = FT_Err_Out_Of_Memory;
  std::array<std::uint64_t, kCalls> counts{};
};

Settings settings;

// Unset or empty gives kNever. Text that does not start with a number gives 0: as FT_FAIL_AT that
// matches no call, since counting starts at 1, but as FT_FAIL_FROM it fails every call of the
// chosen function.
std::uint64_t Number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return kNever;
  return std::strtoull(text, nullptr, 10);
}

__attribute__((constructor)) void SetUp() {
  const char* name = std::getenv("FT_FAIL_CALL");
  for (int i = 0; name != nullptr && i < kCalls; ++i) {
    if (std::strcmp(name, kNames[static_cast<std::size_t>(i)]) == 0) {
      settings.call = i;
    }
  }
  settings.fail_at = Number("FT_FAIL_AT");
  settings.fail_from = Number("FT_FAIL_FROM");
  if (const std::uint64_t error = Number("FT_FAIL_ERROR"); error != kNever) {
    settings.error = static_cast<FT_Error>(error);
  }
}

__attribute__((destructor)) void WriteCounts() {
  const char* path = std::getenv("FT_COUNT_FILE");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (std::size_t i = 0; i < kCalls; ++i) {
    // The longest line fits: 18 characters of name, a space, up to 20 digits and the newline make
    // 40.
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%s %llu\n", kNames[i],
                      static_cast<unsigned long long>(settings.counts[i]));
    if (write(fd, line, static_cast<std::size_t>(length)) != length) break;
  }
  close(fd);
}

// Counts a call of `call`; whether it is to fail.
bool Fails(Call call) {
  // Counted before the comparison, so the first call is number 1 and a failed call counts too.
  // With FT_FAIL_AT=2 the second call fails and the third goes through; with FT_FAIL_FROM=2 the
  // third fails as well.
  const std::uint64_t number = ++settings.counts[call];
  if (call != settings.call) return false;
  return number == settings.fail_at || number >= settings.fail_from;
}

// RTLD_NEXT searches the libraries after this one, so a wrapper finds FreeType's function and not
// itself. The cast is unchecked: Function must match the real signature exactly.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FT_Error FT_Init_FreeType(FT_Library* library) {
  if (Fails(kInit)) return settings.error;
  static const auto next = Next<FT_Error (*)(FT_Library*)>("FT_Init_FreeType");
  return next(library);
}

FT_Error FT_Open_Face(FT_Library library, const FT_Open_Args* args,
                      FT_Long index, FT_Face* face) {
  if (Fails(kOpenFace)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_Library, const FT_Open_Args*, FT_Long, FT_Face*)>(
          "FT_Open_Face");
  const FT_Error error = next(library, args, index, face);
  if (std::getenv("FT_TRACE") != nullptr) {
    std::fprintf(stderr, "FT_Open_Face %ld: %d\n", index, error);
  }
  return error;
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base,
                            FT_Long size, FT_Long index, FT_Face* face) {
  if (Fails(kNewMemoryFace)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long,
                        FT_Face*)>("FT_New_Memory_Face");
  return next(library, base, size, index, face);
}

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph, FT_Int32 flags) {
  if (Fails(kLoadGlyph)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_UInt, FT_Int32)>("FT_Load_Glyph");
  return next(face, glyph, flags);
}

FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode) {
  if (Fails(kRenderGlyph)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_GlyphSlot, FT_Render_Mode)>("FT_Render_Glyph");
  return next(slot, mode);
}

FT_Error FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height,
                          FT_UInt horizontal, FT_UInt vertical) {
  if (Fails(kSetCharSize)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_F26Dot6, FT_F26Dot6, FT_UInt, FT_UInt)>(
          "FT_Set_Char_Size");
  return next(face, width, height, horizontal, vertical);
}

FT_Error FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset,
                            FT_Byte* buffer, FT_ULong* length) {
  if (Fails(kLoadSfntTable)) return settings.error;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_ULong, FT_Long, FT_Byte*, FT_ULong*)>(
          "FT_Load_Sfnt_Table");
  return next(face, tag, offset, buffer, length);
}

void* FT_Get_Sfnt_Table(FT_Face face, FT_Sfnt_Tag tag) {
  if (Fails(kGetSfntTable)) return nullptr;
  static const auto next =
      Next<void* (*)(FT_Face, FT_Sfnt_Tag)>("FT_Get_Sfnt_Table");
  return next(face, tag);
}

FcFontSet* FcFontSort(FcConfig* config, FcPattern* pattern, FcBool trim,
                      FcCharSet** coverage, FcResult* result) {
  if (Fails(kFontSort)) {
    *result = FcResultNoMatch;
    return nullptr;
  }
  static const auto next =
      Next<FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**,
                          FcResult*)>("FcFontSort");
  return next(config, pattern, trim, coverage, result);
}

}  // extern "C"
