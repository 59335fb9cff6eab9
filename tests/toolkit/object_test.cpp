// Geometry, reference counting, and pictures: what every other part of the toolkit builds on.
#include <gtest/gtest.h>

#include <limits>

#include "tests/support/toolkit/pictures.h"
#include "toolkit/platform/headless.h"
#include "toolkit/vstgui.h"

namespace {

namespace headless = vastrel::toolkit::headless;

float nan() { return std::numeric_limits<float>::quiet_NaN(); }
using vastrel::test::toolkit::Rgba;
using vastrel::test::toolkit::ScopedPicture;

TEST(CRect, Operations) {
  // Left and top start beyond right and bottom, so normalize has to swap both pairs: 10 and 4
  // become 4..10, 20 and 8 become 8..20.
  CRect r(10, 20, 4, 8);
  r.normalize();
  EXPECT_EQ(r, CRect(4, 8, 10, 20));
  EXPECT_EQ(r.getWidth(), 6);
  EXPECT_EQ(r.getHeight(), 12);
  // moveTo keeps the size, so the far corner follows: 110 + 6 = 116 and 30 + 12 = 42.
  r.moveTo(110, 30);
  EXPECT_EQ(r, CRect(110, 30, 116, 42));
  // Only the right and bottom edges move, to 110 + 32 and 30 + 32; setWidth returns the rect,
  // which is what lets the calls be chained.
  r.setWidth(32).setHeight(32);
  EXPECT_EQ(r, CRect(110, 30, 142, 62));
  r.offset(-10, 5);
  EXPECT_EQ(r, CRect(100, 35, 132, 67));

  struct Hit {
    CPoint p;
    bool inside;
  };
  // Rects are half-open: the left and top edges belong to them, the right and bottom edges do not.
  // That is why (0, 0) hits while (10, 0) and (0, 5) miss.
  const CRect area(0, 0, 10, 5);
  for (const Hit& h :
       {Hit{{0, 0}, true}, Hit{{9.5, 4.5}, true}, Hit{{10, 0}, false}, Hit{{0, 5}, false}, Hit{{-0.1, 2}, false}})
    EXPECT_EQ(area.pointInside(h.p), h.inside) << h.p.x << "," << h.p.y;

  CRect cut(5, 2, 20, 20);
  cut.bound(area);
  EXPECT_EQ(cut, CRect(5, 2, 10, 5));
  // Rects without a common area bound to an empty one. Only emptiness is checked, so its
  // coordinates are left open.
  CRect apart(50, 50, 60, 60);
  apart.bound(area);
  EXPECT_TRUE(apart.isEmpty());
  EXPECT_TRUE(area.rectOverlap(CRect(9, 4, 12, 12)));
  EXPECT_FALSE(area.rectOverlap(CRect(10, 0, 12, 5))) << "touching edges share no pixel";
}

/// Sets a flag when deleted, so a test can see who gave the last reference back.
class TrackedView : public CView {
public:
  // The flag is borrowed and written from the destructor, so it has to outlive the view.
  TrackedView(const CRect& size, bool* deleted) : CView(size), deleted(deleted) {}
  ~TrackedView() override { *deleted = true; }

private:
  bool* deleted;
};

TEST(CBaseObject, CountStartsAtOneAndTheLastForgetDeletes) {
  bool deleted = false;
  auto* view = new TrackedView(CRect(0, 0, 1, 1), &deleted);
  EXPECT_EQ(view->getNbReference(), 1);
  view->remember();
  EXPECT_EQ(view->getNbReference(), 2);
  // Answers the remember above; the reference that came with new is still held, so the object must
  // survive this call.
  view->forget();
  EXPECT_FALSE(deleted);
  // After this the pointer dangles, which is why the deletion is read from the flag and not from
  // the view.
  view->forget();
  EXPECT_TRUE(deleted);
}

TEST(CBaseObject, NotifyKnowsNoMessageByDefault) {
  // Lives on the stack, so its count must never be taken to zero: the last forget deletes the
  // object.
  CBaseObject object;
  EXPECT_EQ(object.notify(nullptr, CVSTGUITimer::kMsgTimer), kMessageUnknown);
}

// The picture is registered before each test body and withdrawn after it, so bitmaps made from
// 2001 in a body find their bytes. Of hostWindow only the address is used.
class Ownership : public ::testing::Test {
protected:
  ScopedPicture picture{2001, 4, 4, [](int, int) { return Rgba{1, 2, 3, 255}; }};
  int hostWindow = 0;
};

TEST_F(Ownership, ReleasingTheFrameReleasesItsViewsButNotTheirPictures) {
  auto* bitmap = new CBitmap(2001);
  bool labelDeleted = false;
  auto* frame = new CFrame(CRect(0, 0, 50, 50), &hostWindow, nullptr);
  frame->setBackground(bitmap);
  auto* knob = new CAnimKnob(CRect(0, 0, 4, 4), nullptr, 1, 1, 4, bitmap);
  auto* splash = new CSplashScreen(CRect(10, 10, 20, 20), nullptr, 5, bitmap, CRect(0, 0, 50, 50));
  // addView takes over the reference that came with new, so the test gives back none of the three
  // views itself.
  frame->addView(knob);
  frame->addView(splash);
  frame->addView(new TrackedView(CRect(30, 30, 40, 40), &labelDeleted));
  EXPECT_EQ(frame->getNbViews(), 3);
  // The editor's reference, the frame's, the knob's, and the splash control's and its view's.
  EXPECT_EQ(bitmap->getNbReference(), 5);
  EXPECT_EQ(headless::liveWindowCount(), 1);

  // Drops the frame's only reference: the window closes and the views go with it, each returning
  // its hold on the bitmap. The view pointers are dangling from here on.
  frame->forget();
  EXPECT_TRUE(labelDeleted);
  EXPECT_EQ(headless::liveWindowCount(), 0);
  EXPECT_EQ(bitmap->getNbReference(), 1) << "only the creator's reference is left";
  // The bitmap must still be usable here, not merely counted, since the creator's reference keeps
  // it alive.
  EXPECT_EQ(bitmap->getWidth(), 4);
  bitmap->forget();
}

TEST_F(Ownership, ReleasingTheFrameWhileTheSplashIsShownLeaksNothing) {
  auto* bitmap = new CBitmap(2001);
  auto* frame = new CFrame(CRect(0, 0, 50, 50), &hostWindow, nullptr);
  auto* splash = new CSplashScreen(CRect(10, 10, 20, 20), nullptr, 5, bitmap, CRect(0, 0, 50, 50));
  frame->addView(splash);
  // The point (12, 12) lies inside the splash control's own rect, 10..20 both ways, so this click
  // is what opens the splash.
  headless::mouseDown(headless::liveWindows().back(), 12, 12, vastrel::toolkit::platform::kLeftButton);
  // An assertion that stops the test, because releasing a frame with no splash open would not
  // exercise this case.
  ASSERT_TRUE(splash->isSplashShown());
  frame->forget();
  EXPECT_EQ(bitmap->getNbReference(), 1);
  bitmap->forget();
}

TEST_F(Ownership, RemoveViewWithoutForgetHandsTheReferenceBack) {
  bool deleted = false;
  auto* frame = new CFrame(CRect(0, 0, 50, 50), &hostWindow, nullptr);
  auto* view = new TrackedView(CRect(0, 0, 5, 5), &deleted);
  ASSERT_TRUE(frame->addView(view));
  // A refused add must leave the count alone. An extra reference would keep the view alive past
  // the last forget below, and a dropped one would delete it too early.
  EXPECT_FALSE(frame->addView(view)) << "a view lives in one frame once";
  EXPECT_FALSE(frame->addView(nullptr));
  // With false the frame gives up the view but not its reference, which passes back to the caller.
  // The view therefore outlives the frame and needs its own forget.
  EXPECT_TRUE(frame->removeView(view, false));
  EXPECT_FALSE(view->isAttached());
  EXPECT_EQ(frame->getNbViews(), 0);
  frame->forget();
  EXPECT_FALSE(deleted);
  view->forget();
  EXPECT_TRUE(deleted);
}

TEST(CControl, ValuesAreHeldToTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float min, max, set, expected;
  };
  // NaN lands on the minimum; the -2..2 row tells that apart from landing on zero. It needs a case
  // of its own because every ordered comparison with NaN is false, so a clamp made of two plain
  // comparisons would let it through.
  const Case cases[] = {
      {0, 1, 0.25f, 0.25f}, {0, 1, 1.5f, 1.0f}, {0, 1, -0.5f, 0.0f},   {0, 1, nan, 0.0f},
      {0, 1, inf, 1.0f},    {0, 1, -inf, 0.0f}, {-2, 2, -1.5f, -1.5f}, {-2, 2, nan, -2.0f},
  };
  for (const Case& c : cases) {
    auto* control = new CControl(CRect(0, 0, 1, 1));
    // The range goes in before the value, since setValue clamps against the bounds in force at
    // that moment and later changes to them do not touch the value.
    control->setMin(c.min);
    control->setMax(c.max);
    control->setValue(c.set);
    EXPECT_EQ(control->getValue(), c.expected) << c.set << " in " << c.min << ".." << c.max;
    control->forget();
  }
}

TEST(CControl, NarrowingTheRangeAndBouncingHoldsTheValue) {
  auto* control = new CControl(CRect(0, 0, 1, 1));
  control->setValue(0.9f);
  control->setMax(0.5f);
  control->setMin(nan());
  EXPECT_EQ(control->getMin(), 0.0f) << "a NaN bound is refused";
  EXPECT_EQ(control->getValue(), 0.9f) << "until bounced";
  // Brings the stored 0.9 back to the new maximum of 0.5; changing the bound alone left it
  // outside.
  control->bounceValue();
  EXPECT_EQ(control->getValue(), 0.5f);
  control->setDefaultValue(nan());
  EXPECT_EQ(control->getDefaultValue(), 0.5f) << "the toolkit's default default: the middle";
  control->forget();
}

TEST(CBitmap, DecodesToPremultipliedPixels) {
  const ScopedPicture picture(2002, 3, 2, [](int x, int y) {
    // Rows come first, so the lookup below is pixels[y][x].
    const Rgba pixels[2][3] = {{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
                               {{255, 255, 255, 255}, {200, 100, 50, 51}, {10, 20, 30, 255}}};
    return pixels[y][x];
  });
  auto* bitmap = new CBitmap(2002);
  ASSERT_TRUE(bitmap->isLoaded());
  EXPECT_EQ(bitmap->getWidth(), 3.0);
  EXPECT_EQ(bitmap->getHeight(), 2.0);
  const auto& image = bitmap->pixels();
  // Words hold alpha in the top byte, then red, green and blue, so opaque red reads FF FF 00 00.
  EXPECT_EQ(image.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image.at(1, 0), 0x80008000u);  // 255 * 128 / 255
  EXPECT_EQ(image.at(2, 0), 0x00000000u);  // fully transparent loses its colour
  EXPECT_EQ(image.at(0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(image.at(1, 1), 0x3328140Au);  // 200, 100, 50 times 51 / 255
  EXPECT_EQ(image.at(2, 1), 0xFF0A141Eu);
  bitmap->forget();
}

TEST(CBitmap, MissingOrBrokenPicturesHaveNoSize) {
  std::vector<unsigned char> truncated = vastrel::test::toolkit::encodePng(8, 8, [](int, int) {
    return Rgba{9, 9, 9, 255};
  });
  truncated.resize(truncated.size() / 2);
  const ScopedPicture broken(2003, truncated);
  const ScopedPicture garbage(2004, std::vector<unsigned char>(100, 0x42));
  for (int id : {999, 2003, 2004, -1}) {
    auto* bitmap = new CBitmap(id);
    EXPECT_FALSE(bitmap->isLoaded()) << id;
    EXPECT_EQ(bitmap->getWidth(), 0.0) << id;
    EXPECT_EQ(bitmap->getHeight(), 0.0) << id;
    bitmap->forget();
  }
}

TEST(CBitmap, ShippedPicturesHaveTheirSizes) {
  struct Case {
    int id;
    double width, height;
  };
  const vastrel::test::toolkit::ShippedPictures shipped;
  for (const Case& c : {Case{128, 171, 149}, Case{129, 55, 114}, Case{130, 32, 3840}, Case{131, 171, 149}}) {
    auto* bitmap = new CBitmap(c.id);
    EXPECT_TRUE(bitmap->isLoaded()) << c.id;
    EXPECT_EQ(bitmap->getWidth(), c.width) << c.id;
    EXPECT_EQ(bitmap->getHeight(), c.height) << c.id;
    bitmap->forget();
  }
}

// Every editor makes its own bitmaps: those of one picture share the decoded pixels, and a
// picture whose bytes change is decoded afresh for the bitmaps made after the change, while the
// older ones keep showing what they showed.
TEST(CBitmap, BitmapsOfOnePictureShareItsPixelsUntilThePictureChanges) {
  const auto red = [](int, int) { return Rgba{255, 0, 0, 255}; };
  const auto blue = [](int, int) { return Rgba{0, 0, 255, 255}; };
  const ScopedPicture picture(2005, 2, 2, red);
  auto* first = new CBitmap(2005);
  auto* second = new CBitmap(2005);
  EXPECT_EQ(&first->pixels(), &second->pixels());
  EXPECT_EQ(second->pixels().at(1, 1), 0xFFFF0000u);

  // The same size of bytes, in a block that may well sit where the old one was.
  headless::setResource(2005, vastrel::test::toolkit::encodePng(2, 2, blue));
  auto* third = new CBitmap(2005);
  EXPECT_NE(&third->pixels(), &first->pixels());
  EXPECT_EQ(third->pixels().at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(first->pixels().at(1, 1), 0xFFFF0000u);

  // With the last bitmap of a picture gone, a new one gets the picture all the same.
  first->forget();
  second->forget();
  third->forget();
  auto* again = new CBitmap(2005);
  EXPECT_EQ(again->pixels().at(0, 0), 0xFF0000FFu);
  auto* missing = new CBitmap(2006);
  EXPECT_FALSE(missing->isLoaded());
  again->forget();
  missing->forget();
}

TEST(ModuleHandle, IsStoredAsGiven) {
  int module = 0;
  vastrel::toolkit::platform::setModuleHandle(&module);
  EXPECT_EQ(vastrel::toolkit::platform::moduleHandle(), &module);
  // The handle is kept globally, so it is cleared before the local it points to goes out of scope.
  vastrel::toolkit::platform::setModuleHandle(nullptr);
  EXPECT_EQ(vastrel::toolkit::platform::moduleHandle(), nullptr);
}

}  // namespace
