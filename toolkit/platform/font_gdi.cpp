// Font bytes from GDI: whatever face GDI picks for a family name (the face itself or its
// substitute) is read back whole with GetFontData, so the renderer rasterises exactly the
// outlines the system would use.
#include <windows.h>

#include "toolkit/draw/font.h"
#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {

namespace {

/// GetFontData's tag for a whole TrueType collection: 't','t','c','f' in memory order.
constexpr DWORD kCollectionTag = 0x66637474;

/// Any size will do: the outlines are the same at every height.
constexpr int kRequestHeight = -16;

/// The whole font file behind the font selected into `dc`; empty if it has none (bitmap fonts).
std::vector<unsigned char> readSelectedFont(HDC dc) {
  // Table 0 of a face inside a collection starts at that face's directory, whose offsets
  // count from the start of the file: only the whole collection is usable then.
  DWORD table = kCollectionTag;
  DWORD size = GetFontData(dc, table, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) {
    table = 0;
    size = GetFontData(dc, table, 0, nullptr, 0);
  }
  if (size == GDI_ERROR || size == 0) return {};
  std::vector<unsigned char> bytes(size);
  if (GetFontData(dc, table, 0, bytes.data(), size) != size) return {};
  return bytes;
}

}  // namespace

std::vector<unsigned char> loadFontData(const char* family) {
  if (!family) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  // Outline fonts only: the rasteriser needs glyph outlines, and GDI's nearest match for an
  // unknown name could otherwise be a bitmap font.
  HFONT font = CreateFontA(kRequestHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, family);
  std::vector<unsigned char> bytes;
  if (font) {
    HGDIOBJ previous = SelectObject(dc, font);
    bytes = readSelectedFont(dc);
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return bytes;
}

}  // namespace vastrel::toolkit::platform

const vastrel::toolkit::Font& vastrel::toolkit::Font::systemFont(const char* family) {
  return cached(family, &platform::loadFontData);
}
