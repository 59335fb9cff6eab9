/*
 * Finds a font file through fontconfig, loads it whole and draws single lines of text onto a
 * canvas. Both drawing methods get a coverage grid from rasterise() and blend it pixel by pixel,
 * upright or turned. rasterise() sizes its grid with textWidth(), so the two must advance and kern
 * alike or the text would be cut off. Each byte of the text is taken as one code point, 0 to 255.
 */
#include "tools/render/font.h"

#include <fontconfig/fontconfig.h>

// Only this file rasterises text, so the header-only library is compiled here, private to it.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace render {

struct Font::Face {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
};

namespace {

// Fontconfig usually answers with the closest font it has, so a path does not prove that the
// requested family is installed.
std::optional<std::string> matchFontFile(const std::string& pattern) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  std::optional<std::string> path;
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (wanted != nullptr) {
    // Both substitutions must precede the match: they apply the configured aliases, such as the
    // one behind "sans-serif", and fill in default properties.
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, wanted, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      // The string belongs to `match`, so it is copied before the pattern is destroyed.
      path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(wanted);
  }
  FcConfigDestroy(config);
  return path;
}

// A file that cannot be opened gives an empty vector, which find() treats as no font.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Font::Font(std::unique_ptr<Face> f) : face(std::move(f)) {}
// The move operations and destructor are defaulted here, where Face is complete, because a
// unique_ptr needs the full type to delete it.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::optional<Font> Font::find(const std::string& pattern) {
  const auto path = matchFontFile(pattern);
  if (!path) return std::nullopt;
  auto face = std::make_unique<Face>();
  face->data = readFile(*path);
  // stb_truetype is given no length, so empty data has to be turned away before it reads the
  // header.
  if (face->data.empty()) return std::nullopt;
  // stbtt keeps pointers into `data`; the vector lives in the heap-held Face, so moves are safe.
  const int offset = stbtt_GetFontOffsetForIndex(face->data.data(), 0);
  // A plain font file has offset 0, a collection the offset of its first face; data that is
  // neither gives a negative value.
  if (offset < 0 || stbtt_InitFont(&face->info, face->data.data(), offset) == 0) return std::nullopt;
  return Font(std::move(face));
}

float Font::textWidth(const std::string& text, float pixelHeight) const {
  const float scale = stbtt_ScaleForPixelHeight(&face->info, pixelHeight);
  float width = 0.0f;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int advance = 0;
    int bearing = 0;
    // The cast matters where char is signed: bytes above 127 would become negative code points.
    stbtt_GetCodepointHMetrics(&face->info, static_cast<unsigned char>(text[i]), &advance, &bearing);
    width += static_cast<float>(advance) * scale;
    // Kerning belongs to a pair, so the last character adds only its advance.
    if (i + 1 < text.size()) {
      width += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(
                           &face->info, static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1])));
    }
  }
  return width;
}

std::vector<float> Font::rasterise(const std::string& text, float pixelHeight, int& width, int& height,
                                   int& baseline) const {
  const float scale = stbtt_ScaleForPixelHeight(&face->info, pixelHeight);
  int ascent = 0;
  int descent = 0;
  int lineGap = 0;
  stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &lineGap);
  baseline = static_cast<int>(std::ceil(static_cast<float>(ascent) * scale));
  // Descent is negative in font units, hence the sign change. With ascent 1000, descent -250 and
  // scale 1/64, the baseline is row 16 and the height 16 + 4 + 1 = 21.
  height = baseline + static_cast<int>(std::ceil(static_cast<float>(-descent) * scale)) + 1;
  // The two extra columns are a margin of one pixel on either side; the pen starts at 1 to match,
  // and draw() takes both off again.
  width = static_cast<int>(std::ceil(textWidth(text, pixelHeight))) + 2;
  std::vector<float> coverage(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);

  float penX = 1.0f;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int codepoint = static_cast<unsigned char>(text[i]);
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&face->info, codepoint, &advance, &bearing);
    // Sub-pixel placement keeps the spacing even at small sizes.
    const float shift = penX - std::floor(penX);
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // The box is relative to the pen on the baseline with y downwards, so y0 is negative for parts
    // above it. It must use the same shift as the bitmap call, or the size would not fit the
    // glyph.
    stbtt_GetCodepointBitmapBoxSubpixel(&face->info, codepoint, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
    const int glyphWidth = x1 - x0;
    const int glyphHeight = y1 - y0;
    // A space has an empty box: it draws nothing but still moves the pen.
    if (glyphWidth > 0 && glyphHeight > 0) {
      std::vector<unsigned char> glyph(static_cast<std::size_t>(glyphWidth) * static_cast<std::size_t>(glyphHeight));
      stbtt_MakeCodepointBitmapSubpixel(&face->info, glyph.data(), glyphWidth, glyphHeight, glyphWidth, scale, scale,
                                        shift, 0.0f, codepoint);
      const int left = static_cast<int>(std::floor(penX)) + x0;
      const int top = baseline + y0;
      for (int gy = 0; gy < glyphHeight; ++gy) {
        for (int gx = 0; gx < glyphWidth; ++gx) {
          const int x = left + gx;
          const int y = top + gy;
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          float& cell = coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
          // Neighbouring glyphs can share edge pixels, so their coverage adds up, limited to 1:
          // 200 and 100 out of 255 give full coverage.
          cell = std::min(1.0f, cell + glyph[static_cast<std::size_t>(gy * glyphWidth + gx)] / 255.0f);
        }
      }
    }
    penX += static_cast<float>(advance) * scale;
    if (i + 1 < text.size()) {
      penX += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(&face->info, codepoint,
                                                                       static_cast<unsigned char>(text[i + 1])));
    }
  }
  return coverage;
}

// `y` is the baseline, and `x` is the left edge, centre or right edge of the text according to
// `align`.
void Font::draw(Canvas& canvas, float x, float y, const std::string& text, float pixelHeight, Color color,
                Align align) const {
  int width = 0;
  int height = 0;
  int baseline = 0;
  const auto coverage = rasterise(text, pixelHeight, width, height, baseline);
  float left = x - 1.0f;
  // width - 2 is the text width without margins. With x = 100 and width 42, the grid starts at 99
  // - 20 = 79 and the text runs from 80 to 120.
  if (align == Align::kCenter) left -= 0.5f * static_cast<float>(width - 2);
  if (align == Align::kRight) left -= static_cast<float>(width - 2);
  const int originX = static_cast<int>(std::lround(left));
  const int originY = static_cast<int>(std::lround(y)) - baseline;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      canvas.blend(originX + col, originY + row, color,
                   coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)]);
    }
  }
}

// Here (x, y) is the centre of the turned text, so the grid's height spreads across x and its
// width along y.
void Font::drawUpwards(Canvas& canvas, float x, float y, const std::string& text, float pixelHeight,
                       Color color) const {
  int width = 0;
  int height = 0;
  int baseline = 0;
  const auto coverage = rasterise(text, pixelHeight, width, height, baseline);
  // Turned a quarter to the left: column `col` of the text becomes row (width - 1 - col).
  const int originX = static_cast<int>(std::lround(x - 0.5f * static_cast<float>(height)));
  const int originY = static_cast<int>(std::lround(y - 0.5f * static_cast<float>(width)));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // The first column lands lowest and the top row leftmost, so the text reads from bottom to
      // top: with width 40, column 0 goes to originY + 39.
      canvas.blend(originX + row, originY + (width - 1 - col), color,
                   coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)]);
    }
  }
}

// Regular and bold fall back separately, so they may come from different families. Either can
// still be empty if the generic name fails too, so callers must test both.
PlotFonts findPlotFonts() {
  PlotFonts fonts;
  fonts.regular = Font::find("Liberation Sans");
  fonts.bold = Font::find("Liberation Sans:bold");
  if (!fonts.regular) fonts.regular = Font::find("sans-serif");
  if (!fonts.bold) fonts.bold = Font::find("sans-serif:bold");
  return fonts;
}

}  // namespace render
