#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/canvas.h"

namespace render {

enum class Align { kLeft, kCenter, kRight };

/// A TrueType face found through fontconfig and rasterised with stb_truetype; ASCII text only,
/// which is all the plot writes.
class Font {
public:
  /// Loads the best match for a fontconfig pattern such as "Liberation Sans:bold"; nothing when
  /// no usable file is installed.
  static std::optional<Font> find(const std::string& pattern);

  float textWidth(const std::string& text, float pixelHeight) const;
  /// Draws with the baseline at y; x is the left end, the centre or the right end per `align`.
  void draw(Canvas& canvas, float x, float y, const std::string& text, float pixelHeight, Color color,
            Align align = Align::kLeft) const;
  /// Draws reading upwards (turned a quarter left), centred on (x, y), the baseline on the right.
  void drawUpwards(Canvas& canvas, float x, float y, const std::string& text, float pixelHeight,
                   Color color) const;

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

private:
  struct Face;
  explicit Font(std::unique_ptr<Face> face);
  /// Coverage of the text as a small bitmap, with the baseline at row `baseline`.
  std::vector<float> rasterise(const std::string& text, float pixelHeight, int& width, int& height,
                               int& baseline) const;

  std::unique_ptr<Face> face;
};

/// The regular and bold faces the plot uses; either may be missing.
struct PlotFonts {
  std::optional<Font> regular;
  std::optional<Font> bold;
};

PlotFonts findPlotFonts();

}  // namespace render
