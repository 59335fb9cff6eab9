#include "toolkit/draw/font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <stb_truetype.h>

#include "toolkit/draw/pixelbuffer.h"
#include "toolkit/platform/platform.h"

namespace vastrel::toolkit {

struct Font::Info {
  stbtt_fontinfo font{};
};

namespace {

std::uint32_t readU32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// stb_truetype trusts the offsets it reads. Before handing it the bytes, make sure the table
// directory and every table it names lie inside them, so a truncated file cannot make it read past the end.
bool tablesInside(const std::vector<unsigned char>& data, std::size_t fontStart) {
  if (fontStart > data.size() || data.size() - fontStart < 12) return false;
  const unsigned char* base = data.data() + fontStart;
  const std::size_t numTables = (std::size_t{base[4]} << 8) | base[5];
  if (data.size() - fontStart - 12 < numTables * 16) return false;
  for (std::size_t i = 0; i < numTables; ++i) {
    const unsigned char* entry = base + 12 + i * 16;
    const std::uint64_t offset = readU32(entry + 8);
    const std::uint64_t length = readU32(entry + 12);
    if (offset + length > data.size()) return false;
  }
  return numTables > 0;
}

// One code point from UTF-8; a byte that starts no valid sequence stands for itself (Latin-1),
// so any text draws something and the loop always moves on.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t extra = lead >= 0xF0 && lead < 0xF5   ? 3
                            : lead >= 0xE0 && lead < 0xF0 ? 2
                            : lead >= 0xC2 && lead < 0xE0 ? 1
                                                          : 0;
  if (extra == 0 || text.size() - pos <= extra) {
    ++pos;
    return lead;
  }
  char32_t cp = lead & (0x3Fu >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return lead;
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  pos += extra + 1;
  return cp;
}

}  // namespace

Font::Font(std::vector<unsigned char> data) : bytes(std::move(data)) {
  if (bytes.size() < 12) return;
  const int start = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (start < 0 || !tablesInside(bytes, static_cast<std::size_t>(start))) return;
  auto parsed = std::make_unique<Info>();
  if (stbtt_InitFont(&parsed->font, bytes.data(), start) == 0) return;
  info = std::move(parsed);
}

Font::~Font() = default;

double Font::measure(std::string_view text, double pixelSize) const {
  if (!info) return 0.0;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info->font, static_cast<float>(
                                                                        std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize)));
  double width = 0.0;
  int previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const int glyph = stbtt_FindGlyphIndex(&info->font, static_cast<int>(nextCodePoint(text, pos)));
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info->font, glyph, &advance, &bearing);
    if (previous) width += scale * stbtt_GetGlyphKernAdvance(&info->font, previous, glyph);
    width += scale * advance;
    previous = glyph;
  }
  return width;
}

void Font::drawCentered(PixelBuffer& buffer, std::string_view text, const IRect& box, double pixelSize,
                        std::uint32_t color) const {
  if (!info || text.empty() || box.empty()) return;
  const double size = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
  const float scale = stbtt_ScaleForMappingEmToPixels(&info->font, static_cast<float>(size));
  int ascent = 0;
  int descent = 0;
  int lineGap = 0;
  stbtt_GetFontVMetrics(&info->font, &ascent, &descent, &lineGap);

  const double textHeight = scale * (ascent - descent);
  const int baseline =
      static_cast<int>(std::lround(box.top + (box.height() - textHeight) / 2.0 + scale * ascent));
  double penX = box.left + (box.width() - measure(text, size)) / 2.0;

  const IRect savedClip = buffer.clip();
  buffer.setClip(intersect(savedClip, box));
  const IRect clip = buffer.clip();
  std::vector<std::uint8_t> mask;
  int previous = 0;
  for (std::size_t pos = 0; pos < text.size() && penX < clip.right;) {
    const int glyph = stbtt_FindGlyphIndex(&info->font, static_cast<int>(nextCodePoint(text, pos)));
    if (previous) penX += scale * stbtt_GetGlyphKernAdvance(&info->font, previous, glyph);
    previous = glyph;
    const double originX = std::floor(penX);
    const float shiftX = static_cast<float>(penX - originX);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info->font, glyph, scale, scale, shiftX, 0.0f, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    const int destX = static_cast<int>(originX) + x0;
    // Glyphs wholly left of the clip (long texts centred in a narrow box) are skipped unrasterised.
    if (w > 0 && h > 0 && destX + w > clip.left) {
      mask.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
      stbtt_MakeGlyphBitmapSubpixel(&info->font, mask.data(), w, h, w, scale, scale, shiftX, 0.0f, glyph);
      buffer.drawMask(mask.data(), w, h, destX, baseline + y0, color);
    }
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info->font, glyph, &advance, &bearing);
    penX += scale * advance;
  }
  buffer.setClip(savedClip);
}

const Font& Font::systemFont(const char* family) {
  // Fonts are only used on the user-interface thread, so this cache needs no guard; each family
  // is read from the system once and kept, because reading it costs far more than a paint.
  static std::map<std::string, std::unique_ptr<Font>> cache;
  const std::string key = family ? family : "";
  auto found = cache.find(key);
  if (found == cache.end())
    found = cache.emplace(key, std::make_unique<Font>(platform::loadFontData(key.c_str()))).first;
  return *found->second;
}

}  // namespace vastrel::toolkit
