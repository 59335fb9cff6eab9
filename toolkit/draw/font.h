// Text: TrueType fonts from the system, rasterised with stb_truetype into antialiased coverage.
// One lookup and one rasteriser for every program: the editor's captions go straight into the
// pixel buffer; the command-line tools take the coverage as a mask and blend it themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/draw/irect.h"
#include "toolkit/draw/pixelbuffer.h"

namespace vastrel::toolkit {

/// What bytes that are not UTF-8 are drawn as.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// The code points of UTF-8 text. Each maximal ill-formed subsequence (a stray continuation
/// byte, a cut-off, overlong or surrogate sequence, anything past U+10FFFF) becomes one U+FFFD,
/// so bad bytes show where they are and the text around them survives.
std::u32string decodeUtf8(std::string_view text);
/// UTF-8 of code points; a value that is no Unicode scalar value is written as U+FFFD.
std::string encodeUtf8(std::u32string_view text);

/// One glyph's coverage, 0..255 row by row, with its top-left corner at (left, top).
struct GlyphMask {
  const std::uint8_t* coverage;
  int width;
  int height;
  int left;
  int top;
};

/// A line of text as one coverage mask, for targets other than the pixel buffer.
struct TextMask {
  int width = 0;
  int height = 0;
  int left = 0;          ///< where column 0 lies, relative to the pen's start
  int top = 0;           ///< where row 0 lies, relative to the baseline (negative: above it)
  double advance = 0.0;  ///< how far the pen moved: the text's width for alignment
  std::vector<std::uint8_t> coverage;
};

class Font {
public:
  /// Font sizes are cut to this range; bigger glyphs would only mean huge temporary masks.
  static constexpr double kMinPixelSize = 1.0;
  static constexpr double kMaxPixelSize = 256.0;

  /// Reads the font in `data` (a TrueType file or the first font of a collection); invalid if unreadable.
  explicit Font(std::vector<unsigned char> data);
  /// Frees the parsed tables with the bytes.
  ~Font();
  /// The parsed tables point into the bytes, so a font is never copied.
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// True when the bytes held a readable font.
  bool valid() const { return info != nullptr; }
  /// True when the font has its own glyph for `codePoint` (not the missing-glyph box).
  bool hasGlyph(char32_t codePoint) const;
  /// The width the text advances at `pixelSize` pixels per em; 0 for an invalid font.
  double measure(std::string_view text, double pixelSize) const;
  /// Height above the baseline and depth below it (both positive) at `pixelSize` pixels per em.
  double ascent(double pixelSize) const;
  double descent(double pixelSize) const;
  /// Draws `text` centred both ways in `box`, the baseline placed so that ascent and descent
  /// sit evenly about the box's middle; clipped to the box and to the buffer's clip.
  void drawCentered(PixelBuffer& buffer, std::string_view text, const IRect& box, double pixelSize,
                    std::uint32_t color) const;

  /// Glyph by glyph, the pen starting at (penX, baseline): `sink(context, glyph)` for each glyph
  /// with ink that reaches right of `clipLeft`, stopping once the pen passes `clipRight`.
  using GlyphSink = void (*)(void* context, const GlyphMask& glyph);
  void drawGlyphs(std::string_view text, double pixelSize, double penX, int baseline, int clipLeft, int clipRight,
                  GlyphSink sink, void* context) const;

  /// [any] The font of the given family from the system, loaded on first use and kept for the
  /// module's life. Through fontconfig the name may carry properties after a colon ("Liberation
  /// Sans:bold"). Defined by the platform's font file, which knows where the system keeps them.
  static const Font& systemFont(const char* family);

  /// Reads a family's font file: the bytes, or nothing when the system has no such family.
  using FontLoader = std::vector<unsigned char> (*)(const char* family);
  /// [any] The font `load` gives for `family`, read on the first call for that family and kept
  /// for the module's life: how systemFont hands the system's fonts to this library.
  static const Font& cached(const char* family, FontLoader load);

private:
  friend class FontStack;
  struct Info;
  /// Where drawCentered starts the pen, and the size it draws at.
  struct Placement {
    double size;
    double penX;
    int baseline;
  };
  Placement centred(std::string_view text, const IRect& box, double pixelSize) const;

  std::vector<unsigned char> bytes;
  std::unique_ptr<Info> info;
};

/// Faces tried in turn for each code point, the first that has the glyph drawing it: a title in
/// a script the main face lacks, or a U+FFFD, still shows. Vertical metrics are the first face's.
class FontStack {
public:
  FontStack() = default;
  /// Invalid faces are left out.
  explicit FontStack(const std::vector<const Font*>& faces);

  /// True when at least one face is usable.
  explicit operator bool() const { return !faces.empty(); }
  double measure(std::u32string_view text, double pixelSize) const;
  double ascent(double pixelSize) const;
  double descent(double pixelSize) const;
  /// The whole line as one mask (up to 16384 pixels of it); empty for an empty text or stack.
  TextMask rasterise(std::u32string_view text, double pixelSize) const;
  /// `text` if it fits in `maxWidth`; else its longest start that fits with an ellipsis after
  /// it (trailing spaces dropped); else the ellipsis alone, or nothing if even that is too wide.
  std::u32string fit(std::u32string_view text, double pixelSize, double maxWidth) const;

private:
  std::vector<const Font*> faces;
};

/// The family every caption uses unless told otherwise.
inline constexpr const char* kDefaultFontFamily = "Arial";

inline void Font::drawCentered(PixelBuffer& buffer, std::string_view text, const IRect& box, double pixelSize,
                               std::uint32_t color) const {
  if (!valid() || text.empty() || box.empty()) return;
  const Placement place = centred(text, box, pixelSize);
  const IRect savedClip = buffer.clip();
  buffer.setClip(intersect(savedClip, box));
  const IRect clip = buffer.clip();
  struct Target {
    PixelBuffer& buffer;
    std::uint32_t color;
  } target{buffer, color};
  drawGlyphs(
      text, place.size, place.penX, place.baseline, clip.left, clip.right,
      [](void* context, const GlyphMask& g) {
        auto* t = static_cast<Target*>(context);
        t->buffer.drawMask(g.coverage, g.width, g.height, g.left, g.top, t->color);
      },
      &target);
  buffer.setClip(savedClip);
}

}  // namespace vastrel::toolkit
