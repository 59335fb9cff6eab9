#include "toolkit/draw/font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

// The only file that rasterises text, so the header-only library is compiled here, private to it.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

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

/// The widest line a mask holds, in pixels: many times any picture's width.
constexpr int kMaxMaskWidth = 16384;

/// Sizes outside the range (NaN included) are cut to it.
double clampSize(double pixelSize) {
  if (!(pixelSize >= Font::kMinPixelSize)) return Font::kMinPixelSize;
  return std::min(pixelSize, Font::kMaxPixelSize);
}

/// How many continuation bytes a lead byte announces, and the range its first one must lie in
/// (narrower than 80..BF where that rules out overlong forms, surrogates and values past
/// U+10FFFF); 0 for a byte that starts no sequence.
struct Lead {
  int extra;
  unsigned char low;
  unsigned char high;
};

Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  return {0, 0, 0};
}

/// The glyph for a code point from the first face that has it; the first face's missing-glyph
/// box when none has.
struct Pick {
  const stbtt_fontinfo* face;
  int glyph;
};

template <typename Faces>
Pick pick(const Faces& faces, char32_t codePoint) {
  for (const stbtt_fontinfo* face : faces) {
    const int glyph = stbtt_FindGlyphIndex(face, static_cast<int>(codePoint));
    if (glyph != 0) return {face, glyph};
  }
  return {faces.front(), 0};
}

float scaleOf(const stbtt_fontinfo* face, double size) {
  return stbtt_ScaleForMappingEmToPixels(face, static_cast<float>(size));
}

template <typename Faces>
double measureRun(const Faces& faces, std::u32string_view text, double size) {
  double width = 0.0;
  Pick previous{nullptr, 0};
  for (const char32_t codePoint : text) {
    const Pick at = pick(faces, codePoint);
    const float scale = scaleOf(at.face, size);
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(at.face, at.glyph, &advance, &bearing);
    if (previous.glyph && previous.face == at.face) {
      width += scale * stbtt_GetGlyphKernAdvance(at.face, previous.glyph, at.glyph);
    }
    width += scale * advance;
    previous = at;
  }
  return width;
}

/// The one glyph loop: sub-pixel pen positions, kerning within a face, glyphs left of the clip
/// skipped unrasterised (long texts centred in a narrow box), stopping once past its right.
template <typename Faces, typename Sink>
void walkGlyphs(const Faces& faces, std::u32string_view text, double size, double penX, int baseline, int clipLeft,
                int clipRight, Sink&& sink) {
  std::vector<std::uint8_t> mask;
  Pick previous{nullptr, 0};
  for (std::size_t i = 0; i < text.size() && penX < clipRight; ++i) {
    const Pick at = pick(faces, text[i]);
    const float scale = scaleOf(at.face, size);
    if (previous.glyph && previous.face == at.face) {
      penX += scale * stbtt_GetGlyphKernAdvance(at.face, previous.glyph, at.glyph);
    }
    previous = at;
    const double originX = std::floor(penX);
    const float shiftX = static_cast<float>(penX - originX);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(at.face, at.glyph, scale, scale, shiftX, 0.0f, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    const int destX = static_cast<int>(originX) + x0;
    if (w > 0 && h > 0 && destX + w > clipLeft) {
      mask.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
      stbtt_MakeGlyphBitmapSubpixel(at.face, mask.data(), w, h, w, scale, scale, shiftX, 0.0f, at.glyph);
      sink(GlyphMask{mask.data(), w, h, destX, baseline + y0});
    }
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(at.face, at.glyph, &advance, &bearing);
    penX += scale * advance;
  }
}

/// One face as a list of faces, for the loops above.
struct SingleFace {
  const stbtt_fontinfo* face;
  const stbtt_fontinfo* const* begin() const { return &face; }
  const stbtt_fontinfo* const* end() const { return &face + 1; }
  const stbtt_fontinfo* front() const { return face; }
};

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++pos;
      continue;
    }
    const Lead lead = leadOf(byte);
    if (lead.extra == 0) {
      out.push_back(kReplacementCharacter);
      ++pos;
      continue;
    }
    char32_t codePoint = byte & (0x3Fu >> lead.extra);
    std::size_t used = 1;
    bool complete = true;
    for (int i = 0; i < lead.extra; ++i, ++used) {
      if (pos + used >= text.size()) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[pos + used]);
      const unsigned char low = i == 0 ? lead.low : 0x80;
      const unsigned char high = i == 0 ? lead.high : 0xBF;
      if (next < low || next > high) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // A broken sequence is replaced as far as it was valid, and the byte that broke it is read
    // again as the start of whatever follows.
    out.push_back(complete ? codePoint : kReplacementCharacter);
    pos += used;
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Font::Font(std::vector<unsigned char> data) : bytes(std::move(data)) {
  if (bytes.size() < 12) return;
  const int start = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (start < 0 || !tablesInside(bytes, static_cast<std::size_t>(start))) return;
  auto parsed = std::make_unique<Info>();
  if (stbtt_InitFont(&parsed->font, bytes.data(), start) == 0) return;
  info = std::move(parsed);
}

Font::~Font() = default;

bool Font::hasGlyph(char32_t codePoint) const {
  return info && stbtt_FindGlyphIndex(&info->font, static_cast<int>(codePoint)) != 0;
}

double Font::measure(std::string_view text, double pixelSize) const {
  if (!info) return 0.0;
  return measureRun(SingleFace{&info->font}, decodeUtf8(text), clampSize(pixelSize));
}

double Font::ascent(double pixelSize) const {
  if (!info) return 0.0;
  int up = 0, down = 0, gap = 0;
  stbtt_GetFontVMetrics(&info->font, &up, &down, &gap);
  return scaleOf(&info->font, clampSize(pixelSize)) * up;
}

double Font::descent(double pixelSize) const {
  if (!info) return 0.0;
  int up = 0, down = 0, gap = 0;
  stbtt_GetFontVMetrics(&info->font, &up, &down, &gap);
  return scaleOf(&info->font, clampSize(pixelSize)) * -down;
}

Font::Placement Font::centred(std::string_view text, const IRect& box, double pixelSize) const {
  const double size = clampSize(pixelSize);
  const float scale = scaleOf(&info->font, size);
  int up = 0, down = 0, gap = 0;
  stbtt_GetFontVMetrics(&info->font, &up, &down, &gap);
  const double textHeight = scale * (up - down);
  const int baseline = static_cast<int>(std::lround(box.top + (box.height() - textHeight) / 2.0 + scale * up));
  const double penX = box.left + (box.width() - measure(text, size)) / 2.0;
  return {size, penX, baseline};
}

void Font::drawGlyphs(std::string_view text, double pixelSize, double penX, int baseline, int clipLeft, int clipRight,
                      GlyphSink sink, void* context) const {
  if (!info) return;
  walkGlyphs(SingleFace{&info->font}, decodeUtf8(text), clampSize(pixelSize), penX, baseline, clipLeft, clipRight,
             [&](const GlyphMask& glyph) { sink(context, glyph); });
}

const Font& Font::cached(const char* family, FontLoader load) {
  // Each family is read once and kept, because reading it costs far more than a paint; the lock
  // is for tools that draw from several threads (the editor uses one).
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<Font>> cache;
  const std::lock_guard<std::mutex> hold(guard);
  const std::string key = family ? family : "";
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, std::make_unique<Font>(load(key.c_str()))).first;
  return *found->second;
}

// ---------------------------------------------------------------------------------------------

FontStack::FontStack(const std::vector<const Font*>& list) {
  for (const Font* font : list) {
    if (font && font->valid()) faces.push_back(font);
  }
}

namespace {

/// The stack's faces as stb_truetype sees them.
struct StackFaces {
  std::vector<const stbtt_fontinfo*> list;
  auto begin() const { return list.begin(); }
  auto end() const { return list.end(); }
  const stbtt_fontinfo* front() const { return list.front(); }
};

}  // namespace

double FontStack::measure(std::u32string_view text, double pixelSize) const {
  if (faces.empty()) return 0.0;
  StackFaces stack;
  for (const Font* font : faces) stack.list.push_back(&font->info->font);
  return measureRun(stack, text, clampSize(pixelSize));
}

double FontStack::ascent(double pixelSize) const { return faces.empty() ? 0.0 : faces.front()->ascent(pixelSize); }

double FontStack::descent(double pixelSize) const { return faces.empty() ? 0.0 : faces.front()->descent(pixelSize); }

TextMask FontStack::rasterise(std::u32string_view text, double pixelSize) const {
  TextMask out;
  if (faces.empty() || text.empty()) return out;
  StackFaces stack;
  for (const Font* font : faces) stack.list.push_back(&font->info->font);
  const double size = clampSize(pixelSize);
  out.advance = measureRun(stack, text, size);
  // Glyphs first, then one mask around all their ink: accents and fallback faces may reach past
  // the first face's ascent and descent.
  struct Placed {
    std::vector<std::uint8_t> coverage;
    int width, height, left, top;
  };
  std::vector<Placed> glyphs;
  // Ink past kMaxMaskWidth is left out, so that no text, however long, asks for a huge mask.
  walkGlyphs(stack, text, size, 0.0, 0, std::numeric_limits<int>::min(), kMaxMaskWidth, [&](const GlyphMask& g) {
    glyphs.push_back({std::vector<std::uint8_t>(g.coverage, g.coverage + static_cast<std::size_t>(g.width) *
                                                                             static_cast<std::size_t>(g.height)),
                      g.width, g.height, g.left, g.top});
  });
  if (glyphs.empty()) return out;
  int left = glyphs.front().left, top = glyphs.front().top;
  int right = left, bottom = top;
  for (const Placed& g : glyphs) {
    left = std::min(left, g.left);
    top = std::min(top, g.top);
    right = std::max(right, g.left + g.width);
    bottom = std::max(bottom, g.top + g.height);
  }
  out.left = left;
  out.top = top;
  out.width = right - left;
  out.height = bottom - top;
  out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
  for (const Placed& g : glyphs) {
    for (int y = 0; y < g.height; ++y) {
      std::uint8_t* row =
          &out.coverage[static_cast<std::size_t>(g.top - top + y) * static_cast<std::size_t>(out.width) +
                        static_cast<std::size_t>(g.left - left)];
      const std::uint8_t* from = &g.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width)];
      // Neighbouring glyphs may share a pixel: their coverage adds up, to full at most.
      for (int x = 0; x < g.width; ++x) row[x] = static_cast<std::uint8_t>(std::min(255, row[x] + from[x]));
    }
  }
  return out;
}

std::u32string FontStack::fit(std::u32string_view text, double pixelSize, double maxWidth) const {
  if (faces.empty()) return {};
  if (measure(text, pixelSize) <= maxWidth) return std::u32string(text);
  bool haveEllipsis = false;
  for (const Font* font : faces) haveEllipsis |= font->hasGlyph(U'\u2026');
  const std::u32string ellipsis = haveEllipsis ? U"\u2026" : U"...";
  auto shortened = [&](std::size_t keep) {
    std::size_t end = keep;
    while (end > 0 && (text[end - 1] == U' ' || text[end - 1] == U'\t')) --end;
    return std::u32string(text.substr(0, end)) + ellipsis;
  };
  // The widths of the shortened forms grow with what they keep, so the longest that fits is
  // found by bisection: a title of any length costs a few measurements.
  std::size_t fits = 0;
  std::size_t tooLong = text.size();
  while (tooLong - fits > 1) {
    const std::size_t middle = fits + (tooLong - fits) / 2;
    if (measure(shortened(middle), pixelSize) <= maxWidth) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  const std::u32string best = shortened(fits);
  if (measure(best, pixelSize) <= maxWidth) return best;
  return {};
}

}  // namespace vastrel::toolkit
