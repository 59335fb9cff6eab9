// The whole toolkit on the Win32 backend, in a real window: the editor's four pictures and
// controls in a CFrame, real clicks and drags, the thread timer driving redraws, and what the
// X server finally shows. Leaves a screenshot, toolkit-frame.png, in the working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "resources/ids.h"
#include "resources/layout.h"
#include "tests/support/screen/pictures.h"
#include "tests/support/win32/desktop.h"
#include "toolkit/vstgui.h"

namespace vastrel::test::win32 {
namespace {

namespace platform = toolkit::platform;
using test::screen::decodePng;
using test::screen::Picture;
using test::screen::savePng;

/// The editor window's size and where the stand-in host puts it on the screen.
constexpr int kFrameWidth = layout::kWindowWidth;
constexpr int kFrameHeight = layout::kWindowHeight;
constexpr int kHostX = 200;
constexpr int kHostY = 150;
/// Resource ids of the pictures, the same the .rc files use.
constexpr int kBackgroundId = vastrel::kBackgroundBitmapId;
constexpr int kButtonId = vastrel::kButtonBitmapId;
constexpr int kKnobId = vastrel::kKnobBitmapId;
/// The knob strip's layout.
constexpr int kKnobFrames = layout::kKnobFrames;
constexpr int kKnobSide = layout::kSizeKnob.width();
/// Per-channel difference allowed between the screen and the pictures composited here: the
/// renderer blends premultiplied 8-bit words, this test blends in floating point.
constexpr int kTolerance = 3;

/// Where the controls sit, as the editor lays them out.
CRect rectOf(const layout::LayoutRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }
const CRect kDryWetKnobRect = rectOf(layout::kDryWetKnob);
const CRect kSizeKnobRect = rectOf(layout::kSizeKnob);
const CRect kButtonRect = rectOf(layout::kButton);
const CRect kDryWetLabelRect = rectOf(layout::kDryWetCaption);
const CRect kSizeLabelRect = rectOf(layout::kSizeCaption);

/// Decodes PNG resource `id` of the executable without the toolkit; empty if it is missing.
Picture loadPicture(int id) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!platform::loadResource(id, &data, &size)) return Picture{};
  return decodePng(data, size);
}

/// What the frame should look like, built by compositing the pictures as the editor places them.
class ExpectedScene {
public:
  ExpectedScene() : rgb(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 3, 0.0) {}

  /// Blends the `width` x `height` part of `picture` at (sourceX, sourceY) over (x, y).
  void place(const Picture& picture, int sourceX, int sourceY, int width, int height, int x, int y) {
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const int dx = x + column;
        const int dy = y + row;
        if (dx < 0 || dy < 0 || dx >= kFrameWidth || dy >= kFrameHeight) continue;
        const unsigned char* src =
            &picture.rgba[(static_cast<std::size_t>(sourceY + row) * picture.width + sourceX + column) * 4];
        const double alpha = src[3] / 255.0;
        double* dst = &rgb[(static_cast<std::size_t>(dy) * kFrameWidth + dx) * 3];
        for (int c = 0; c < 3; ++c) dst[c] = src[c] * alpha + dst[c] * (1.0 - alpha);
      }
    }
  }

  /// The expected colour at (x, y) as 0x00RRGGBB.
  std::uint32_t at(int x, int y) const {
    const double* p = &rgb[(static_cast<std::size_t>(y) * kFrameWidth + x) * 3];
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) out = out << 8 | static_cast<std::uint32_t>(std::lround(p[c]));
    return out;
  }

private:
  std::vector<double> rgb;
};

/// Whether `r` contains the pixel (x, y).
bool contains(const CRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

/// Largest channel difference of two 0x00RRGGBB colours.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

/// Counts the pixels of `screen` inside `area` (everything when empty) but outside the
/// captions that differ from `scene` by more than the tolerance; describes the first.
std::string compareWithScene(const std::vector<std::uint32_t>& screen, const ExpectedScene& scene,
                             const CRect& area = CRect()) {
  if (screen.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight) return "capture failed";
  const bool whole = area.getWidth() <= 0;
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (!whole && !contains(area, x, y)) continue;
      if (contains(kDryWetLabelRect, x, y) || contains(kSizeLabelRect, x, y)) continue;
      const std::uint32_t got = screen[static_cast<std::size_t>(y) * kFrameWidth + x];
      const std::uint32_t want = scene.at(x, y);
      if (channelDistance(got, want) > kTolerance && count++ == 0) {
        first << x << "," << y << std::hex << " screen 0x" << got << " want 0x" << want;
      }
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, first at " + first.str();
}

/// One thing the editor side heard, in order.
struct Heard {
  std::string what;
  std::int32_t tag;
  float value;
};

/// The listener and editor interface of the controls, like the plug-in's editor.
class RecordingEditor : public VSTGUIEditorInterface, public CControlListener {
public:
  std::int32_t getKnobMode() const override { return kLinearMode; }
  void beginEdit(std::int32_t index) override { heard.push_back({"begin", index, 0.0f}); }
  void endEdit(std::int32_t index) override { heard.push_back({"end", index, 0.0f}); }
  void valueChanged(CControl* control) override {
    heard.push_back({"changed", control->getTag(), control->getValue()});
  }
  std::vector<Heard> heard;
};

/// What the editor does on each tick of its timer: let the frame redraw what changed.
class IdleTarget : public CBaseObject {
public:
  CMessageResult notify(CBaseObject* /*sender*/, IdStringPtr message) override {
    if (message != CVSTGUITimer::kMsgTimer) return kMessageUnknown;
    ++ticks;
    if (frame) frame->idle();
    return kMessageNotified;
  }
  CFrame* frame = nullptr;
  int ticks = 0;
};

/// One host window for all tests (see lastingHostWindow).
HostWindow& sharedHost() { return lastingHostWindow(kHostX, kHostY, kFrameWidth, kFrameHeight); }

/// A frame laid out as the editor lays it out, with its values: both knobs at 0.5, on.
class FrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(host.handle(), nullptr) << displayHint();
    SetForegroundWindow(host.handle());
    background = new CBitmap(kBackgroundId);
    button = new CBitmap(kButtonId);
    knob = new CBitmap(kKnobId);
    ASSERT_TRUE(background->isLoaded() && button->isLoaded() && knob->isLoaded()) << "pictures missing";

    frame = new CFrame(CRect(0, 0, kFrameWidth, kFrameHeight), host.handle(), &editor);
    window = static_cast<HWND>(frame->getSystemWindow());
    ASSERT_NE(window, nullptr);
    frame->setBackground(background);
    sizeKnob = new CAnimKnob(kSizeKnobRect, &editor, 1, kKnobFrames, kKnobSide, knob);
    sizeKnob->setValue(0.5f);
    frame->addView(sizeKnob);
    dryWetKnob = new CAnimKnob(kDryWetKnobRect, &editor, 2, kKnobFrames, kKnobSide, knob);
    dryWetKnob->setValue(0.5f);
    frame->addView(dryWetKnob);
    frame->addView(new CTextLabel(kSizeLabelRect, "Size", nullptr, 0));
    frame->addView(new CTextLabel(kDryWetLabelRect, "Dry/Wet", nullptr, 0));
    onOffButton = new COnOffButton(kButtonRect, &editor, 0, button, 0);
    onOffButton->setValue(1.0f);
    frame->addView(onOffButton);
    idleTarget.frame = frame;
    waitUntilPainted();

    backgroundPicture = loadPicture(kBackgroundId);
    buttonPicture = loadPicture(kButtonId);
    knobPicture = loadPicture(kKnobId);
    ASSERT_EQ(knobPicture.height, kKnobFrames * kKnobSide);
  }

  void TearDown() override {
    if (frame) frame->forget();
    for (CBitmap* bitmap : {background, button, knob}) {
      if (bitmap) bitmap->forget();
    }
  }

  /// Pumps until the window has nothing left to paint.
  void waitUntilPainted() {
    ASSERT_TRUE(pumpUntil([&] { return !GetUpdateRect(window, nullptr, FALSE); }, kWaitMs)) << "never painted";
    pumpFor(20);
  }

  /// The frame as it should look with these knob frames and button state.
  ExpectedScene scene(int sizeFrame, int dryWetFrame, bool on) const {
    ExpectedScene s;
    s.place(backgroundPicture, 0, 0, backgroundPicture.width, backgroundPicture.height, 0, 0);
    s.place(knobPicture, 0, sizeFrame * kKnobSide, kKnobSide, kKnobSide, layout::kSizeKnob.left, layout::kSizeKnob.top);
    s.place(knobPicture, 0, dryWetFrame * kKnobSide, kKnobSide, kKnobSide, layout::kDryWetKnob.left,
            layout::kDryWetKnob.top);
    const int half = buttonPicture.height / 2;
    s.place(buttonPicture, 0, on ? half : 0, buttonPicture.width, half, layout::kButton.left, layout::kButton.top);
    return s;
  }

  /// What the screen shows of the frame.
  std::vector<std::uint32_t> screen() const { return captureScreen(clientRectOnScreen(window)).pixels; }

  /// Sends a button event and lets the frame handle it.
  void sendPress(DWORD flags) {
    sendMouse(flags);
    pumpFor(60);
  }

  HostWindow& host = sharedHost();
  RecordingEditor editor;
  IdleTarget idleTarget;
  CBitmap* background = nullptr;
  CBitmap* button = nullptr;
  CBitmap* knob = nullptr;
  CFrame* frame = nullptr;
  HWND window = nullptr;
  CAnimKnob* sizeKnob = nullptr;
  CAnimKnob* dryWetKnob = nullptr;
  COnOffButton* onOffButton = nullptr;
  Picture backgroundPicture;
  Picture buttonPicture;
  Picture knobPicture;
};

/// Writes `pixels` (0x00RRGGBB, kFrameWidth x kFrameHeight) as a PNG; true on success.
bool writeScreenshot(const char* path, const std::vector<std::uint32_t>& pixels) {
  return savePng(Image{kFrameWidth, kFrameHeight, pixels}, path);
}

TEST_F(FrameTest, ScreenShowsThePicturesWhereTheEditorPutsThem) {
  // Value 0.5 is strip frame floor(0.5 x 119) = 59; the button is on, its lower half.
  const std::vector<std::uint32_t> shown = screen();
  EXPECT_EQ(compareWithScene(shown, scene(59, 59, true)), "");
  EXPECT_TRUE(writeScreenshot("toolkit-frame.png", shown));

  // The captions: white text, so grey levels only, on a black box; some of it bright.
  for (const CRect& label : {kDryWetLabelRect, kSizeLabelRect}) {
    SCOPED_TRACE(label.left);
    int bright = 0;
    int coloured = 0;
    for (int y = static_cast<int>(label.top); y < label.bottom; ++y) {
      for (int x = static_cast<int>(label.left); x < label.right; ++x) {
        const std::uint32_t p = shown[static_cast<std::size_t>(y) * kFrameWidth + x];
        const int r = (p >> 16) & 0xFF;
        const int g = (p >> 8) & 0xFF;
        const int b = p & 0xFF;
        if (std::abs(r - g) > 2 || std::abs(g - b) > 2) ++coloured;
        if (r > 200) ++bright;
      }
    }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(bright, 10) << "no text drawn: did the font load?";
  }
}

TEST_F(FrameTest, ClickOnTheButtonIsOneWholeGestureOnThePress) {
  ASSERT_TRUE(moveMouse(window, 35, 109));
  pumpFor(50);
  editor.heard.clear();
  sendPress(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(pumpUntil([&] { return editor.heard.size() >= 3; }, kWaitMs)) << "the press never arrived";
  // All of it before the release.
  ASSERT_EQ(editor.heard.size(), 3u);
  EXPECT_EQ(editor.heard[0].what, "begin");
  EXPECT_EQ(editor.heard[1].what, "changed");
  EXPECT_EQ(editor.heard[1].tag, 0);
  EXPECT_EQ(editor.heard[1].value, 0.0f);
  EXPECT_EQ(editor.heard[2].what, "end");
  EXPECT_EQ(editor.heard[2].tag, 0);
  sendPress(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(editor.heard.size(), 3u);

  // The button redraws itself with its upper (off) half; nothing else changed.
  waitUntilPainted();
  EXPECT_EQ(compareWithScene(screen(), scene(59, 59, false)), "");
}

TEST_F(FrameTest, DragOnAKnobFollowsTheMouseEvenOutsideTheWindow) {
  ASSERT_TRUE(moveMouse(window, 56, 46));
  pumpFor(50);
  editor.heard.clear();
  sendPress(MOUSEEVENTF_LEFTDOWN);
  // Straight up; the last step leaves the window above its top edge.
  for (const int y : {36, 16, -10}) {
    // Linear mode: the value moves by the pixels travelled up over the knob's range in pixels.
    const float want = 0.5f + static_cast<float>(46 - y) / static_cast<float>(CAnimKnob::kPixelsPerRange);
    ASSERT_TRUE(moveMouse(window, 56, y));
    ASSERT_TRUE(pumpUntil([&] { return std::abs(dryWetKnob->getValue() - want) < 1e-4f; }, kWaitMs))
        << "the move to y " << y << " left the knob at " << dryWetKnob->getValue();
  }
  sendPress(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(pumpUntil([&] { return editor.heard.back().what == "end"; }, kWaitMs));

  ASSERT_GE(editor.heard.size(), 5u);
  EXPECT_EQ(editor.heard.front().what, "begin");
  EXPECT_EQ(editor.heard.front().tag, 2);
  EXPECT_EQ(editor.heard.back().tag, 2);
  float previous = 0.5f;
  for (std::size_t i = 1; i + 1 < editor.heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(editor.heard[i].what, "changed");
    EXPECT_EQ(editor.heard[i].tag, 2);
    EXPECT_GT(editor.heard[i].value, previous);
    previous = editor.heard[i].value;
  }
  // 56 pixels of 150 up from 0.5.
  EXPECT_NEAR(dryWetKnob->getValue(), 0.5 + 56.0 / CAnimKnob::kPixelsPerRange, 1e-4);
  EXPECT_EQ(sizeKnob->getValue(), 0.5f);

  waitUntilPainted();
  const int frameShown = static_cast<int>(std::floor(dryWetKnob->getValue() * 119.0f));
  EXPECT_EQ(frameShown, 103);
  EXPECT_EQ(compareWithScene(screen(), scene(59, frameShown, true)), "");
}

TEST_F(FrameTest, TimerTicksRedrawAValueSetFromOutside) {
  auto* timer = new CVSTGUITimer(&idleTarget, 50, true);
  ASSERT_TRUE(timer->isRunning());
  // As a host's automation does: the value changes, nothing is drawn until a tick.
  sizeKnob->setValue(1.0f);
  pumpFor(20);
  const int ticksBefore = idleTarget.ticks;
  ASSERT_TRUE(pumpUntil([&] { return idleTarget.ticks >= ticksBefore + 2; }, kWaitMs)) << "the timer never fired";
  waitUntilPainted();
  EXPECT_EQ(compareWithScene(screen(), scene(119, 59, true)), "");

  timer->forget();
  const int ticksAtStop = idleTarget.ticks;
  pumpFor(200);
  EXPECT_EQ(idleTarget.ticks, ticksAtStop);
}

}  // namespace
}  // namespace vastrel::test::win32
