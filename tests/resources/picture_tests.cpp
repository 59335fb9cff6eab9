// The pictures as the editor will find them: compiled into the program and, on Windows, as
// resources of the executable. These checks catch a wrong or re-drawn picture that no longer
// fits the layout the editor relies on (sizes, frame order, which half is lit, transparency).

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "resources/embedded.h"
#include "resources/ids.h"
#include "resources/layout.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace layout = vastrel::layout;

constexpr int kKnobFrames = layout::kKnobFrames;
constexpr int kKnobCell = layout::kSizeKnob.width();

struct Decoded {
  std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};
  int width = 0;
  int height = 0;
  int channelsInFile = 0;

  const unsigned char* at(int x, int y) const { return pixels.get() + 4 * (y * width + x); }
};

/// Decodes to RGBA whatever the file holds; channelsInFile tells what it really holds.
Decoded decode(int id) {
  Decoded out;
  const vastrel::EmbeddedResource png = vastrel::findEmbeddedResource(id);
  if (png.data == nullptr) return out;
  out.pixels.reset(
      stbi_load_from_memory(png.data, static_cast<int>(png.size), &out.width, &out.height, &out.channelsInFile, 4));
  return out;
}

struct ExpectedPicture {
  int id;
  const char* name;
  int width;
  int height;
};

constexpr ExpectedPicture kPictures[] = {
    // The window is the background's size; the credits cover it all.
    {vastrel::kBackgroundBitmapId, "background", layout::kWindowWidth, layout::kWindowHeight},
    // Off above on, each state the button's rectangle.
    {vastrel::kButtonBitmapId, "button", layout::kButton.width(), 2 * layout::kButton.height()},
    // The film strip: each frame the knob's rectangle.
    {vastrel::kKnobBitmapId, "knob", layout::kSizeKnob.width(), layout::kSizeKnob.height() * kKnobFrames},
    {vastrel::kCreditsBitmapId, "credits", layout::kWindowWidth, layout::kWindowHeight},
};

// Both knobs draw from the one strip, and every area lies inside the window.
static_assert(layout::kDryWetKnob.width() == layout::kSizeKnob.width() &&
              layout::kDryWetKnob.height() == layout::kSizeKnob.height());
static_assert(layout::kSizeKnob.width() == layout::kSizeKnob.height(), "the knob frames are square");

TEST(Layout, EveryAreaLiesInsideTheWindow) {
  const struct {
    const char* name;
    layout::LayoutRect rect;
  } areas[] = {
      {"dry/wet knob", layout::kDryWetKnob},
      {"size knob", layout::kSizeKnob},
      {"dry/wet caption", layout::kDryWetCaption},
      {"size caption", layout::kSizeCaption},
      {"button", layout::kButton},
      {"credits", layout::kCreditsArea},
  };
  for (const auto& area : areas) {
    SCOPED_TRACE(area.name);
    EXPECT_GE(area.rect.left, 0);
    EXPECT_GE(area.rect.top, 0);
    EXPECT_LT(area.rect.left, area.rect.right);
    EXPECT_LT(area.rect.top, area.rect.bottom);
    EXPECT_LE(area.rect.right, layout::kWindowWidth);
    EXPECT_LE(area.rect.bottom, layout::kWindowHeight);
  }
}

TEST(EmbeddedPictures, EachDecodesAsRgbaAtItsSize) {
  for (const ExpectedPicture& expected : kPictures) {
    SCOPED_TRACE(expected.name);
    const Decoded picture = decode(expected.id);
    ASSERT_NE(picture.pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(picture.width, expected.width);
    EXPECT_EQ(picture.height, expected.height);
    EXPECT_EQ(picture.channelsInFile, 4);
  }
}

TEST(EmbeddedPictures, UnknownIdsFindNothing) {
  for (int id : {0, 1, 2, 127, 132, 133, 255, -128, 1 << 16}) {
    SCOPED_TRACE(id);
    const vastrel::EmbeddedResource none = vastrel::findEmbeddedResource(id);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);
  }
}

// The window-sized pictures cover the whole window, so nothing behind them may show through.
TEST(EmbeddedPictures, WindowPicturesAreOpaque) {
  for (int id : {vastrel::kBackgroundBitmapId, vastrel::kCreditsBitmapId}) {
    SCOPED_TRACE(id);
    const Decoded picture = decode(id);
    ASSERT_NE(picture.pixels, nullptr);
    int transparent = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) transparent += picture.at(x, y)[3] != 255;
    EXPECT_EQ(transparent, 0);
  }
}

const unsigned char* knobFrame(const Decoded& strip, int frame) { return strip.at(0, frame * kKnobCell); }

constexpr std::size_t kKnobFrameBytes = 4u * kKnobCell * kKnobCell;

/// Pixels of the value arc: clearly blue and mostly opaque.
int bluePixels(const Decoded& strip, int frame) {
  int count = 0;
  for (int y = 0; y < kKnobCell; ++y) {
    for (int x = 0; x < kKnobCell; ++x) {
      const unsigned char* p = strip.at(x, frame * kKnobCell + y);
      count += p[3] > 128 && p[2] > p[0] + 60 && p[2] > 150;
    }
  }
  return count;
}

TEST(KnobStrip, EveryFrameDiffersFromTheNext) {
  const Decoded strip = decode(vastrel::kKnobBitmapId);
  ASSERT_NE(strip.pixels, nullptr);
  ASSERT_EQ(strip.height, kKnobFrames * kKnobCell);
  for (int k = 0; k + 1 < kKnobFrames; ++k) {
    EXPECT_NE(std::memcmp(knobFrame(strip, k), knobFrame(strip, k + 1), kKnobFrameBytes), 0)
        << "frames " << k << " and " << k + 1 << " are the same";
  }
  EXPECT_NE(std::memcmp(knobFrame(strip, 0), knobFrame(strip, kKnobFrames - 1), kKnobFrameBytes), 0);
}

// Frame 0 is the minimum: no value arc yet; the arc grows down the strip.
TEST(KnobStrip, ValueArcGrowsFromTheFirstFrameToTheLast) {
  const Decoded strip = decode(vastrel::kKnobBitmapId);
  ASSERT_NE(strip.pixels, nullptr);
  const int first = bluePixels(strip, 0);
  const int middle = bluePixels(strip, 59);
  const int last = bluePixels(strip, kKnobFrames - 1);
  EXPECT_EQ(first, 0);
  EXPECT_LT(first, middle);
  EXPECT_LT(middle, last);
}

// The strip is drawn over the background: each cell is clear at its corners and solid in the
// middle, where the knob is.
TEST(KnobStrip, KnobIsOpaqueOnAClearCell) {
  const Decoded strip = decode(vastrel::kKnobBitmapId);
  ASSERT_NE(strip.pixels, nullptr);
  constexpr int kLast = kKnobCell - 1;
  for (int k = 0; k < kKnobFrames; ++k) {
    SCOPED_TRACE(k);
    const int top = k * kKnobCell;
    for (auto [x, y] : {std::pair{0, 0}, {kLast, 0}, {0, kLast}, {kLast, kLast}}) EXPECT_EQ(strip.at(x, top + y)[3], 0);
    for (int y = 10; y < 22; ++y)
      for (int x = 10; x < 22; ++x) ASSERT_EQ(strip.at(x, top + y)[3], 255) << x << "," << y;
  }
}

/// Sum of red over a half of the button picture, weighted by coverage.
std::uint64_t redWeight(const Decoded& button, int half) {
  std::uint64_t sum = 0;
  const int rows = button.height / 2;
  for (int y = half * rows; y < (half + 1) * rows; ++y)
    for (int x = 0; x < button.width; ++x) sum += button.at(x, y)[0] * button.at(x, y)[3];
  return sum;
}

TEST(ButtonPicture, LowerHalfIsTheLitOne) {
  const Decoded button = decode(vastrel::kButtonBitmapId);
  ASSERT_NE(button.pixels, nullptr);
  ASSERT_EQ(button.height % 2, 0);
  const std::size_t halfBytes = 4u * button.width * (button.height / 2);
  EXPECT_NE(std::memcmp(button.at(0, 0), button.at(0, button.height / 2), halfBytes), 0);
  // Amber light: the on half carries far more red than the unlit one.
  EXPECT_GT(redWeight(button, 1), 2 * redWeight(button, 0));
}

#ifdef _WIN32
// The module resources and the compiled-in copies must be the same files.
TEST(ModuleResources, MatchTheEmbeddedPictures) {
  for (const ExpectedPicture& expected : kPictures) {
    SCOPED_TRACE(expected.name);
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(expected.id), L"PNG");
    ASSERT_NE(found, nullptr) << "error " << GetLastError();
    HGLOBAL loaded = LoadResource(nullptr, found);
    ASSERT_NE(loaded, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    const DWORD size = SizeofResource(nullptr, found);
    const vastrel::EmbeddedResource embedded = vastrel::findEmbeddedResource(expected.id);
    ASSERT_EQ(size, embedded.size);
    EXPECT_EQ(std::memcmp(bytes, embedded.data, size), 0);
  }
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(132), L"PNG"), nullptr);
}
#endif

}  // namespace
