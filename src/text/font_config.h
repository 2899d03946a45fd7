#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

struct FcConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDeleter>;

// One face of a font file: the file path and the face index within it.
struct FaceFile {
  std::string path;
  int index = 0;
};

// Loads the system's font configuration (or the one FONTCONFIG_FILE names)
// with its fonts. Null if Fontconfig cannot set one up.
[[nodiscard]] FcConfigPtr LoadFontConfig();

// Memory that runs out in Fontconfig, where its results tell it, throws
// std::bad_alloc as the module's own allocations do.

// The family that `name` (possibly generic, like "sans-serif") resolves to:
// the first family of the best font after the configuration's substitutions.
// Nullopt when no font is installed.
[[nodiscard]] std::optional<std::string> ResolveFamily(FcConfig& config,
                                                       std::string_view name);

// Every face of `family`, in the order Fontconfig lists them.
[[nodiscard]] std::vector<FaceFile> ListFaces(FcConfig& config,
                                              std::string_view family);

}  // namespace text
