// Text for the captions: a TrueType font from the system, rasterised with stb_truetype into
// antialiased coverage and blended into the pixel buffer.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/draw/irect.h"

namespace vastrel::toolkit {

class PixelBuffer;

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
  /// The width the text advances at `pixelSize` pixels per em; 0 for an invalid font.
  double measure(std::string_view text, double pixelSize) const;
  /// Draws `text` centred both ways in `box`, the baseline placed so that ascent and descent
  /// sit evenly about the box's middle; clipped to the box and to the buffer's clip.
  void drawCentered(PixelBuffer& buffer, std::string_view text, const IRect& box, double pixelSize,
                    std::uint32_t color) const;

  /// The font of the given family from the system, loaded on first use and kept for the module's life.
  static const Font& systemFont(const char* family);

private:
  struct Info;

  std::vector<unsigned char> bytes;
  std::unique_ptr<Info> info;
};

/// The family every caption uses unless told otherwise.
inline constexpr const char* kDefaultFontFamily = "Arial";

}  // namespace vastrel::toolkit
