// How each control looks in the frame's pixels, read back through the headless window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/toolkit/editor_fixture.h"
#include "tests/support/toolkit/pictures.h"
#include "toolkit/draw/font.h"
#include "toolkit/vstgui.h"

namespace {

namespace headless = vastrel::toolkit::headless;
using vastrel::test::toolkit::Rgba;
using vastrel::test::toolkit::ScopedPicture;

constexpr int kStripId = 2101;
constexpr int kButtonId = 2102;
constexpr int kGreyId = 2103;
constexpr int kSmallId = 2104;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGrey = vastrel::test::toolkit::opaque(90, 90, 90);

class Drawing : public vastrel::test::toolkit::EditorFixture {
protected:
  /// True when every pixel of the 32 x 32 knob at left, top shows strip frame `frame`.
  ::testing::AssertionResult knobShows(int left, int top, int expectedFrame) {
    const auto view = headless::paint(window());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t got = headless::pixelAt(view, left + x, top + y);
        if (got != vastrel::test::toolkit::stripWord(expectedFrame, x, y))
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << got
                                               << ", not frame " << std::dec << expectedFrame;
      }
    return ::testing::AssertionSuccess();
  }

  ScopedPicture strip{kStripId, 32, 32 * 120, vastrel::test::toolkit::stripPixel};
  ScopedPicture button{kButtonId, 55, 114, vastrel::test::toolkit::buttonPixel};
  // This picture is as large as the frame, so as a background it leaves no black showing and
  // anything drawn over it stands out.
  ScopedPicture grey{kGreyId, 171, 149, [](int, int) { return Rgba{90, 90, 90, 255}; }};
};

TEST_F(Drawing, KnobShowsStripFrameFloorOfValueTimes119) {
  auto* bitmap = new CBitmap(kStripId);
  auto* knob = add(new CAnimKnob(CRect(40, 30, 72, 62), editor, 2, 120, 32, bitmap));
  // The knob holds its own reference to the bitmap, so the one from new can be dropped at once.
  bitmap->forget();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    int frame;
  };
  // 1.5 is held to 1.0, below 0 and NaN to 0; 0.999 is still one short of the last frame.
  const Case cases[] = {{0.0f, 0},          {0.5f, 59}, {1.0f, 119}, {1.5f, 119}, {0.999f, 118},
                        {1.0f / 119.0f, 1}, {-3.0f, 0}, {nan, 0},    {0.25f, 29}};
  // The frame is the value times 119, rounded down: 0.5 gives 59.5 and so 59, 0.25 gives 29.75 and
  // so 29. 1/119 sits right on a boundary, where the product must still reach 1 despite float
  // rounding.
  for (const Case& c : cases) {
    knob->setValue(c.value);
    frame()->idle();
    EXPECT_TRUE(knobShows(40, 30, c.frame)) << "value " << c.value;
  }
}

TEST_F(Drawing, KnobFrameHonoursThePictureOffset) {
  auto* bitmap = new CBitmap(kStripId);
  // The offset moves the window onto the strip: with y = 64 frame 0 shows strip frame 2.
  auto* knob = add(new CAnimKnob(CRect(10, 10, 42, 42), editor, 1, 118, 32, bitmap, CPoint(0, 64)));
  bitmap->forget();
  knob->setValue(0.0f);
  EXPECT_TRUE(knobShows(10, 10, 2));
  // With 118 frames the value 1 selects frame 117. The offset of 64 pixels adds two frames of 32,
  // which gives 119, the last one in the strip.
  knob->setValue(1.0f);
  frame()->idle();
  EXPECT_TRUE(knobShows(10, 10, 119));
}

TEST_F(Drawing, ButtonShowsLowerHalfOnlyAtMaximum) {
  auto* bitmap = new CBitmap(kButtonId);
  auto* onOff = add(new COnOffButton(CRect(8, 81, 63, 138), editor, 0, bitmap));
  bitmap->forget();
  struct Case {
    float value;
    bool on;
  };
  for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}, Case{0.3f, false}, Case{2.0f, true}}) {
    onOff->setValue(c.value);
    frame()->idle();
    const auto view = headless::paint(window());
    for (int y = 0; y < 57; ++y)
      for (int x = 0; x < 55; ++x)
        ASSERT_EQ(headless::pixelAt(view, 8 + x, 81 + y), vastrel::test::toolkit::buttonWord(c.on, x, y))
            << "value " << c.value << " at " << x << "," << y;
  }
}

TEST_F(Drawing, BackgroundSitsAtTheTopLeftAndBlackFillsTheRest) {
  const ScopedPicture small(kSmallId, 20, 10, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 20), 7, 255};
  });
  auto* bitmap = new CBitmap(kSmallId);
  frame()->setBackground(bitmap);
  bitmap->forget();
  const auto view = headless::paint(window());
  for (int y = 0; y < 149; ++y)
    for (int x = 0; x < 171; ++x) {
      const bool inPicture = x < 20 && y < 10;
      const std::uint32_t expected = inPicture ? vastrel::test::toolkit::opaque(static_cast<std::uint8_t>(x * 10),
                                                                                static_cast<std::uint8_t>(y * 20), 7)
                                               : kBlack;
      ASSERT_EQ(headless::pixelAt(view, x, y), expected) << x << "," << y;
    }
}

TEST_F(Drawing, TransparentBackgroundBlendsOverBlack) {
  const ScopedPicture halfWhite(kSmallId, 4, 4, [](int, int) { return Rgba{255, 255, 255, 128}; });
  auto* bitmap = new CBitmap(kSmallId);
  frame()->setBackground(bitmap);
  bitmap->forget();
  // White at alpha 128 over black gives 255 * 128 / 255 = 128, or 0x80 in each channel, and the
  // result is opaque.
  EXPECT_EQ(paintedPixel(1, 1), 0xFF808080u);
  // Painting the same place again must not blend the picture twice.
  frame()->invalidRect(CRect(0, 0, 4, 4));
  // Blending over the earlier result would give about 128 + 128 * 127 / 255 = 192 instead, so the
  // black has to be laid down again before the picture.
  EXPECT_EQ(paintedPixel(1, 1), 0xFF808080u);
}

TEST_F(Drawing, LabelIsAnOpaqueBlackBoxWithABlackFrame) {
  auto* bitmap = new CBitmap(kGreyId);
  frame()->setBackground(bitmap);
  bitmap->forget();
  auto* label = add(new CTextLabel(CRect(28, 10, 78, 24), "", nullptr, 0));
  EXPECT_EQ(label->getFontColor(), kWhiteCColor);
  EXPECT_EQ(label->getFontSize(), 12.0);
  const auto view = headless::paint(window());
  // The scan reaches two pixels past the box on each side, so a label that draws outside its
  // rectangle is caught too.
  for (int y = 8; y < 26; ++y)
    for (int x = 26; x < 80; ++x) {
      // Right and bottom are exclusive: column 78 and row 24 already belong to the background.
      const bool inBox = x >= 28 && x < 78 && y >= 10 && y < 24;
      ASSERT_EQ(headless::pixelAt(view, x, y), inBox ? kBlack : kGrey) << x << "," << y;
    }
  // The frame is there, one pixel wide; black on black by default, so give it a colour to see it.
  label->setFrameColor(CColor{0, 0, 255, 255});
  frame()->idle();
  const auto framed = headless::paint(window());
  for (int y = 10; y < 24; ++y)
    for (int x = 28; x < 78; ++x) {
      const bool edge = x == 28 || x == 77 || y == 10 || y == 23;
      // Pixels are alpha, red, green, blue from the high byte down, so opaque blue is 0xFF0000FF.
      ASSERT_EQ(headless::pixelAt(framed, x, y), edge ? 0xFF0000FFu : kBlack) << x << "," << y;
    }
}

TEST_F(Drawing, LabelTextIsWhiteAndCentred) {
  if (!vastrel::toolkit::Font::systemFont("Arial").valid()) GTEST_SKIP() << "no system font for Arial in this build";
  auto* bitmap = new CBitmap(kGreyId);
  frame()->setBackground(bitmap);
  bitmap->forget();
  add(new CTextLabel(CRect(28, 10, 78, 24), "Dry/Wet", nullptr, 0));
  const auto view = headless::paint(window());
  // The bounds start inside out, so the first lit pixel sets all four of them. Right and bottom
  // are kept one past the last lit pixel.
  int left = 171, right = 0, top = 149, bottom = 0;
  std::uint32_t brightest = 0;
  for (int y = 10; y < 24; ++y)
    for (int x = 28; x < 78; ++x) {
      const std::uint32_t p = headless::pixelAt(view, x, y);
      const std::uint32_t level = p & 0xFF;
      // Equal channels rule out coloured edges on the glyphs as well as a tinted font colour.
      ASSERT_EQ(p, kBlack | level << 16 | level << 8 | level) << "only shades of white on black, at " << x << "," << y;
      const bool edge = x == 28 || x == 77 || y == 10 || y == 23;
      if (edge) continue;  // the frame itself may be overdrawn by a descender, no more
      if (level == 0) continue;
      brightest = std::max(brightest, level);
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  ASSERT_GT(right, left) << "text was drawn";
  // Smoothed edges are darker than the font colour, so at least one nearly full pixel is needed to
  // show that the text is white and not grey.
  EXPECT_GE(brightest, 0xF0u);
  // The centre of the box is (28 + 78) / 2 = 53 across and (10 + 24) / 2 = 17 down. The vertical
  // tolerance is wider because capitals, ascenders and the tail of the y do not spread evenly
  // around the middle of the line.
  EXPECT_NEAR((left + right) / 2.0, 53.0, 1.5);
  EXPECT_NEAR((top + bottom) / 2.0, 17.0, 2.5);
  // No shadow: nothing of the text leaks out of the box onto the background.
  for (int x = 26; x < 80; ++x) EXPECT_EQ(headless::pixelAt(view, x, 24), kGrey);
}

TEST_F(Drawing, MissingPictureDrawsNothing) {
  auto* bitmap = new CBitmap(kGreyId);
  frame()->setBackground(bitmap);
  bitmap->forget();
  // No picture has this id. The bitmap object still exists, with a size of zero, and can be handed
  // to controls.
  auto* missing = new CBitmap(999);
  EXPECT_EQ(missing->getWidth(), 0.0);
  // Sizes that follow a missing picture are zero, as the editor computes them.
  auto* knob = add(new CAnimKnob(CRect(40, 30, 72, 62), editor, 1, 120, missing->getHeight() / 120, missing));
  auto* onOff = add(new COnOffButton(CRect(8, 81, 63, 138), editor, 0, missing));
  auto* splash = add(new CSplashScreen(CRect(71, 71, 166, 149), editor, 5, missing, CRect(0, 0, 171, 149)));
  missing->forget();
  knob->setValue(0.7f);
  onOff->setValue(1.0f);
  frame()->idle();
  // The point lies in the splash control's click area, so the modal view opens over the whole
  // frame. With no picture to show, it must leave the grey background as it was.
  press(100, 100);
  ASSERT_TRUE(splash->isSplashShown());
  const auto view = headless::paint(window());
  for (int y = 0; y < 149; ++y)
    for (int x = 0; x < 171; ++x) ASSERT_EQ(headless::pixelAt(view, x, y), kGrey) << x << "," << y;
}

TEST_F(Drawing, ShippedKnobStripMatchesItsOwnFrames) {
  const vastrel::test::toolkit::ShippedPictures shipped;
  auto* bitmap = new CBitmap(130);
  ASSERT_TRUE(bitmap->isLoaded()) << "the knob strip is not among the shipped pictures";
  auto* knob = add(new CAnimKnob(CRect(110, 30, 142, 62), editor, 1, 120, bitmap->getHeight() / 120, bitmap));
  const auto& strip = bitmap->pixels();
  for (const auto& [value, stripFrame] :
       {std::pair{0.0f, 0}, std::pair{0.5f, 59}, std::pair{1.0f, 119}, std::pair{1.5f, 119}}) {
    knob->setValue(value);
    frame()->idle();
    const auto view = headless::paint(window());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Over the frame's opaque black, a premultiplied pixel keeps its colour and becomes opaque.
        const std::uint32_t expected = kBlack | (strip.at(x, stripFrame * 32 + y) & 0x00FFFFFFu);
        ASSERT_EQ(headless::pixelAt(view, 110 + x, 30 + y), expected) << value << " at " << x << "," << y;
      }
  }
  bitmap->forget();
}

}  // namespace
