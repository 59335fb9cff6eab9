// Font files through fontconfig: the system's best match for a family name, which on a usual
// Linux system maps "Arial" to a metric-compatible free font. The name is read as a fontconfig
// name, so "Liberation Sans:bold" asks for a style too; one that does not parse as such (a
// family with a '-' in it, say) is taken as a family name as it stands.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "toolkit/draw/font.h"
#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {

namespace {

// Font files are a few hundred kilobytes; anything far larger is not worth keeping in memory.
constexpr std::streamoff kMaxFontFileBytes = 64 * 1024 * 1024;

std::vector<unsigned char> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff length = file.tellg();
  if (length <= 0 || length > kMaxFontFileBytes) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return {};
  return bytes;
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

// fontconfig keeps process-wide records it fills on first use and frees only in FcFini: the
// cache files it has seen, the default languages, the program name, its default configuration.
// FcFini would also tear the library down under a host (or another plug-in) that uses it, so it
// is never ours to call. Instead the library stays loaded once we have used it: a host that
// unloads and reloads this module meets the same records again, where each reload of a fresh
// copy of the library would lose the last copy's.
void keepFontconfigLoaded() {
  static const bool kept = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FcFontMatch), &info) == 0 || !info.dli_fname) return false;
    // Already loaded (it is our dependency): RTLD_NOLOAD only marks it never to be unloaded.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  (void)kept;
}

}  // namespace

std::vector<unsigned char> loadFontData(const char* family) {
  keepFontconfigLoaded();
  // The library's default configuration (the null config below), made on first use and kept
  // with the library. Loading and destroying one of our own on each call would cost fontconfig
  // some hundreds of bytes it never gives back, every time.
  FcConfig* const config = nullptr;
  const char* name = family ? family : "";
  std::unique_ptr<FcPattern, PatternDeleter> pattern(*name != '\0' ? FcNameParse(reinterpret_cast<const FcChar8*>(name))
                                                                   : nullptr);
  if (!pattern) {
    pattern.reset(FcPatternCreate());
    if (!pattern) return {};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
  }
  // stb_truetype reads TrueType outlines only.
  FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcPattern, PatternDeleter> match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return {};
  FcChar8* path = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return {};
  return readFile(reinterpret_cast<const char*>(path));
}

}  // namespace vastrel::toolkit::platform

const vastrel::toolkit::Font& vastrel::toolkit::Font::systemFont(const char* family) {
  return cached(family, &platform::loadFontData);
}
