#include "tests/support/screen/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The tests' own stb, independent of the toolkit's decoder: a test that compares the toolkit's
// drawing with pictures decoded here does not take the toolkit's word for what the files hold.
// Static, so nothing clashes with the toolkit's copy in programs that link both.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace vastrel::test::screen {

namespace {

constexpr int kKnobSide = layout::kDryWetKnob.width();
constexpr int kButtonWidth = layout::kButton.width();
// The button picture stacks two states, so one state is as tall as the button on screen and the
// file is twice that.
constexpr int kButtonHalfHeight = layout::kButton.height();
static_assert(layout::kSizeKnob.width() == kKnobSide && layout::kSizeKnob.height() == kKnobSide &&
                  layout::kDryWetKnob.height() == kKnobSide,
              "both knobs show the same square frames");

int red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }
int brightness(std::uint32_t pixel) { return std::max({red(pixel), green(pixel), blue(pixel)}); }

// The largest difference of the three channels, not their sum: #102030 against #122530 gives 5,
// from green.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(red(a) - red(b)), std::abs(green(a) - green(b)), std::abs(blue(a) - blue(b))});
}

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return text;
}

Picture loadPicture(const std::string& path, std::string& error) {
  std::string why;
  Picture picture = loadPng(path, &why);
  // Appends instead of returning early, so one run names each file that failed.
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
  // For example, 200 at alpha 128 over 100 gives 150.2 and is stored as 150. The result lies
  // between the two inputs, so it fits in 8 bits and cannot spill into the neighbouring channel
  // when shifted.
  const double alpha = source[3] / 255.0;
  auto mix = [alpha](std::uint8_t top, int bottom) {
    return static_cast<std::uint32_t>(std::lround(top * alpha + bottom * (1.0 - alpha)));
  };
  return (mix(source[0], red(under)) << 16) | (mix(source[1], green(under)) << 8) | mix(source[2], blue(under));
}

/// Blends a `width` x `height` block of `picture` starting at row `sourceTop` onto `image` at x, y.
void blendBlock(Image& image, const Picture& picture, int sourceTop, int width, int height, int x, int y) {
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // The stride is the picture's full width, not the block's. Nothing here checks bounds, so
      // the caller must keep the block inside both the picture and the image.
      const std::size_t index = (static_cast<std::size_t>(sourceTop + row) * picture.width + column) * 4;
      // A reference, because the pixel is both the layer underneath and the place the result goes.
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
  // Composited over black, as a renderer that starts from a cleared buffer would.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = blend(&picture.rgba[i * 4], 0);
  return image;
}

/// Counts of one region's differing pixels.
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
    // A distance of exactly the tolerance still passes: with 3, a channel off by 3 is ignored and
    // one off by 4 is counted.
    if (distance <= kChannelTolerance) return;
    // The old count is tested, so the position and colours are stored for the first mismatch and
    // kept from then on.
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
  for (const RegionDiff& diff : diffs) {
    if (diff.mismatched == 0) continue;
    text += std::string(diff.name) + ": " + std::to_string(diff.mismatched) + " pixels differ (worst channel " +
            std::to_string(diff.worst) + "), first at " + std::to_string(diff.firstX) + "," +
            std::to_string(diff.firstY) + " shows " + hex(diff.firstActual) + " instead of " + hex(diff.firstExpected) +
            "; ";
  }
  return text;
}

// Has to come before any pixel loop: the loops run over the capture's size and index both images
// with it.
std::string sizeMismatch(const Image& actual, const Image& expected) {
  if (actual.width == expected.width && actual.height == expected.height) return {};
  return "capture is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
         std::to_string(expected.width) + "x" + std::to_string(expected.height);
}

}  // namespace

namespace {

/// Takes over what stb decoded (four channels), or records why there is nothing.
Picture adopt(stbi_uc* data, int width, int height, std::string* why) {
  if (!data) {
    if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "?";
    return Picture{};
  }
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.assign(data, data + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(data);
  return picture;
}

}  // namespace

Picture decodePng(const unsigned char* data, std::size_t size, std::string* why) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 makes stb deliver RGBA whatever the file holds, which is what adopt's size
  // calculation relies on. `channels` receives the file's own count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  return adopt(pixels, width, height, why);
}

Picture loadPng(const std::string& path, std::string* why) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  return adopt(pixels, width, height, why);
}

bool savePng(const Image& image, const std::string& path) {
  // Tested before the sizes are cast to an unsigned type below, where a negative one would turn
  // into a huge number.
  if (image.width <= 0 || image.height <= 0) return false;
  // A capture that failed halfway must not be read past its end.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) return false;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (std::uint32_t pixel : image.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(red(pixel)));
    rgb.push_back(static_cast<std::uint8_t>(green(pixel)));
    rgb.push_back(static_cast<std::uint8_t>(blue(pixel)));
  }
  // The last argument is the bytes per row: three a pixel with no padding, as packed above.
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

int knobFrame(float value) {
  // With 120 frames, 0.5 gives 59.5 and so frame 59, while 0.999 gives 118.9 and frame 118; the
  // last frame needs a value of 1.
  const double frame = std::floor(static_cast<double>(value) * (kKnobFrames - 1));
  // Written as a negation so that NaN lands on frame 0 with the negative values. Both ends are
  // settled before the cast, because converting an out-of-range double to int is undefined.
  if (!(frame > 0.0)) return 0;
  return frame >= kKnobFrames - 1 ? kKnobFrames - 1 : static_cast<int>(frame);
}

std::string describe(const Shown& shown) {
  char text[128];
  std::snprintf(text, sizeof text, "button %s, Size frame %d, Dry/Wet frame %d", shown.onOff != 0.0f ? "on" : "off",
                knobFrame(shown.size), knobFrame(shown.dryWet));
  return text;
}

Artwork::Artwork(const std::string& folder) {
  background = loadPicture(folder + "/background.png", loadError);
  button = loadPicture(folder + "/button.png", loadError);
  knob = loadPicture(folder + "/knob.png", loadError);
  creditsPicture = loadPicture(folder + "/credits.png", loadError);
  // A picture that failed to load has size 0x0, so going on would add a size complaint for a file
  // already reported.
  if (!loadError.empty()) return;
  expectSize(background, kEditorWidth, kEditorHeight, "background.png", loadError);
  expectSize(button, kButtonWidth, 2 * kButtonHalfHeight, "button.png", loadError);
  expectSize(knob, kKnobSide, kKnobSide * kKnobFrames, "knob.png", loadError);
  expectSize(creditsPicture, kEditorWidth, kEditorHeight, "credits.png", loadError);
}

Image Artwork::editor(const Shown& shown) const {
  Image image = opaque(background);
  // The strip stacks its frames vertically, so frame n starts at row n times the knob's side.
  blendBlock(image, knob, knobFrame(shown.size) * kKnobSide, kKnobSide, kKnobSide, kSizeKnobBox.left, kSizeKnobBox.top);
  blendBlock(image, knob, knobFrame(shown.dryWet) * kKnobSide, kKnobSide, kKnobSide, kDryWetKnobBox.left,
             kDryWetKnobBox.top);
  // Upper half off, lower half on; every value but zero counts as on.
  const int half = shown.onOff != 0.0f ? kButtonHalfHeight : 0;
  // `half` is the first source row: 0 for the upper state, one button height for the lower.
  blendBlock(image, button, half, kButtonWidth, kButtonHalfHeight, kButtonBox.left, kButtonBox.top);
  return image;
}

Image Artwork::credits() const { return opaque(creditsPicture); }

std::string compareEditor(const Image& actual, const Image& expected, const std::vector<Box>& skipped) {
  if (std::string bad = sizeMismatch(actual, expected); !bad.empty()) return bad;
  // The order must match the names below, because the index into this array is also the index into
  // `diffs`. The fourth entry takes the pixels that lie in none of the boxes.
  const Box controls[] = {kDryWetKnobBox, kSizeKnobBox, kButtonBox};
  std::vector<RegionDiff> diffs(4);
  diffs[0].name = "Dry/Wet knob";
  diffs[1].name = "Size knob";
  diffs[2].name = "on/off button";
  diffs[3].name = "background outside the controls";
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      // Skipped boxes are dropped before a region is chosen, so their pixels count nowhere, not
      // even as background.
      if (std::any_of(skipped.begin(), skipped.end(), [x, y](const Box& b) { return b.contains(x, y); })) continue;
      int region = 3;
      for (int i = 0; i < 3; ++i) {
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

std::string checkCaption(const Image& actual, const Box& box, const char* name) {
  // Keeps the reads below inside the capture, which may be smaller than the window if reading it
  // back failed.
  if (box.right > actual.width || box.bottom > actual.height) return std::string(name) + ": outside the capture; ";
  int litFrame = 0;
  int firstX = -1;
  int firstY = -1;
  std::uint32_t firstLit = 0;
  int bright = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const std::uint32_t pixel = actual.at(x, y);
      const bool onFrame = x == box.left || x == box.right - 1 || y == box.top || y == box.bottom - 1;
      if (!onFrame) {
        // Takes the darkest channel, so a pixel must be near white to count: pure red has a
        // minimum of 0 and is not taken for text.
        if (std::min({red(pixel), green(pixel), blue(pixel)}) >= 200) ++bright;
        continue;
      }
      // Text is clipped to the control, not to the inside of its frame, so a descender may run
      // over the frame, but only where it continues from the pixel just inside. A lit frame
      // pixel next to a dark inside is a frame in the wrong colour or a box in the wrong place.
      const int innerX = std::clamp(x, box.left + 1, box.right - 2);
      const int innerY = std::clamp(y, box.top + 1, box.bottom - 2);
      const int inner = brightness(actual.at(innerX, innerY));
      // The increment stands last so that short-circuiting counts just the pixels that pass both
      // tests. With a tolerance of 3, a frame pixel of 120 beside an inner 118 passes as running
      // text, but beside an inner 0 it is counted.
      if (brightness(pixel) > kChannelTolerance && brightness(pixel) > inner + kChannelTolerance && litFrame++ == 0) {
        firstX = x;
        firstY = y;
        firstLit = pixel;
      }
    }
  }
  // A few letters in white at size 12 light far more than this; a box without text none.
  constexpr int kMinimumBrightPixels = 8;
  std::string text;
  if (litFrame > 0) {
    text += std::string(name) + ": " + std::to_string(litFrame) + " frame pixels are not black (first at " +
            std::to_string(firstX) + "," + std::to_string(firstY) + ": " + hex(firstLit) + "); ";
  }
  if (bright < kMinimumBrightPixels) {
    text += std::string(name) + ": only " + std::to_string(bright) + " bright pixels inside, no visible text; ";
  }
  return text;
}

ScreenCheck showsEditor(const Artwork& artwork, const Shown& shown) {
  // The expected image is built once, here, and held by the lambda, so the check can run
  // repeatedly and does not need the artwork to stay alive.
  return [expected = artwork.editor(shown)](const Image& actual) {
    // The caption boxes are left out of the picture comparison and judged by checkCaption instead;
    // the three reports are joined, so one failure does not hide another.
    return compareEditor(actual, expected, {kDryWetCaptionBox, kSizeCaptionBox}) +
           checkCaption(actual, kDryWetCaptionBox, "Dry/Wet caption") +
           checkCaption(actual, kSizeCaptionBox, "Size caption");
  };
}

ScreenCheck showsCredits(const Artwork& artwork) {
  return
      [expected = artwork.credits()](const Image& actual) { return compareWhole(actual, expected, "credits picture"); };
}

}  // namespace vastrel::test::screen
