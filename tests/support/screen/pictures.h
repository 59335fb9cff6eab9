// What the editor should look like on a screen, built from the picture files themselves: the
// expected screen for a set of values, and comparisons with a captured screen that say where
// they differ. The same on every platform; reading the screen back is each window test's part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "resources/layout.h"
#include "tests/support/screen/image.h"

namespace vastrel::test::screen {

/// Window pixels: left, top, right, bottom (right and bottom exclusive).
struct Box {
  int left, top, right, bottom;
  constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  constexpr int centreX() const { return (left + right) / 2; }
  constexpr int centreY() const { return (top + bottom) / 2; }
};

/// A layout rectangle as a box.
constexpr Box boxOf(const layout::LayoutRect& r) { return Box{r.left, r.top, r.right, r.bottom}; }

inline constexpr int kEditorWidth = layout::kWindowWidth;
inline constexpr int kEditorHeight = layout::kWindowHeight;
inline constexpr Box kDryWetKnobBox = boxOf(layout::kDryWetKnob);
inline constexpr Box kSizeKnobBox = boxOf(layout::kSizeKnob);
inline constexpr Box kButtonBox = boxOf(layout::kButton);
inline constexpr Box kDryWetCaptionBox = boxOf(layout::kDryWetCaption);
inline constexpr Box kSizeCaptionBox = boxOf(layout::kSizeCaption);
inline constexpr int kKnobFrames = layout::kKnobFrames;

/// Per-channel tolerance for comparing captures with composited pictures: the renderer blends
/// in premultiplied 8-bit steps, the expectation in straight alpha, so channels may round
/// differently by a count or two.
inline constexpr int kChannelTolerance = 3;

/// A straight (not premultiplied) RGBA picture as decoded from its file.
struct Picture {
  /// Columns; 0 when it could not be decoded.
  int width = 0;
  /// Rows; 0 when it could not be decoded.
  int height = 0;
  /// Four bytes a pixel (red, green, blue, alpha), rows top-down.
  std::vector<std::uint8_t> rgba;
};

/// Decodes PNG bytes; an empty picture, and the decoder's reason in `why` if given, when they are no PNG.
Picture decodePng(const unsigned char* data, std::size_t size, std::string* why = nullptr);
/// Reads and decodes a PNG file (a path the program's C library opens); empty, with the
/// decoder's reason in `why` if given, on failure.
Picture loadPng(const std::string& path, std::string* why = nullptr);
/// Writes an image as an RGB PNG file; false when it could not be written.
bool savePng(const Image& image, const std::string& path);

/// The values the controls are expected to show.
struct Shown {
  float onOff = 1.0f;
  float size = 0.5f;
  float dryWet = 0.5f;
};

/// The film-strip frame a knob shows for a value: floor(value x 119), within the strip.
int knobFrame(float value);
/// "button on, Size frame 59, Dry/Wet frame 59", for failure messages.
std::string describe(const Shown& shown);

/// The four picture files of the editor.
class Artwork {
public:
  /// Loads them from `folder` (a path the program's C library opens).
  explicit Artwork(const std::string& folder);
  /// Empty when all four loaded with the sizes the layout is built on.
  const std::string& error() const { return loadError; }

  /// The background, the knob frames blended over it, then the button half.
  Image editor(const Shown& shown) const;
  /// The credits picture as it covers the whole window.
  Image credits() const;

private:
  Picture background, button, knob, creditsPicture;
  std::string loadError;
};

/// Compares `actual` with `expected` region by region (the knobs, the button, and the rest of
/// the window), leaving out `skipped` boxes. Empty when they match; otherwise, for each region
/// that differs, how many pixels, the worst channel and the first pixel.
std::string compareEditor(const Image& actual, const Image& expected, const std::vector<Box>& skipped);
/// Compares whole images; same report.
std::string compareWhole(const Image& actual, const Image& expected, const char* what);
/// A caption: an opaque black box with a one-pixel black frame and bright text inside.
/// Empty when `actual` shows that inside `box`.
std::string checkCaption(const Image& actual, const Box& box, const char* name);

/// Empty when the capture is right, else what is wrong with it.
using ScreenCheck = std::function<std::string(const Image&)>;
/// The editor showing `shown`: the pictures everywhere but in the captions, and both captions.
ScreenCheck showsEditor(const Artwork& artwork, const Shown& shown);
/// The credits picture over the whole window.
ScreenCheck showsCredits(const Artwork& artwork);

}  // namespace vastrel::test::screen
