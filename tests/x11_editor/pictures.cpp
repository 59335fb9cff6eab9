/*
 * Decodes four PNG files, composites them in software into the expected screen and compares
 * captures with it pixel by pixel. Artwork's constructor loads the pictures and gathers the
 * failures in one string, which has to be checked before an image is built, because the blending
 * indexes the decoded bytes by the layout's sizes. The comparisons check dimensions first, then
 * tally differing pixels per region and turn the tallies into text, with an empty string for a
 * match. Pixels are 32-bit values with red, green and blue in the low 24 bits; the top byte is
 * ignored.
 */
#include "tests/x11_editor/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vastrel::x11test {

namespace {

// These have to agree with the boxes in the header: 72 - 40 = 32 for a knob, 63 - 8 = 55 and 138 -
// 81 = 57 for the button.
constexpr int kKnobSide = 32;
constexpr int kButtonWidth = 55;
constexpr int kButtonHalfHeight = 57;

int red(std::uint32_t p) { return (p >> 16) & 0xFF; }
int green(std::uint32_t p) { return (p >> 8) & 0xFF; }
int blue(std::uint32_t p) { return p & 0xFF; }

// The largest difference of the three channels, not their sum: a pixel off by 2 in each is at
// distance 2 and within tolerance.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(red(a) - red(b)), std::abs(green(a) - green(b)), std::abs(blue(a) - blue(b))});
}

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return text;
}

/// Source-over in straight alpha, rounded to the nearest count.
std::uint32_t blend(const unsigned char* source, std::uint32_t under) {
  const double alpha = source[3] / 255.0;
  auto mix = [alpha](unsigned char top, int bottom) {
    return static_cast<std::uint32_t>(std::lround(top * alpha + bottom * (1.0 - alpha)));
  };
  // Each mix lies between its two inputs, so it fits in 8 bits and the shifted channels cannot
  // overlap. For example, 200 at alpha 128 over 100 gives 150.
  return (mix(source[0], red(under)) << 16) | (mix(source[1], green(under)) << 8) | mix(source[2], blue(under));
}

struct RegionDiff {
  const char* name = "";
  int mismatched = 0;
  int worst = 0;
  int firstX = -1;
  int firstY = -1;
  std::uint32_t firstActual = 0;
  std::uint32_t firstExpected = 0;

  void count(int x, int y, std::uint32_t actual, std::uint32_t expected) {
    const int distance = channelDistance(actual, expected);
    if (distance <= kChannelTolerance) return;
    // The callers scan row by row, so the pixel kept here is the leftmost one in the topmost
    // differing row.
    if (mismatched++ == 0) {
      firstX = x;
      firstY = y;
      firstActual = actual;
      firstExpected = expected;
    }
    worst = std::max(worst, distance);
  }
};

std::string report(const std::vector<RegionDiff>& diffs) {
  std::string text;
  for (const RegionDiff& d : diffs) {
    if (d.mismatched == 0) continue;
    text += std::string(d.name) + ": " + std::to_string(d.mismatched) + " pixels differ (worst channel " +
            std::to_string(d.worst) + "), first at " + std::to_string(d.firstX) + "," + std::to_string(d.firstY) +
            " shows " + hex(d.firstActual) + " instead of " + hex(d.firstExpected) + "; ";
  }
  return text;
}

// Has to come back empty before pixels are compared, since the loops use the capture's dimensions
// to index both images.
std::string sizeMismatch(const Image& actual, const Image& expected) {
  if (actual.width == expected.width && actual.height == expected.height) return {};
  return "capture is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
         std::to_string(expected.width) + "x" + std::to_string(expected.height);
}

}  // namespace

// 0.5 gives floor(59.5) = 59, and the last frame, 119, is reached only from 1.0 upwards.
int knobFrame(float value) {
  const double frame = std::floor(static_cast<double>(value) * (kKnobFrames - 1));
  // Written as a negation so that NaN, which fails every comparison, also lands on frame 0 and is
  // never cast to int.
  if (!(frame > 0.0)) return 0;
  // Clamped while still a double, because casting a value too large for int is undefined.
  return frame >= kKnobFrames - 1 ? kKnobFrames - 1 : static_cast<int>(frame);
}

std::string describe(const Shown& shown) {
  char text[128];
  std::snprintf(text, sizeof text, "button %s, Size frame %d, Dry/Wet frame %d", shown.onOff != 0.0f ? "on" : "off",
                knobFrame(shown.size), knobFrame(shown.dryWet));
  return text;
}

// Failures are appended to loadError, so one run names every bad file. An undecodable file yields
// an empty picture; one of the wrong size is still returned with its real dimensions.
Artwork::Picture Artwork::load(const std::string& path, int width, int height) {
  Picture picture;
  int w = 0;
  int h = 0;
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds; the byte count and the indexing elsewhere
  // depend on it.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) {
    loadError += "cannot decode " + path + "; ";
    return picture;
  }
  picture.width = w;
  picture.height = h;
  picture.rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(data);
  if (w != width || h != height) {
    loadError += path + " is " + std::to_string(w) + "x" + std::to_string(h) + ", the layout needs " +
                 std::to_string(width) + "x" + std::to_string(height) + "; ";
  }
  return picture;
}

Artwork::Artwork(const std::string& folder) {
  background = load(folder + "/background.png", kEditorWidth, kEditorHeight);
  button = load(folder + "/button.png", kButtonWidth, 2 * kButtonHalfHeight);
  // One column of 120 frames, so the strip has to be 32 x 3840.
  knob = load(folder + "/knob.png", kKnobSide, kKnobSide * kKnobFrames);
  creditsPicture = load(folder + "/credits.png", kEditorWidth, kEditorHeight);
}

Image Artwork::opaque(const Picture& picture) const {
  Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  // Composited over black, as the frame starts from a cleared buffer.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = blend(&picture.rgba[i * 4], 0);
  return image;
}

// Blends a block whose source starts at row sourceTop and column 0. Knob frame 59, for instance,
// starts at row 59 x 32 = 1888. The block must lie inside both the picture and the image.
void Artwork::blendBlock(Image& image, const Picture& picture, int sourceTop, int width, int height, int x,
                         int y) const {
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const std::size_t index = (static_cast<std::size_t>(sourceTop + row) * picture.width + column) * 4;
      image.at(x + column, y + row) = blend(&picture.rgba[index], image.at(x + column, y + row));
    }
  }
}

// The captions are not drawn, so their boxes have to be skipped when a capture that shows them is
// compared.
Image Artwork::editor(const Shown& shown) const {
  // The background comes first because every later blend reads the pixels already beneath it.
  Image image = opaque(background);
  blendBlock(image, knob, knobFrame(shown.size) * kKnobSide, kKnobSide, kKnobSide, kSizeKnobBox.left, kSizeKnobBox.top);
  blendBlock(image, knob, knobFrame(shown.dryWet) * kKnobSide, kKnobSide, kKnobSide, kDryWetKnobBox.left,
             kDryWetKnobBox.top);
  // Upper half off, lower half on; every value but zero counts as on.
  blendBlock(image, button, shown.onOff != 0.0f ? kButtonHalfHeight : 0, kButtonWidth, kButtonHalfHeight,
             kButtonBox.left, kButtonBox.top);
  return image;
}

// Blended over black rather than over the editor, so no control is expected to show through.
Image Artwork::credits() const { return opaque(creditsPicture); }

std::string compareEditor(const Image& actual, const Image& expected, const std::vector<Box>& skipped) {
  if (std::string bad = sizeMismatch(actual, expected); !bad.empty()) return bad;
  const Box controls[] = {kDryWetKnobBox, kSizeKnobBox, kButtonBox};
  // The first three entries follow the order of controls; the fourth takes every pixel outside
  // them.
  std::vector<RegionDiff> diffs(4);
  diffs[0].name = "Dry/Wet knob";
  diffs[1].name = "Size knob";
  diffs[2].name = "on/off button";
  diffs[3].name = "background outside the controls";
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      // A skipped pixel counts for no region, even where the rectangle overlaps a control.
      if (std::any_of(skipped.begin(), skipped.end(), [x, y](const Box& b) { return b.contains(x, y); })) continue;
      int region = 3;
      for (int i = 0; i < 3; ++i) {
        // The control boxes do not overlap, so at most one of them matches.
        if (controls[i].contains(x, y)) region = i;
      }
      diffs[region].count(x, y, actual.at(x, y), expected.at(x, y));
    }
  }
  return report(diffs);
}

std::string compareWhole(const Image& actual, const Image& expected, const char* what) {
  if (std::string bad = sizeMismatch(actual, expected); !bad.empty()) return bad;
  std::vector<RegionDiff> diffs(1);
  diffs[0].name = what;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) diffs[0].count(x, y, actual.at(x, y), expected.at(x, y));
  }
  return report(diffs);
}

// The box needs non-negative left and top edges and at least three pixels each way, or the clamps
// below would get a lower bound above the upper one.
std::string checkCaption(const Image& actual, const Box& box, const char* name) {
  if (box.right > actual.width || box.bottom > actual.height) return std::string(name) + ": outside the capture; ";
  // The strongest channel, so a frame pixel tinted in just one colour does not pass for black.
  auto brightness = [](std::uint32_t p) { return std::max({red(p), green(p), blue(p)}); };
  int bright = 0;
  int litFrame = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const std::uint32_t p = actual.at(x, y);
      const bool onFrame = x == box.left || x == box.right - 1 || y == box.top || y == box.bottom - 1;
      if (!onFrame) {
        // Here the weakest channel decides, so a strongly coloured pixel does not count as white
        // text.
        if (std::min({red(p), green(p), blue(p)}) >= 200) ++bright;
        continue;
      }
      // Ink may run over the frame only where it continues from just inside.
      const int ix = std::clamp(x, box.left + 1, box.right - 2);
      // The nearest pixel inside the frame: in a box from 28,10 to 78,24 the corner 28,10 maps to
      // 29,11, and 28,15 to 29,15.
      const int iy = std::clamp(y, box.top + 1, box.bottom - 2);
      // A frame pixel of 90 beside an inner 200 is accepted as running ink; the same 90 beside an
      // inner 0 is counted.
      if (brightness(p) > kChannelTolerance && brightness(p) > brightness(actual.at(ix, iy)) + kChannelTolerance) {
        ++litFrame;
      }
    }
  }
  std::string text;
  if (litFrame > 0) text += std::string(name) + ": " + std::to_string(litFrame) + " frame pixels are not black; ";
  // A few letters in white at size 12 light far more than this; a box without text none.
  if (bright < 8) text += std::string(name) + ": only " + std::to_string(bright) + " bright pixels, no visible text; ";
  return text;
}

// The buffer is sized from width and height but filled from pixels, so the two must agree. Rows
// are packed without padding, hence the stride of width x 3.
bool savePng(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<unsigned char>(red(image.pixels[i]));
    rgb[i * 3 + 1] = static_cast<unsigned char>(green(image.pixels[i]));
    rgb[i * 3 + 2] = static_cast<unsigned char>(blue(image.pixels[i]));
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

}  // namespace vastrel::x11test
