// The software renderer on its own: blending, clipping, picture blits, the dirty region, text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "toolkit/cdrawcontext.h"
#include "toolkit/draw/blend.h"
#include "toolkit/draw/dirtyregion.h"
#include "toolkit/draw/font.h"
#include "toolkit/draw/pixelbuffer.h"
#include "toolkit/platform/platform.h"

namespace {

using vastrel::toolkit::DirtyRegion;
using vastrel::toolkit::Font;
using vastrel::toolkit::Image;
using vastrel::toolkit::IRect;
using vastrel::toolkit::PixelBuffer;

// Each channel is the source plus the destination times (255 - source alpha) / 255. Alpha follows
// the same rule, so half white over opaque black stays opaque: 0x80 + 0x7F = 0xFF.
TEST(Blend, SourceOverOfPremultipliedWords) {
  struct Case {
    const char* name;
    std::uint32_t src, dst, expected;
  };
  const Case cases[] = {
      {"opaque source replaces", 0xFF102030, 0xFFA0B0C0, 0xFF102030},
      {"transparent source keeps", 0x00000000, 0xFFA0B0C0, 0xFFA0B0C0},
      // Half-transparent white (premultiplied 0x80) over opaque black: 0x80 + 0 * 127/255.
      {"half white over black", 0x80808080, 0xFF000000, 0xFF808080},
      // 0x80 red over opaque blue: blue keeps 127/255 of 0xFF = 0x7F.
      {"half red over blue", 0x80800000, 0xFF0000FF, 0xFF80007F},
      {"anything over transparent", 0x40201000, 0x00000000, 0x40201000},
      // A malformed source (colour above alpha) saturates instead of wrapping into the next channel.
      {"malformed source saturates", 0x80FF0000, 0xFFFF0000, 0xFFFF0000},
  };
  for (const Case& c : cases) EXPECT_EQ(vastrel::toolkit::sourceOver(c.src, c.dst), c.expected) << c.name;
}

TEST(Blend, PremultiplyAndMulDivAreExactAtTheEnds) {
  EXPECT_EQ(vastrel::toolkit::premultiplied(255, 128, 0, 255), 0xFFFF8000u);
  EXPECT_EQ(vastrel::toolkit::premultiplied(255, 255, 255, 0), 0x00000000u);
  EXPECT_EQ(vastrel::toolkit::premultiplied(255, 255, 255, 128), 0x80808080u);
  // Runs through every byte value, because opaque and fully transparent pixels must come through
  // blending unchanged. Dividing by 256 with a shift would already turn 255 * 255 into 254.
  for (std::uint32_t x = 0; x <= 255; ++x) {
    EXPECT_EQ(vastrel::toolkit::mulDiv255(x, 255), x);
    EXPECT_EQ(vastrel::toolkit::mulDiv255(x, 0), 0u);
  }
}

// Gives each pixel a colour that names its position, with y in the green byte and x in the blue
// one: (3, 2) is 0xFF000203. A blit that is off by one pixel therefore shows up as a wrong value.
// This holds for widths up to 256.
Image checkerImage(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(y * 256 + x));
  // Pixels were pushed row by row, the order in which the image is indexed.
  return image;
}

TEST(PixelBuffer, StartsOpaqueBlackAndAnswersZeroOutside) {
  PixelBuffer buffer(4, 3);
  EXPECT_EQ(buffer.pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(buffer.pixel(3, 2), 0xFF000000u);
  // The first column past the right edge. Zero is fully transparent, so it cannot be mistaken for
  // the opaque black a new buffer holds.
  EXPECT_EQ(buffer.pixel(4, 0), 0u);
  EXPECT_EQ(buffer.pixel(-1, 0), 0u);
  const auto view = buffer.view();
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.height, 3);
  // The stride counts pixels, not bytes: 4 for a width of 4.
  EXPECT_EQ(view.stride, 4);
}

TEST(PixelBuffer, NonsenseSizesStayBounded) {
  // One negative side is enough to leave no storage, even though the height of 10 is usable.
  PixelBuffer negative(-5, 10);
  EXPECT_EQ(negative.width(), 0);
  EXPECT_EQ(negative.view().pixels, nullptr);
  negative.fillRect({0, 0, 10, 10}, 0xFFFFFFFF);  // nothing to draw into, and no crash
  // An oversized side is cut to the limit instead of being allocated or refused.
  PixelBuffer huge(1 << 30, 1);
  EXPECT_EQ(huge.width(), PixelBuffer::kMaxSide);
}

TEST(PixelBuffer, FillRespectsClipAndBounds) {
  PixelBuffer buffer(10, 10);
  // The clip is half-open, so it covers columns and rows 2 to 5, which gives the 16 white pixels
  // counted below. The fill reaches far beyond the buffer on purpose, so both limits are at work.
  buffer.setClip({2, 2, 6, 6});
  buffer.fillRect({-100, -100, 100, 100}, 0xFFFFFFFF);
  int white = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool insideClip = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(buffer.pixel(x, y), insideClip ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
      white += buffer.pixel(x, y) == 0xFFFFFFFFu;
    }
  EXPECT_EQ(white, 16);
}

TEST(PixelBuffer, FrameRectIsOnePixelInsideTheRect) {
  PixelBuffer buffer(8, 8);
  // The corners belong to two edges each, and that is where a double blend would happen: 0x80 over
  // black gives 0x80, and again over that about 0xC0.
  buffer.frameRect({1, 1, 6, 5}, 0x80808080);  // half white: a pixel blended twice would be brighter
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
      // Right and bottom are exclusive, so for {1, 1, 6, 5} the far edges are column 5 and row 4.
      const bool edge = inside && (x == 1 || x == 5 || y == 1 || y == 4);
      EXPECT_EQ(buffer.pixel(x, y), edge ? 0xFF808080u : 0xFF000000u) << x << "," << y;
    }
}

TEST(PixelBuffer, DrawImageUsesTheSourceOffsetAndCutsToPictureAndClip) {
  const Image image = checkerImage(8, 8);
  struct Case {
    const char* name;
    IRect source;
    int destX, destY;
    IRect clip;
  };
  // The destination is where the source rect's corner lands, even when that corner lies outside
  // the picture. For the source starting at (-2, -3) and drawn at (4, 4), picture pixel (0, 0)
  // appears at (6, 7) and not at (4, 4).
  const Case cases[] = {
      {"whole picture", {0, 0, 8, 8}, 1, 1, {0, 0, 12, 12}},
      {"source offset", {3, 2, 7, 6}, 0, 0, {0, 0, 12, 12}},
      {"source past the picture", {5, 5, 12, 12}, 2, 2, {0, 0, 12, 12}},
      {"source before the picture", {-2, -3, 4, 4}, 4, 4, {0, 0, 12, 12}},
      {"clipped destination", {0, 0, 8, 8}, 2, 2, {4, 3, 7, 12}},
      {"destination off the buffer", {0, 0, 8, 8}, -5, 9, {0, 0, 12, 12}},
  };
  for (const Case& c : cases) {
    PixelBuffer buffer(12, 12);
    buffer.setClip(c.clip);
    buffer.drawImage(image, c.source, c.destX, c.destY);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        // Works backwards from each buffer pixel to the picture pixel that should be there. With
        // the destination at -5, column 0 shows picture column 5.
        const int sx = x - c.destX + c.source.left;
        const int sy = y - c.destY + c.source.top;
        const bool fromSource = sx >= c.source.left && sx < c.source.right && sy >= c.source.top &&
                                sy < c.source.bottom && sx >= 0 && sy >= 0 && sx < 8 && sy < 8;
        const bool inClip = x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom;
        // The picture is opaque, so a drawn pixel equals its source exactly and everything else
        // keeps the initial black.
        const std::uint32_t expected = fromSource && inClip ? image.at(sx, sy) : 0xFF000000u;
        ASSERT_EQ(buffer.pixel(x, y), expected) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(PixelBuffer, EmptyImageDrawsNothing) {
  PixelBuffer buffer(4, 4);
  // The image has no pixels at all, so the source rect has to be cut to the picture before
  // anything is read.
  buffer.drawImage(Image{}, {0, 0, 4, 4}, 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(buffer.pixel(x, y), 0xFF000000u);
}

TEST(DirtyRegion, MergesWhatTouchesAndKeepsWhatIsApart) {
  struct Case {
    const char* name;
    std::vector<IRect> added;
    std::vector<IRect> expected;
  };
  // Sharing a side merges without covering extra pixels, while the bounds of two rects meeting at
  // a corner would be 81 pixels for the 41 added. In the bridge case {1, 0, 5, 2} first joins {0,
  // 0, 2, 2} into {0, 0, 5, 2}, and only then is the result checked against {4, 0, 6, 2}.
  const Case cases[] = {
      {"empty rects are dropped", {{3, 3, 3, 9}, {0, 0, 0, 0}}, {}},
      {"contained rect adds nothing", {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
      {"side by side become one", {{0, 0, 5, 5}, {5, 0, 9, 5}}, {{0, 0, 9, 5}}},
      {"overlapping become their bounds", {{0, 0, 5, 5}, {3, 3, 8, 8}}, {{0, 0, 8, 8}}},
      {"corner contact stays apart", {{0, 0, 5, 5}, {5, 5, 9, 9}}, {{0, 0, 5, 5}, {5, 5, 9, 9}}},
      {"disjoint stay apart", {{0, 0, 2, 2}, {10, 10, 12, 12}}, {{0, 0, 2, 2}, {10, 10, 12, 12}}},
      // The third rect bridges the first two, and the merge must then swallow both.
      {"a bridge merges a chain", {{0, 0, 2, 2}, {4, 0, 6, 2}, {1, 0, 5, 2}}, {{0, 0, 6, 2}}},
  };
  for (const Case& c : cases) {
    DirtyRegion region;
    for (const IRect& r : c.added) region.add(r);
    // The lists are compared in order, so rects kept apart must come back in the order they were
    // added.
    EXPECT_EQ(region.rects(), c.expected) << c.name;
  }
}

TEST(DirtyRegion, ManySeparateRectsCollapseToTheirBounds) {
  DirtyRegion region;
  // Each rect is 2 wide with a gap of 8 to the next, so none of them merge by touching and only
  // the limit on the count can join them.
  for (int i = 0; i < 20; ++i) region.add({i * 10, 0, i * 10 + 2, 2});
  ASSERT_LE(region.rects().size(), DirtyRegion::kMaxRects);
  // Whatever the grouping, every added pixel is still covered.
  for (int i = 0; i < 20; ++i) {
    bool covered = false;
    for (const IRect& r : region.rects()) covered |= vastrel::toolkit::contains(r, {i * 10, 0, i * 10 + 2, 2});
    EXPECT_TRUE(covered) << i;
  }
  // The last rect starts at 19 * 10 and is 2 wide, hence 192.
  EXPECT_EQ(region.bounds(), (IRect{0, 0, 192, 2}));
  region.clear();
  EXPECT_TRUE(region.empty());
}

TEST(PixelRect, RoundsOutwardsAndSurvivesNonsense) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CRect rect;
    IRect expected;
  };
  // Left and top round down, right and bottom round up, so a partly covered pixel is included:
  // 1.5..3.5 becomes 1..4. NaN gives an empty rect, and huge values are held at 2^24 either way,
  // because converting them straight to int would be undefined and widths taken from them must
  // still fit.
  const Case cases[] = {
      {CRect(1, 2, 3, 4), {1, 2, 3, 4}},
      {CRect(1.5, 2.5, 3.5, 4.5), {1, 2, 4, 5}},
      {CRect(nan, nan, nan, nan), {0, 0, 0, 0}},
      {CRect(-1e300, -1e300, 1e300, 1e300), {-(1 << 24), -(1 << 24), 1 << 24, 1 << 24}},
  };
  for (const Case& c : cases) EXPECT_EQ(vastrel::toolkit::toPixelRect(c.rect), c.expected);
}

// The captions' font as the system gives it; tests that need it skip where there is none.
const Font& arial() { return Font::systemFont(vastrel::toolkit::kDefaultFontFamily); }

/// Bounds of every pixel that is not opaque black.
IRect inkBounds(const PixelBuffer& buffer) {
  // Starts inside out, with left and top at the far edges and right and bottom at zero, so the
  // first inked pixel sets all four sides. Without ink it stays that way and counts as empty.
  IRect ink{buffer.width(), buffer.height(), 0, 0};
  for (int y = 0; y < buffer.height(); ++y)
    for (int x = 0; x < buffer.width(); ++x)
      if (buffer.pixel(x, y) != 0xFF000000u)
        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
  return ink;
}

TEST(Font, CentresTextBothWaysWithAntialiasedEdges) {
  if (!arial().valid()) GTEST_SKIP() << "no system font for Arial in this build";
  PixelBuffer buffer(60, 20);
  // The centre to aim for is (30, 10).
  const IRect box{5, 3, 55, 17};
  arial().drawCentered(buffer, "Size", box, 12.0, 0xFFFFFFFF);
  const IRect ink = inkBounds(buffer);
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR((ink.left + ink.right) / 2.0, (box.left + box.right) / 2.0, 1.5);
  // Ascent and descent are centred, so capitals without descenders sit a little above the middle.
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (box.top + box.bottom) / 2.0, 2.5);
  // 12 pixels per em: a capital is about 0.72 em tall.
  EXPECT_GE(ink.height(), 7);
  // 0.72 * 12 is about 8.6 rows; the range leaves room for antialiased rows and small differences
  // between fonts.
  EXPECT_LE(ink.height(), 11);
  bool partial = false;
  bool full = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const std::uint32_t p = buffer.pixel(x, y);
      const std::uint32_t level = p & 0xFF;
      // Coverage scales all three channels alike, so unequal ones would mean they were blended
      // differently.
      ASSERT_EQ(p, 0xFF000000u | level << 16 | level << 8 | level) << "white over black stays grey";
      // Levels from 200 up to 0xEF count as neither partial nor full, which keeps nearly covered
      // pixels from deciding either check.
      partial |= level > 0 && level < 200;
      full |= level >= 0xF0;
    }
  EXPECT_TRUE(partial) << "edges are antialiased";
  EXPECT_TRUE(full) << "stems are fully covered";
}

TEST(Font, MeasureGrowsWithTextAndSize) {
  if (!arial().valid()) GTEST_SKIP() << "no system font for Arial in this build";
  EXPECT_EQ(arial().measure("", 12.0), 0.0);
  const double size = arial().measure("Size", 12.0);
  EXPECT_GT(size, 15.0);
  EXPECT_LT(size, 30.0);
  // Width grows in proportion to the size; half a pixel is allowed for rounding.
  EXPECT_NEAR(arial().measure("Size", 24.0), 2.0 * size, 0.5);
  EXPECT_GT(arial().measure("Dry/Wet", 12.0), size);
}

TEST(Font, LongOddTextStaysInsideTheBoxAndClip) {
  if (!arial().valid()) GTEST_SKIP() << "no system font for Arial in this build";
  std::string text(5000, 'W');
  // Far wider than the box, so centring puts the start of the text well to the left of it. The
  // tail ends in a lead byte with nothing after it, where a decoder must not read past the end of
  // the string.
  text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xFF\xC3";  // valid UTF-8, then broken sequences
  for (double size : {12.0, 1e9, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    PixelBuffer buffer(40, 20);
    // Cuts the box at 30 instead of 35, so the box and the clip each have an edge that matters.
    buffer.setClip({0, 0, 30, 20});
    arial().drawCentered(buffer, text, {5, 5, 35, 15}, size, 0xFFFFFFFF);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Ink is allowed only where box and clip overlap: x from 5 to 29 and y from 5 to 14.
        if (x < 5 || x >= 30 || y < 5 || y >= 15) {
          ASSERT_EQ(buffer.pixel(x, y), 0xFF000000u) << size;
        }
      }
    }
  }
}

TEST(Font, UnreadableFontDataGivesAnInvalidFontThatDrawsNothing) {
  std::vector<unsigned char> truncated = {0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0};  // 9 tables, none present
  // A 12-byte header and one 16-byte table record, and nothing behind them.
  std::vector<unsigned char> tableOutside(12 + 16, 0);
  tableOutside[1] = 1;
  tableOutside[5] = 1;          // one table ...
  // The top byte of the record's big-endian offset, which makes it 0x7F000000 against 28 bytes of
  // data.
  tableOutside[12 + 8] = 0x7F;  // ... whose offset lies far past the end
  const std::vector<std::vector<unsigned char>> inputs = {
      {}, {1, 2, 3}, truncated, tableOutside, std::vector<unsigned char>(4096, 0xAB)};
  for (const auto& bytes : inputs) {
    // An unreadable font is still an object whose methods can be called: it measures zero and
    // leaves the buffer alone.
    const Font font(bytes);
    EXPECT_FALSE(font.valid());
    EXPECT_EQ(font.measure("text", 12.0), 0.0);
    PixelBuffer buffer(10, 10);
    font.drawCentered(buffer, "text", {0, 0, 10, 10}, 12.0, 0xFFFFFFFF);
    EXPECT_TRUE(inkBounds(buffer).empty());
  }
}

TEST(Font, SystemFontForAnUnknownFamilyFallsBackOrStaysEmpty) {
  // Either the system substitutes a font or there is none; both are usable without a crash.
  const Font& font = Font::systemFont("No Such Family 12345");
  PixelBuffer buffer(30, 20);
  font.drawCentered(buffer, "x", {0, 0, 30, 20}, 12.0, 0xFFFFFFFF);
  // Callers hold on to the reference, so asking again must return the same object, even when it is
  // an empty font.
  EXPECT_EQ(&Font::systemFont("No Such Family 12345"), &font) << "loaded once and kept";
}

}  // namespace
