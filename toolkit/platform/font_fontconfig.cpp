// Font files through fontconfig: the system's best match for a family name, which on a usual
// Linux system maps "Arial" to a metric-compatible free font. The name is read as a fontconfig
// name, so "Liberation Sans:bold" asks for a style too; one that does not parse as such (a
// family with a '-' in it, say) is taken as a family name as it stands.
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <memory>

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

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

}  // namespace

std::vector<unsigned char> loadFontData(const char* family) {
  // An own configuration rather than the library's global one: nothing stays behind in the host.
  const std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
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
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcPattern, PatternDeleter> match(FcFontMatch(config.get(), pattern.get(), &result));
  if (!match) return {};
  FcChar8* path = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return {};
  return readFile(reinterpret_cast<const char*>(path));
}

}  // namespace vastrel::toolkit::platform
