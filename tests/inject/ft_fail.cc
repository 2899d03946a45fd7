// Loaded with LD_PRELOAD, makes one chosen FreeType call fail with
// FT_Err_Out_Of_Memory, as FreeType's own calls do when an allocation inside
// them fails; every other call goes to FreeType.
//   FT_FAIL_CALL=name    the call to fail: FT_Open_Face, FT_New_Memory_Face,
//                        FT_Load_Glyph, FT_Render_Glyph, FT_Set_Char_Size,
//                        FT_Load_Sfnt_Table or FT_Init_FreeType
//   FT_FAIL_AT=k         its k-th call fails (from 1)
//   FT_FAIL_FROM=k       its k-th and every later call fail
//   FT_COUNT_FILE=path   at exit, how often each of these was called, one
//                        "name count" line each
//   FT_TRACE=1           each FT_Open_Face's index and outcome go to
//                        standard error
#include <dlfcn.h>
#include <fcntl.h>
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

// The order matters: each value indexes both kNames and the counts, so a new call takes the same
// place in both lists and stays ahead of kCalls, which gives the arrays their size.
enum Call {
  kInit,
  kOpenFace,
  kNewMemoryFace,
  kLoadGlyph,
  kRenderGlyph,
  kSetCharSize,
  kLoadSfntTable,
  kCalls
};
constexpr std::array<const char*, kCalls> kNames = {
    "FT_Init_FreeType",  "FT_Open_Face",    "FT_New_Memory_Face",
    "FT_Load_Glyph",     "FT_Render_Glyph", "FT_Set_Char_Size",
    "FT_Load_Sfnt_Table"};

// Stands for a setting that was not given. The counts start at 0 and grow by one, so in practice
// none reaches it and both comparisons in Fails stay false.
constexpr std::uint64_t kNever = UINT64_MAX;

// With call at -1 no enumerator matches, so every call is passed on but still counted, which lets
// a run without FT_FAIL_CALL measure how many calls there are.
struct Settings {
  int call = -1;
  std::uint64_t fail_at = kNever;
  std::uint64_t fail_from = kNever;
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
  // A name that is not in kNames leaves call at -1, so nothing fails.
  for (int i = 0; name != nullptr && i < kCalls; ++i) {
    if (std::strcmp(name, kNames[static_cast<std::size_t>(i)]) == 0) {
      settings.call = i;
    }
  }
  settings.fail_at = Number("FT_FAIL_AT");
  settings.fail_from = Number("FT_FAIL_FROM");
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
  // A forced failure returns before FreeType is reached, so the caller's output pointer is left as
  // it was. The other wrappers do the same.
  if (Fails(kInit)) return FT_Err_Out_Of_Memory;
  // Being static, the lookup is done once, at the first call that is passed on.
  static const auto next = Next<FT_Error (*)(FT_Library*)>("FT_Init_FreeType");
  return next(library);
}

FT_Error FT_Open_Face(FT_Library library, const FT_Open_Args* args,
                      FT_Long index, FT_Face* face) {
  if (Fails(kOpenFace)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_Library, const FT_Open_Args*, FT_Long, FT_Face*)>(
          "FT_Open_Face");
  const FT_Error error = next(library, args, index, face);
  // A call failed on purpose has already returned, so only outcomes that came from FreeType are
  // printed.
  if (std::getenv("FT_TRACE") != nullptr) {
    std::fprintf(stderr, "FT_Open_Face %ld: %d\n", index, error);
  }
  return error;
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base,
                            FT_Long size, FT_Long index, FT_Face* face) {
  if (Fails(kNewMemoryFace)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long,
                        FT_Face*)>("FT_New_Memory_Face");
  return next(library, base, size, index, face);
}

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph, FT_Int32 flags) {
  if (Fails(kLoadGlyph)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_UInt, FT_Int32)>("FT_Load_Glyph");
  return next(face, glyph, flags);
}

FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode) {
  if (Fails(kRenderGlyph)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_GlyphSlot, FT_Render_Mode)>("FT_Render_Glyph");
  return next(slot, mode);
}

FT_Error FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height,
                          FT_UInt horizontal, FT_UInt vertical) {
  if (Fails(kSetCharSize)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_F26Dot6, FT_F26Dot6, FT_UInt, FT_UInt)>(
          "FT_Set_Char_Size");
  return next(face, width, height, horizontal, vertical);
}

// Callers often ask for the length with a null buffer and then call again to read the table. Each
// is a counted call, so an even FT_FAIL_AT can hit the read after its sizing call succeeded.
FT_Error FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset,
                            FT_Byte* buffer, FT_ULong* length) {
  if (Fails(kLoadSfntTable)) return FT_Err_Out_Of_Memory;
  static const auto next =
      Next<FT_Error (*)(FT_Face, FT_ULong, FT_Long, FT_Byte*, FT_ULong*)>(
          "FT_Load_Sfnt_Table");
  return next(face, tag, offset, buffer, length);
}

}  // extern "C"
