// The LV2 UI as a Linux host and a user meet it: the bundle's UI binary opened with dlopen,
// instantiated inside a top-level window of this program (ui:parent) on the X server that
// scripts/test starts, idled 30 times a second through the idle interface (the only place the
// editor gets to run), real pointer input through XTEST, and the screen read back. No plug-in
// instance exists in this process: the UI reaches the plug-in only through port writes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/parameters.h"
#include "identity/identity.h"
#include "lv2/ports.h"
#include "tests/support/x11/x_display.h"

namespace {

using Screenshot = vastrel::test::x11::Image;
using vastrel::test::x11::Embedded;
using vastrel::test::x11::Geometry;
using vastrel::test::x11::SizeHints;
using vastrel::test::x11::XDisplay;

constexpr int kHostX = 80;
constexpr int kHostY = 80;
constexpr auto kIdlePeriod = std::chrono::microseconds(1000000 / 30);
/// A host's value has to be on the screen within this many idle periods.
constexpr int kShowWithinIdles = 3;
/// The first paint waits for the server to map the window and send Expose.
constexpr int kFirstPaintIdles = 30;
/// The Size knob's place in the window.
constexpr int kKnobLeft = 110, kKnobTop = 30, kKnobSize = 32;
constexpr std::uint8_t kLeftButton = 1;

struct Recorded {
  std::vector<std::pair<std::uint32_t, float>> writes;
  std::vector<std::pair<std::uint32_t, bool>> touches;
  std::vector<std::pair<int, int>> sizes;
};

void recordWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  float value = -1.0f;
  if (size == sizeof value && format == 0) std::memcpy(&value, buffer, sizeof value);
  static_cast<Recorded*>(controller)->writes.emplace_back(port, value);
}

void recordTouch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
  static_cast<Recorded*>(handle)->touches.emplace_back(port, grabbed);
}

int recordResize(LV2UI_Feature_Handle handle, int width, int height) {
  static_cast<Recorded*>(handle)->sizes.emplace_back(width, height);
  return 0;
}

class Lv2UiOnX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(x.error(), "");
    module = dlopen(VASTREL_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_STREQ(descriptor->URI, vastrel::kEditorUri);
    idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idleInterface, nullptr);

    parent = x.createTopLevel(kHostX, kHostY, 171, 149);
    const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    const LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
    const LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
    const LV2_Feature touchFeature = {LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&parentFeature, &idleFeature, &resizeFeature, &touchFeature, nullptr};
    handle = descriptor->instantiate(descriptor, vastrel::kPluginUri, VASTREL_LV2_BUNDLE "/", recordWrite, &recorded,
                                     &widget, features);
    ASSERT_NE(handle, nullptr);
    // What a host sends right after instantiating: the current value of every control port.
    for (std::uint32_t port = 0; port < vastrel::kNumParams; ++port) portEvent(port, vastrel::kParameterDefaults[port]);
  }

  void TearDown() override {
    if (handle) descriptor->cleanup(handle);
    if (parent) {
      EXPECT_TRUE(x.children(parent).empty()) << "cleanup left the UI's window behind";
      x.destroy(parent);
    }
    if (module) dlclose(module);
  }

  void portEvent(std::uint32_t port, float value) { descriptor->port_event(handle, port, sizeof value, 0, &value); }
  /// One idle period of a host that idles at 30 Hz: wait, then the idle call.
  int idle() {
    std::this_thread::sleep_for(kIdlePeriod);
    const int answer = idleInterface->idle(handle);
    x.sync();
    return answer;
  }
  xcb_window_t widgetWindow() const { return static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(widget)); }
  Screenshot knob() { return x.capture(parent, kKnobLeft, kKnobTop, kKnobSize, kKnobSize); }
  /// Idles until two captures in a row agree: the knob shows what the UI has.
  Screenshot settledKnob() {
    Screenshot last = knob();
    for (int i = 0; i < kFirstPaintIdles; ++i) {
      idle();
      Screenshot now = knob();
      if (now == last && now.width > 0) return now;
      last = std::move(now);
    }
    return last;
  }
  /// Idle periods until the knob differs from `before`, or 0 if it did not within `limit`.
  int idlesUntilKnobDiffersFrom(const Screenshot& before, int limit) {
    for (int i = 1; i <= limit; ++i) {
      idle();
      if (!(knob() == before)) return i;
    }
    return 0;
  }

  /// One connection for the whole program: with no client left, Xvfb resets itself and refuses
  /// connections for a moment, so a connection per test would race with the reset.
  static XDisplay& sharedDisplay() {
    static XDisplay shared;
    return shared;
  }

  XDisplay& x = sharedDisplay();
  void* module = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  Recorded recorded;
  LV2UI_Resize resize{&recorded, recordResize};
  LV2UI_Touch touch{&recorded, recordTouch};
  xcb_window_t parent = 0;
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle handle = nullptr;
};

TEST_F(Lv2UiOnX11, OpensInsideTheParentAtItsOneSize) {
  EXPECT_EQ(recorded.sizes, (std::vector<std::pair<int, int>>{{171, 149}}));
  EXPECT_EQ(x.children(parent), std::vector<xcb_window_t>{widgetWindow()}) << "the widget is the UI's own child window";
  // Painted: the knob's picture, not the parent's black.
  const Screenshot shown = settledKnob();
  ASSERT_EQ(shown.width, kKnobSize);
  bool anyLight = false;
  for (std::uint32_t pixel : shown.pixels) anyLight = anyLight || pixel != 0;
  EXPECT_TRUE(anyLight) << "nothing was painted in the knob's place";
  EXPECT_EQ(idle(), 0) << "the UI said it was closed";
}

TEST_F(Lv2UiOnX11, StatesItsOneSizeSoAWiderContainerDoesNotStretchIt) {
  // A second UI in a host's plug-in box wider and taller than the panel, whose embedding toolkit
  // sizes the widget from its hints when the widget asks to be mapped.
  const xcb_window_t container = x.createContainer(kHostX + 200, kHostY, 400, 200);
  Recorded boxed;
  LV2UI_Resize boxResize{&boxed, recordResize};
  const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(container))};
  const LV2_Feature resizeFeature = {LV2_UI__resize, &boxResize};
  const LV2_Feature* features[] = {&parentFeature, &resizeFeature, nullptr};
  LV2UI_Widget boxedWidget = nullptr;
  const LV2UI_Handle boxedUi = descriptor->instantiate(descriptor, vastrel::kPluginUri, VASTREL_LV2_BUNDLE "/",
                                                       recordWrite, &boxed, &boxedWidget, features);
  ASSERT_NE(boxedUi, nullptr);
  const Embedded embedded = x.embedNextChild(container, 3000);
  EXPECT_EQ(embedded.child, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(boxedWidget)));
  EXPECT_EQ(embedded.hints, SizeHints::oneSize(171, 149)) << "hints when the widget was mapped";
  EXPECT_EQ(boxed.sizes, (std::vector<std::pair<int, int>>{{171, 149}})) << "ui:resize is still told the size";
  const Geometry placed = x.geometry(embedded.child);
  EXPECT_EQ(placed.x, (400 - 171) / 2);
  EXPECT_EQ(placed.y, (200 - 149) / 2);
  EXPECT_EQ(placed.width, 171);
  EXPECT_EQ(placed.height, 149);
  EXPECT_TRUE(placed.viewable);
  descriptor->cleanup(boxedUi);
  EXPECT_TRUE(x.children(container).empty());
  x.destroy(container);
}

TEST_F(Lv2UiOnX11, DraggingTheSizeKnobWritesItsPort) {
  settledKnob();
  x.movePointerTo(parent, kKnobLeft + 16, kKnobTop + 16);
  idle();
  x.button(kLeftButton, true);
  idle();
  for (int y = kKnobTop + 14; y >= kKnobTop; y -= 2) {
    x.movePointerTo(parent, kKnobLeft + 16, y);
    idle();
  }
  x.button(kLeftButton, false);
  for (int i = 0; i < 5; ++i) idle();
  x.movePointerTo(parent, 500, 500);

  ASSERT_FALSE(recorded.writes.empty()) << "the drag reached no port";
  float last = vastrel::kParameterDefaults[vastrel::kParamSize];
  for (const auto& [port, value] : recorded.writes) {
    EXPECT_EQ(port, vastrel::lv2::kPortSize);
    EXPECT_GT(value, last) << "an upward drag step that did not raise the value";
    last = value;
  }
  EXPECT_EQ(recorded.touches, (std::vector<std::pair<std::uint32_t, bool>>{{vastrel::lv2::kPortSize, true},
                                                                           {vastrel::lv2::kPortSize, false}}));
}

TEST_F(Lv2UiOnX11, APortEventMovesTheKnobOnScreenWithinThreeIdlePeriods) {
  portEvent(vastrel::lv2::kPortSize, 0.0f);
  const Screenshot atZero = settledKnob();
  ASSERT_EQ(atZero.width, kKnobSize);

  portEvent(vastrel::lv2::kPortSize, 1.0f);
  const int idles = idlesUntilKnobDiffersFrom(atZero, kShowWithinIdles);
  EXPECT_GE(idles, 1) << "the knob did not move within " << kShowWithinIdles << " idle periods";
  std::printf("the knob moved after %d idle period(s) of %lld us\n", idles,
              static_cast<long long>(kIdlePeriod.count()));
  const Screenshot atOne = settledKnob();

  // Back to 0: the same picture as before, again within the bound.
  portEvent(vastrel::lv2::kPortSize, 0.0f);
  EXPECT_GE(idlesUntilKnobDiffersFrom(atOne, kShowWithinIdles), 1);
  EXPECT_EQ(settledKnob(), atZero);
  EXPECT_TRUE(recorded.writes.empty()) << "the host's own values were written back to it";
}

TEST_F(Lv2UiOnX11, ANonExistentParentOrNoServerGivesNoUiAndNoCrash) {
  // A second UI beside the open one: the first must not notice.
  auto tryInstantiate = [&](xcb_window_t parentWindow) {
    const LV2_Feature parentFeature = {LV2_UI__parent,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(parentWindow))};
    const LV2_Feature* features[] = {&parentFeature, nullptr};
    LV2UI_Widget otherWidget = nullptr;
    return descriptor->instantiate(descriptor, vastrel::kPluginUri, VASTREL_LV2_BUNDLE "/", recordWrite, &recorded,
                                   &otherWidget, features);
  };
  const xcb_window_t gone = x.createTopLevel(400, 400, 20, 20);
  x.destroy(gone);
  EXPECT_EQ(tryInstantiate(gone), nullptr);

  const std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", ":65000", 1);  // no server there
  const LV2UI_Handle noServer = tryInstantiate(parent);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(noServer, nullptr);

  EXPECT_EQ(x.children(parent), std::vector<xcb_window_t>{widgetWindow()});
  EXPECT_EQ(idle(), 0);
}

}  // namespace
