/*
 * Builds the pictures the editor should show from its PNG files and compares screen captures with
 * them. Artwork loads the files and checks their sizes, gathering problems in loadError, which has
 * to be empty before editor() or credits() is used. editor() flattens the background and blends
 * the control pictures over it; compareEditor and compareWhole count the pixels that differ from
 * such a picture, while checkCaption judges a caption box without one. These checks answer with
 * text, and an empty string means the capture passed.
 */
#include "tests/win32_editor/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vastrel::win32test {

namespace {

// The knob picture is a column of square frames and the button picture two stacked halves, 114
// rows in all. The Artwork constructor holds the files to these sizes.
constexpr int kKnobSide = 32;
constexpr int kButtonWidth = 55;
constexpr int kButtonHalfHeight = 57;

// Pixels are packed as 0xRRGGBB, so #123456 has red 0x12. The mask drops whatever sits in the top
// byte.
std::uint32_t red(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
std::uint32_t green(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
std::uint32_t blue(std::uint32_t pixel) { return pixel & 0xFF; }

// Right and bottom are exclusive, as usual for a RECT, so rectangles that share an edge never both
// claim a pixel.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The largest difference of the three channels, not their sum: #102030 against #132830 gives 8.
// The casts to int come before the subtraction because unsigned values would wrap below zero.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  const int dr = std::abs(static_cast<int>(red(a)) - static_cast<int>(red(b)));
  const int dg = std::abs(static_cast<int>(green(a)) - static_cast<int>(green(b)));
  const int db = std::abs(static_cast<int>(blue(a)) - static_cast<int>(blue(b)));
  return std::max({dr, dg, db});
}

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return text;
}

Picture loadPicture(const std::string& path, std::string& error) {
  std::string why;
  Picture picture = loadPng(path, &why);
  // Appending lets one run name each file that failed. The empty picture is still returned, so the
  // caller has to look at the error text.
  if (picture.rgba.empty()) error += "cannot decode " + path + " (" + why + "); ";
  return picture;
}

void expectSize(const Picture& picture, int width, int height, const char* name, std::string& error) {
  if (picture.width != width || picture.height != height) {
    error += std::string(name) + " is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
             ", the layout needs " + std::to_string(width) + "x" + std::to_string(height) + "; ";
  }
}

/// Source-over in straight alpha, rounded to the nearest count.
std::uint32_t blend(const std::uint8_t* source, std::uint32_t under) {
  // White at alpha 128 over black gives 255 * 128 / 255 = 128 in each channel, #808080. The pixel
  // underneath counts as fully opaque.
  const double alpha = source[3] / 255.0;
  auto mix = [alpha](std::uint8_t top, std::uint32_t bottom) {
    return static_cast<std::uint32_t>(std::lround(top * alpha + static_cast<double>(bottom) * (1.0 - alpha)));
  };
  return (mix(source[0], red(under)) << 16) | (mix(source[1], green(under)) << 8) | mix(source[2], blue(under));
}

/// Blends a `width` x `height` block of `picture` starting at row `sourceTop` onto `image` at x, y.
void blendBlock(Image& image, const Picture& picture, int sourceTop, int width, int height, int x, int y) {
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // Four bytes per pixel, rows without padding: the lower button half starts at 57 * 55 * 4 =
      // 12540. Nothing here checks bounds, so the block must lie inside both pictures.
      const std::size_t index = (static_cast<std::size_t>(sourceTop + row) * picture.width + column) * 4;
      std::uint32_t& pixel = image.at(x + column, y + row);
      pixel = blend(&picture.rgba[index], pixel);
    }
  }
}

Image opaque(const Picture& picture) {
  Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // Composited over black, as a renderer that starts from a cleared buffer would.
    image.pixels[i] = blend(&picture.rgba[i * 4], 0);
  }
  return image;
}

/// Counts of one region's differing pixels.
struct RegionDiff {
  // The first position and colours mean something only once mismatched is above zero.
  const char* name = "";
  int mismatched = 0;
  int worst = 0;
  int firstX = -1;
  int firstY = -1;
  std::uint32_t firstActual = 0;
  std::uint32_t firstExpected = 0;
};

// Regions without a mismatch add nothing, so a full match gives the empty string.
std::string report(const std::vector<RegionDiff>& diffs) {
  std::string text;
  for (const RegionDiff& diff : diffs) {
    if (diff.mismatched == 0) continue;
    text += std::string(diff.name) + ": " + std::to_string(diff.mismatched) + " pixels differ (worst channel " +
            std::to_string(diff.worst) + "), first at " + std::to_string(diff.firstX) + "," +
            std::to_string(diff.firstY) + " shows " + hex(diff.firstActual) + " instead of " + hex(diff.firstExpected) +
            "; ";
  }
  return text;
}

void count(RegionDiff& diff, int x, int y, std::uint32_t actual, std::uint32_t expected) {
  const int distance = channelDistance(actual, expected);
  if (distance <= kChannelTolerance) return;
  // The old count is tested, so only the first mismatch is recorded. Callers scan row by row,
  // which makes it the topmost one, and the leftmost in its row.
  if (diff.mismatched++ == 0) {
    diff.firstX = x;
    diff.firstY = y;
    diff.firstActual = actual;
    diff.firstExpected = expected;
  }
  diff.worst = std::max(diff.worst, distance);
}

// Has to run before any pixel loop, because the loops use the capture's coordinates to read the
// expected image too.
std::string sizeMismatch(const Image& actual, const Image& expected) {
  if (actual.width == expected.width && actual.height == expected.height) return {};
  return "capture is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
         std::to_string(expected.width) + "x" + std::to_string(expected.height);
}

}  // namespace

int knobFrame(float value) {
  const double frame = std::floor(static_cast<double>(value) * (kKnobFrames - 1));
  // Written as a negation so that NaN, which fails every comparison, lands on frame 0 along with
  // negative values. Both limits are applied before the cast, since converting an out-of-range
  // double to int is undefined. A value of 1.5 gives the last frame.
  if (!(frame > 0.0)) return 0;
  return frame >= kKnobFrames - 1 ? kKnobFrames - 1 : static_cast<int>(frame);
}

Artwork::Artwork(const std::string& folder) {
  background = loadPicture(folder + "/background.png", loadError);
  button = loadPicture(folder + "/button.png", loadError);
  knob = loadPicture(folder + "/knob.png", loadError);
  creditsPicture = loadPicture(folder + "/credits.png", loadError);
  // A picture that failed to load has no useful size, so checking it would only bury the real
  // cause.
  if (!loadError.empty()) return;
  expectSize(background, kEditorWidth, kEditorHeight, "background.png", loadError);
  expectSize(button, kButtonWidth, 2 * kButtonHalfHeight, "button.png", loadError);
  expectSize(knob, kKnobSide, kKnobSide * kKnobFrames, "knob.png", loadError);
  expectSize(creditsPicture, kEditorWidth, kEditorHeight, "credits.png", loadError);
}

Image Artwork::editor(const Shown& shown) const {
  Image image = opaque(background);
  // The frame number times the frame height is the first source row: frame 3 starts at row 96.
  blendBlock(image, knob, knobFrame(shown.size) * kKnobSide, kKnobSide, kKnobSide, kSizeKnobRect.left,
             kSizeKnobRect.top);
  blendBlock(image, knob, knobFrame(shown.dryWet) * kKnobSide, kKnobSide, kKnobSide, kDryWetKnobRect.left,
             kDryWetKnobRect.top);
  // Upper half off, lower half on; every value but zero counts as on.
  const int half = shown.onOff != 0.0f ? kButtonHalfHeight : 0;
  blendBlock(image, button, half, kButtonWidth, kButtonHalfHeight, kButtonRect.left, kButtonRect.top);
  return image;
}

Image Artwork::credits() const { return opaque(creditsPicture); }

std::string compareEditor(const Image& actual, const Image& expected, const std::vector<RECT>& skipped) {
  if (std::string bad = sizeMismatch(actual, expected); !bad.empty()) return bad;
  struct Named {
    const char* name;
    RECT rect;
  };
  const Named controls[] = {
      {"Dry/Wet knob", kDryWetKnobRect}, {"Size knob", kSizeKnobRect}, {"on/off button", kButtonRect}};
  // The first three entries follow the order of controls, and the last takes whatever lies outside
  // them.
  std::vector<RegionDiff> diffs(4);
  for (int i = 0; i < 3; ++i) diffs[i].name = controls[i].name;
  diffs[3].name = "background outside the controls";
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (std::any_of(skipped.begin(), skipped.end(), [x, y](const RECT& r) { return inside(r, x, y); })) continue;
      int region = 3;
      for (int i = 0; i < 3; ++i) {
        if (inside(controls[i].rect, x, y)) region = i;
      }
      count(diffs[region], x, y, actual.at(x, y), expected.at(x, y));
    }
  }
  return report(diffs);
}

std::string compareWhole(const Image& actual, const Image& expected, const char* what) {
  if (std::string bad = sizeMismatch(actual, expected); !bad.empty()) return bad;
  std::vector<RegionDiff> diffs(1);
  diffs[0].name = what;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) count(diffs[0], x, y, actual.at(x, y), expected.at(x, y));
  }
  return report(diffs);
}

std::string checkCaption(const Image& actual, const RECT& box, const char* name) {
  if (box.right > actual.width || box.bottom > actual.height) return std::string(name) + ": outside the capture; ";
  // The strongest channel counts, so a pure red frame pixel is as lit as a white one.
  auto brightness = [](std::uint32_t pixel) {
    return static_cast<int>(std::max({red(pixel), green(pixel), blue(pixel)}));
  };
  int lightFrame = 0;
  int firstX = -1;
  int firstY = -1;
  std::uint32_t firstLight = 0;
  int bright = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const std::uint32_t pixel = actual.at(x, y);
      const bool onFrame = x == box.left || x == box.right - 1 || y == box.top || y == box.bottom - 1;
      if (!onFrame) {
        // Here the weakest channel decides, so only near-white pixels count as text and a
        // saturated colour does not.
        if (std::min({red(pixel), green(pixel), blue(pixel)}) >= 200) ++bright;
        continue;
      }
      // Text is clipped to the control, not to the inside of its frame, so a descender may run
      // over the frame; such ink continues from the pixels just inside (antialiased, so from any
      // of the three). A lit frame pixel next to a dark inside is a frame in the wrong colour or
      // a box in the wrong place.
      const int innerX = std::clamp(x, static_cast<int>(box.left) + 1, static_cast<int>(box.right) - 2);
      // Clamping moves a frame pixel to the nearest one inside, so the top left corner looks at
      // left + 1, top + 1. The box must be at least 3 pixels wide and high, or the clamp limits
      // would cross.
      const int innerY = std::clamp(y, static_cast<int>(box.top) + 1, static_cast<int>(box.bottom) - 2);
      int inner = 0;
      for (int d = -1; d <= 1; ++d) {
        const bool alongRow = y == box.top || y == box.bottom - 1;
        const int nx =
            alongRow ? std::clamp(innerX + d, static_cast<int>(box.left) + 1, static_cast<int>(box.right) - 2) : innerX;
        const int ny =
            alongRow ? innerY : std::clamp(innerY + d, static_cast<int>(box.top) + 1, static_cast<int>(box.bottom) - 2);
        inner = std::max(inner, brightness(actual.at(nx, ny)));
      }
      // The increment stands last so that it runs only for pixels that fail both brightness tests;
      // it counts them all, while the body keeps just the first.
      if (brightness(pixel) > kChannelTolerance && brightness(pixel) > inner + kChannelTolerance && lightFrame++ == 0) {
        firstX = x;
        firstY = y;
        firstLight = pixel;
      }
    }
  }
  // A few letters in white at size 12 light far more than this; a box without text none.
  constexpr int kMinimumBrightPixels = 8;
  std::string text;
  if (lightFrame > 0) {
    text += std::string(name) + ": " + std::to_string(lightFrame) + " frame pixels are not black (first at " +
            std::to_string(firstX) + "," + std::to_string(firstY) + ": " + hex(firstLight) + "); ";
  }
  if (bright < kMinimumBrightPixels) {
    text += std::string(name) + ": only " + std::to_string(bright) + " bright pixels inside, no visible text; ";
  }
  return text;
}

}  // namespace vastrel::win32test
