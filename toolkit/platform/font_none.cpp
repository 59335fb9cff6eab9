// For a build with no way to reach the system's fonts: no font, so captions draw no text.
#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {

std::vector<unsigned char> loadFontData(const char* /*family*/) { return {}; }

}  // namespace vastrel::toolkit::platform
