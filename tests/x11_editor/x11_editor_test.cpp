// The editor as a Linux host and a user meet it: the built module is loaded, its window is opened
// inside a top-level window of this program on the X server, a GUI thread of the host calls
// effEditIdle 30 times a second (the only place the editor gets to run), the host changes
// parameters from another thread, XTEST moves the real pointer and presses real buttons and keys,
// and the screen is read back from the server and compared with the picture files.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/parameters.h"
#include "tests/support/harness/edit_rounds.h"
#include "tests/support/screen/pictures.h"
#include "tests/support/x11/x_display.h"
#include "tests/x11_editor/editor_host.h"

#ifndef VASTREL_PLUGIN_PATH
#error "VASTREL_PLUGIN_PATH must name the plug-in module under test"
#endif

namespace vastrel::test::x11 {
namespace {

using test::screen::Artwork;
using test::screen::Box;
using test::screen::compareEditor;
using test::screen::compareWhole;
using test::screen::kButtonBox;
using test::screen::kDryWetCaptionBox;
using test::screen::kDryWetKnobBox;
using test::screen::kEditorHeight;
using test::screen::kEditorWidth;
using test::screen::kSizeCaptionBox;
using test::screen::kSizeKnobBox;
using test::screen::savePng;
using test::screen::ScreenCheck;
using test::screen::Shown;

constexpr int kHostX = 64;
constexpr int kHostY = 64;
constexpr int kSecondHostX = 400;
/// A host change has to be on the screen within this many idle calls.
constexpr int kShowWithinIdles = 3;
/// The first paint waits for the server to map the window and send Expose.
constexpr int kFirstPaintIdles = 30;
/// How long input may take to reach the editor and its answer the host.
constexpr int kInputIdles = 30;
/// Where the pointer waits between tests: off every window.
constexpr int kParkX = 1200;
constexpr int kParkY = 1000;
constexpr std::uint8_t kLeft = 1;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;
constexpr std::uint32_t kControlKeysym = 0xFFE3;  // Control_L
constexpr std::uint32_t kShiftKeysym = 0xFFE1;    // Shift_L
/// Inside the emblem's click area and clear of every other control.
constexpr int kEmblemX = 120;
constexpr int kEmblemY = 120;

const Artwork& artwork() {
  static const Artwork pictures(VASTREL_PICTURE_DIR);
  return pictures;
}

std::string artifactPath(const char* name) { return std::string(VASTREL_ARTIFACT_DIR) + "/" + name; }

ScreenCheck showsEditor(const Shown& shown) { return test::screen::showsEditor(artwork(), shown); }
ScreenCheck showsCredits() { return test::screen::showsCredits(artwork()); }

std::size_t heapInUse() { return mallinfo2().uordblks; }

/// Sets an environment variable for the scope of the object and puts the old value back.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old, hadValue = true;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (hadValue) {
      setenv(name, previous.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  const char* name;
  std::string previous;
  bool hadValue = false;
};

class X11EditorTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(artwork().error().empty()) << artwork().error();
    ASSERT_TRUE(display.error().empty()) << display.error();
    module = std::make_unique<PluginModule>(VASTREL_PLUGIN_PATH);
    ASSERT_TRUE(module->isLoaded()) << module->loadError();
    display.movePointer(kParkX, kParkY);
    host = display.createTopLevel(kHostX, kHostY, kEditorWidth, kEditorHeight);
  }

  void TearDown() override {
    // A test that failed half way must not leave a key or a button down for the next one.
    display.key(kControlKeysym, false);
    display.key(kShiftKeysym, false);
    display.button(kLeft, false);
    display.movePointer(kParkX, kParkY);
    // Effects go first: a host closes them before it destroys the windows they live in.
    for (auto& effect : effects) gui.closeEffect(*effect);
    effects.clear();
    for (xcb_window_t window : {host, secondHost}) {
      if (window && display.exists(window)) display.destroy(window);
    }
    module.reset();
  }

  /// An effect made on this thread (the host's main thread), started as hosts start one.
  Effect& newEffect() {
    effects.push_back(std::make_unique<Effect>(testHost, module->entry()));
    if (effects.back()->valid()) effects.back()->startAsHost(44100.0f, 512);
    return *effects.back();
  }

  struct ScreenWait {
    bool ok = false;
    int idles = 0;
    Image last;
    std::string why;
  };

  /// After each idle round, reads the screen once, until `check` passes or `maxIdles` rounds
  /// have gone. `idles` counts the rounds finished when the matching read was done.
  ScreenWait waitForScreen(xcb_window_t window, const ScreenCheck& check, int maxIdles, XDisplay* on = nullptr) {
    XDisplay& server = on ? *on : display;
    ScreenWait wait;
    const std::uint64_t start = gui.idleRounds();
    while (true) {
      gui.waitIdles(1);
      wait.last = server.capture(window);
      wait.why = check(wait.last);
      wait.idles = static_cast<int>(gui.idleRounds() - start);
      if (wait.why.empty()) {
        wait.ok = true;
        return wait;
      }
      if (wait.idles >= maxIdles) return wait;
    }
  }

  testing::AssertionResult screenShows(xcb_window_t window, const Shown& shown, int maxIdles,
                                       const char* artifact = nullptr) {
    const ScreenWait wait = waitForScreen(window, showsEditor(shown), maxIdles);
    if (artifact) savePng(wait.last, artifactPath(artifact));
    if (wait.ok) return testing::AssertionSuccess();
    savePng(wait.last, artifactPath("failure-last-capture.png"));
    return testing::AssertionFailure() << "after " << wait.idles << " idle calls the window still does not show "
                                       << describe(shown) << ": " << wait.why
                                       << " (capture in failure-last-capture.png)";
  }

  /// Opens the editor of `effect` in `window` on the GUI thread and waits until it shows `shown`.
  testing::AssertionResult openShowing(Effect& effect, xcb_window_t window, const Shown& shown = {},
                                       const char* artifact = nullptr) {
    if (!effect.valid()) return testing::AssertionFailure() << "VSTPluginMain returned no effect";
    if ((effect.get()->flags & vst::effFlagsHasEditor) == 0) {
      return testing::AssertionFailure() << "the effect says it has no editor";
    }
    const vst::VstIntPtr answer = gui.openEditor(effect, window);
    if (answer != 1) return testing::AssertionFailure() << "effEditOpen answered " << answer;
    if (display.children(window).size() != 1) {
      return testing::AssertionFailure() << "the host window has " << display.children(window).size()
                                         << " children after effEditOpen, not 1";
    }
    return screenShows(window, shown, kFirstPaintIdles, artifact);
  }

  /// Idles until `done` holds or `maxIdles` rounds have gone.
  bool idleUntil(const std::function<bool()>& done, int maxIdles = kInputIdles) {
    for (int i = 0; i < maxIdles; ++i) {
      if (done()) return true;
      gui.waitIdles(1);
    }
    return done();
  }

  bool gestureEnded(const Effect& effect) {
    const std::vector<HostCall> calls = effect.calls();
    const std::size_t ends = withOpcode(calls, vst::audioMasterEndEdit).size();
    return ends > 0 && ends == withOpcode(calls, vst::audioMasterBeginEdit).size();
  }

  /// A left click at window point x, y; `duringPress` runs between press and release.
  void clickAt(xcb_window_t window, int x, int y, const std::function<void()>& duringPress = {}) {
    display.movePointerTo(window, x, y);
    gui.waitIdles(1);
    display.button(kLeft, true);
    gui.waitIdles(1);
    if (duringPress) duringPress();
    display.button(kLeft, false);
    gui.waitIdles(2);
  }

  void expectAllOnGuiThread(const std::vector<HostCall>& calls) {
    for (const HostCall& call : calls) {
      EXPECT_EQ(call.thread, gui.id()) << describe(call)
                                       << " came on another thread than the one that opened the editor";
    }
  }

  /// One connection for the whole program: with no client left, Xvfb resets itself and refuses
  /// connections for a moment.
  static XDisplay& sharedDisplay() {
    static XDisplay shared;
    return shared;
  }

  XDisplay& display = sharedDisplay();
  Host testHost;
  GuiThread gui;
  std::unique_ptr<PluginModule> module;
  std::vector<std::unique_ptr<Effect>> effects;
  xcb_window_t host = 0;
  xcb_window_t secondHost = 0;
};

TEST_F(X11EditorTest, OpensAsChildWindowShowingTheDefaults) {
  Effect& effect = newEffect();
  ASSERT_TRUE(effect.valid());
  EXPECT_NE(effect.get()->flags & vst::effFlagsHasEditor, 0);
  vst::ERect* rect = nullptr;
  ASSERT_EQ(effect.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, kEditorHeight);
  EXPECT_EQ(rect->right, kEditorWidth);

  ASSERT_TRUE(openShowing(effect, host, Shown{}, "editor-linux.png"));
  const std::vector<xcb_window_t> children = display.children(host);
  ASSERT_EQ(children.size(), 1u);
  const Geometry placed = display.geometry(children.front());
  EXPECT_EQ(placed.x, 0);
  EXPECT_EQ(placed.y, 0);
  EXPECT_EQ(placed.width, kEditorWidth);
  EXPECT_EQ(placed.height, kEditorHeight);
  EXPECT_TRUE(placed.viewable);
  // Made on a connection of the plug-in's own: its window, its GC, nothing more.
  const ClientResources ours = display.resourcesOfClientOwning(children.front());
  EXPECT_EQ(ours.windows, 1);
  EXPECT_EQ(ours.gcs, 1);
  EXPECT_EQ(ours.pixmaps, 0);
  EXPECT_EQ(display.resourcesOfClientOwning(host).windows, 1) << "the editor's window belongs to the host's client";
  EXPECT_EQ(describe(editCalls(effect.calls())), std::vector<std::string>{}) << "opening reported edits";
}

TEST_F(X11EditorTest, ShowsTheSamePixelsInEveryKindOfParentVisual) {
  struct Parent {
    const char* what;
    std::uint8_t visualClass;
    std::uint8_t depth;
    int ownColormaps;  // what the editor's connection needs beside its window and GC
  };
  const Parent parents[] = {
      {"a 32-bit ARGB parent, as compositing hosts make", XCB_VISUAL_CLASS_TRUE_COLOR, 32, 0},
      {"a DirectColor parent, whose pixels are no colours of ours", XCB_VISUAL_CLASS_DIRECT_COLOR, 24, 1},
  };
  for (const Parent& parent : parents) {
    SCOPED_TRACE(parent.what);
    const xcb_window_t window = display.createTopLevelInVisual(kSecondHostX, kHostY, kEditorWidth, kEditorHeight,
                                                               parent.visualClass, parent.depth);
    ASSERT_NE(window, 0u) << "the server has no such visual";
    const ServerResources before = display.serverResources();
    Effect& effect = newEffect();
    EXPECT_TRUE(openShowing(effect, window));
    const std::vector<xcb_window_t> children = display.children(window);
    ASSERT_EQ(children.size(), 1u);
    const ClientResources ours = display.resourcesOfClientOwning(children.front());
    EXPECT_EQ(ours.windows, 1);
    EXPECT_EQ(ours.colormaps, parent.ownColormaps);
    gui.closeEffect(effect);
    display.sync();
    const ServerResources after = display.serverResources();
    EXPECT_EQ(after.clients, before.clients);
    EXPECT_EQ(after.sum.total, before.sum.total);
    display.destroy(window);
  }
}

TEST_F(X11EditorTest, StatesItsOneSizeSoAWiderContainerKeepsItWhole) {
  // A host whose embedding toolkit takes the window into an area wider and taller than the
  // panel (a GTK-like plug-in box) and sizes it from its hints when it asks to be mapped.
  secondHost = display.createContainer(kSecondHostX, kHostY, 400, 200);
  Effect& effect = newEffect();
  ASSERT_EQ(gui.openEditor(effect, secondHost), 1);
  const Embedded embedded = display.embedNextChild(secondHost, 3000);
  ASSERT_NE(embedded.child, 0u) << "the editor's window never asked to be mapped";
  EXPECT_EQ(embedded.hints, SizeHints::oneSize(kEditorWidth, kEditorHeight)) << "hints when the window was mapped";
  const Geometry placed = display.geometry(embedded.child);
  EXPECT_EQ(placed.x, (400 - kEditorWidth) / 2);
  EXPECT_EQ(placed.y, (200 - kEditorHeight) / 2);
  EXPECT_EQ(placed.width, kEditorWidth);
  EXPECT_EQ(placed.height, kEditorHeight);
  EXPECT_TRUE(placed.viewable);
  EXPECT_TRUE(screenShows(embedded.child, Shown{}, kFirstPaintIdles)) << "the whole panel, no strip of black";
}

TEST_F(X11EditorTest, HostChangesFromAnotherThreadReachTheScreenWithinThreeIdleCalls) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Change {
    const char* what;
    int index;
    float value;
    Shown shown;
  };
  // Each step keeps the values of the steps before it.
  const Change changes[] = {
      {"Size 1.0 shows the last frame", 1, 1.0f, {1.0f, 1.0f, 0.5f}},
      {"Size 0.25", 1, 0.25f, {1.0f, 0.25f, 0.5f}},
      {"Size 1.5 is shown as the last frame", 1, 1.5f, {1.0f, 1.5f, 0.5f}},
      {"on/off 0.0 shows the off half", 0, 0.0f, {0.0f, 1.5f, 0.5f}},
      {"on/off NaN counts as on", 0, kNaN, {1.0f, 1.5f, 0.5f}},
      {"on/off -0.0 counts as off", 0, -0.0f, {0.0f, 1.5f, 0.5f}},
      {"Dry/Wet 0.7", 2, 0.7f, {0.0f, 1.5f, 0.7f}},
      {"index 3 is no parameter and changes nothing", 3, 0.5f, {0.0f, 1.5f, 0.7f}},
  };
  int slowest = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Right after an idle round, so the count starts at a round's end. This thread is not the
    // GUI thread.
    gui.waitIdles(1);
    effect.setParameter(change.index, change.value);
    if (change.index == 3) gui.waitIdles(kShowWithinIdles);
    const ScreenWait wait = waitForScreen(host, showsEditor(change.shown), kShowWithinIdles);
    if (!wait.ok) savePng(wait.last, artifactPath("failure-last-capture.png"));
    EXPECT_TRUE(wait.ok) << "not shown within " << kShowWithinIdles << " idle calls (" << describe(change.shown)
                         << "): " << wait.why;
    slowest = std::max(slowest, wait.idles);
  }
  std::printf("slowest host change reached the screen after %d idle calls\n", slowest);
  EXPECT_EQ(describe(editCalls(effect.calls())), std::vector<std::string>{}) << "host changes came back as edits";
}

TEST_F(X11EditorTest, ButtonClickIsOneGestureDuringThePress) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  Shown shown;
  for (const float value : {0.0f, 1.0f}) {
    SCOPED_TRACE(value);
    testHost.clearLog();
    const std::vector<std::string> expected{"BeginEdit(0)", "Automate(0, " + std::to_string(int(value)) + ")",
                                            "EndEdit(0)"};
    std::vector<std::string> heardDuringPress;
    clickAt(host, kButtonBox.centreX(), kButtonBox.centreY(), [&] {
      idleUntil([&] { return gestureEnded(effect); });
      heardDuringPress = describe(editCalls(effect.calls()));
    });
    EXPECT_EQ(heardDuringPress, expected) << "the whole gesture belongs to the press";
    const std::vector<HostCall> calls = effect.calls();
    EXPECT_EQ(describe(calls), expected) << "the release added calls, or the host heard other requests";
    for (const HostCall& call : withOpcode(calls, vst::audioMasterAutomate)) EXPECT_EQ(call.effectValue, value);
    expectAllOnGuiThread(calls);
    EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), value);
    shown.onOff = value;
    EXPECT_TRUE(screenShows(host, shown, kInputIdles));
  }
}

TEST_F(X11EditorTest, DraggingEachKnobReportsEveryChangedStep) {
  struct Knob {
    const char* name;
    int tag;
    Box box;
    bool leaveWindow;  // the last steps run outside the editor, the release too
  };
  const Knob knobs[] = {
      {"Dry/Wet", 2, kDryWetKnobBox, false},
      {"Size", 1, kSizeKnobBox, true},
  };
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  Shown shown;
  for (const Knob& knob : knobs) {
    SCOPED_TRACE(knob.name);
    display.movePointerTo(host, knob.box.centreX(), knob.box.centreY());
    gui.waitIdles(1);
    testHost.clearLog();
    display.button(kLeft, true);
    EXPECT_TRUE(idleUntil([&] { return !effect.calls().empty(); })) << "the press reached no one";
    // Up: whichever straight-line direction a knob follows, this turns it up.
    constexpr int kSteps = 8;
    constexpr int kStepPixels = 4;
    int y = knob.box.centreY();
    for (int step = 1; step <= kSteps; ++step) {
      y -= knob.leaveWindow ? 2 * kStepPixels * step : kStepPixels;
      display.movePointerTo(host, knob.box.centreX() + step, y);
      gui.waitIdles(1);
    }
    if (knob.leaveWindow) {
      EXPECT_LT(y, 0) << "the drag was meant to leave the window";
    }
    display.button(kLeft, false);
    EXPECT_TRUE(idleUntil([&] { return gestureEnded(effect); })) << "the release ended no gesture";

    const std::vector<HostCall> calls = effect.calls();
    const std::vector<std::string> heard = describe(calls);
    ASSERT_GE(calls.size(), 3u) << testing::PrintToString(heard);
    EXPECT_EQ(heard.front(), "BeginEdit(" + std::to_string(knob.tag) + ")");
    EXPECT_EQ(heard.back(), "EndEdit(" + std::to_string(knob.tag) + ")");
    float previous = 0.5f;
    int automations = 0;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
      SCOPED_TRACE(heard[i]);
      ASSERT_EQ(calls[i].opcode, vst::audioMasterAutomate) << testing::PrintToString(heard);
      EXPECT_EQ(calls[i].index, knob.tag);
      EXPECT_EQ(calls[i].effectValue, calls[i].opt) << "the host heard of the value before the effect held it";
      // One report per step that changed the value: never the same value twice.
      EXPECT_GT(calls[i].opt, previous);
      previous = calls[i].opt;
      ++automations;
    }
    EXPECT_GE(automations, 1);
    EXPECT_LE(automations, kSteps) << "more reports than drag steps";
    expectAllOnGuiThread(calls);
    EXPECT_EQ(effect.getParameter(knob.tag), previous);
    (knob.tag == 1 ? shown.size : shown.dryWet) = previous;
    EXPECT_TRUE(screenShows(host, shown, kInputIdles));
  }
}

TEST_F(X11EditorTest, CtrlClickResetsDryWetWithNestedGestures) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  effect.setParameter(vastrel::kParamDryWet, 0.7f);
  // The control takes host values on a tick: only once 0.7 is on the screen does it hold 0.7.
  ASSERT_TRUE(screenShows(host, Shown{1.0f, 0.5f, 0.7f}, kShowWithinIdles));

  struct Reset {
    const char* what;
    std::vector<std::string> expected;
  };
  const Reset resets[] = {
      {"from 0.7", {"BeginEdit(2)", "BeginEdit(2)", "Automate(2, 0)", "EndEdit(2)", "EndEdit(2)"}},
      {"already at 0.0: only the outer gesture", {"BeginEdit(2)", "EndEdit(2)"}},
  };
  for (const Reset& reset : resets) {
    SCOPED_TRACE(reset.what);
    testHost.clearLog();
    ASSERT_TRUE(display.key(kControlKeysym, true)) << "no key sends Control_L";
    clickAt(host, kDryWetKnobBox.centreX(), kDryWetKnobBox.centreY());
    display.key(kControlKeysym, false);
    EXPECT_TRUE(idleUntil([&] { return gestureEnded(effect); }));
    const std::vector<HostCall> calls = effect.calls();
    EXPECT_EQ(describe(calls), reset.expected);
    for (const HostCall& call : withOpcode(calls, vst::audioMasterAutomate)) EXPECT_EQ(call.effectValue, 0.0f);
    expectAllOnGuiThread(calls);
    EXPECT_EQ(effect.getParameter(vastrel::kParamDryWet), 0.0f);
    EXPECT_TRUE(screenShows(host, Shown{1.0f, 0.5f, 0.0f}, kInputIdles));
  }
}

TEST_F(X11EditorTest, WheelNotchesAreOneGestureEachAndShiftIsFine) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  struct Notch {
    const char* what;
    std::uint8_t button;
    bool shift;
    float expected;  // the Dry/Wet value afterwards
  };
  const Notch notches[] = {
      {"away from the user: one step up", kWheelUp, false, 0.51f},
      {"towards the user with Shift: a tenth of a step down", kWheelDown, true, 0.509f},
  };
  display.movePointerTo(host, kDryWetKnobBox.centreX(), kDryWetKnobBox.centreY());
  gui.waitIdles(1);
  for (const Notch& notch : notches) {
    SCOPED_TRACE(notch.what);
    testHost.clearLog();
    if (notch.shift) {
      ASSERT_TRUE(display.key(kShiftKeysym, true));
    }
    display.button(notch.button, true);
    display.button(notch.button, false);
    if (notch.shift) display.key(kShiftKeysym, false);
    EXPECT_TRUE(idleUntil([&] { return gestureEnded(effect); }));
    const std::vector<HostCall> calls = effect.calls();
    ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(describe(calls));
    EXPECT_EQ(describe(calls[0]), "BeginEdit(2)");
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[1].index, 2);
    EXPECT_NEAR(calls[1].opt, notch.expected, 1e-6f);
    EXPECT_EQ(calls[1].effectValue, calls[1].opt);
    EXPECT_EQ(describe(calls[2]), "EndEdit(2)");
    expectAllOnGuiThread(calls);
  }
}

TEST_F(X11EditorTest, RightAndMiddleButtonsLeaveTheControlsAlone) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  constexpr std::uint8_t kMiddle = 2;
  constexpr std::uint8_t kRight = 3;
  struct Press {
    const char* what;
    std::uint8_t button;
    Box box;
  };
  const Press presses[] = {
      {"right on the button", kRight, kButtonBox},
      {"right drag on the Dry/Wet knob", kRight, kDryWetKnobBox},
      {"middle drag on the Size knob", kMiddle, kSizeKnobBox},
      {"right on the emblem", kRight, {kEmblemX, kEmblemY, kEmblemX + 1, kEmblemY + 1}},
  };
  testHost.clearLog();
  for (const Press& press : presses) {
    SCOPED_TRACE(press.what);
    display.movePointerTo(host, press.box.centreX(), press.box.centreY());
    display.button(press.button, true);
    gui.waitIdles(1);
    display.movePointerTo(host, press.box.centreX() + 5, press.box.centreY() - 20);
    gui.waitIdles(1);
    display.button(press.button, false);
    gui.waitIdles(2);
  }
  EXPECT_EQ(describe(effect.calls()), std::vector<std::string>{});
  EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), 1.0f);
  EXPECT_EQ(effect.getParameter(vastrel::kParamSize), 0.5f);
  EXPECT_EQ(effect.getParameter(vastrel::kParamDryWet), 0.5f);
  EXPECT_TRUE(screenShows(host, Shown{}, kShowWithinIdles));
}

TEST_F(X11EditorTest, EmblemClickShowsAndHidesTheCreditsSilently) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  testHost.clearLog();

  clickAt(host, kEmblemX, kEmblemY);
  const ScreenWait shown = waitForScreen(host, showsCredits(), kInputIdles);
  savePng(shown.last, artifactPath("editor-linux-credits.png"));
  ASSERT_TRUE(shown.ok) << "the credits did not cover the window: " << shown.why;
  // A whole click shows them; the release must not take them away again.
  gui.waitIdles(kShowWithinIdles);
  EXPECT_EQ(compareWhole(display.capture(host), artwork().credits(), "credits picture"), "");

  // The credits cover the button too: this click only removes them.
  clickAt(host, kButtonBox.centreX(), kButtonBox.centreY());
  EXPECT_TRUE(screenShows(host, Shown{}, kInputIdles));
  EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), 1.0f);
  EXPECT_EQ(describe(effect.calls()), std::vector<std::string>{}) << "the host heard of the credits";
}

TEST_F(X11EditorTest, HundredOpenCloseCyclesLeaveNothingOnTheServerOrTheHeap) {
  Effect& effect = newEffect();
  // The first window loads the X library, the font and the pictures' decoded pixels for good.
  ASSERT_TRUE(openShowing(effect, host));
  gui.closeEditor(effect);
  const ServerResources before = display.serverResources();
  const std::size_t heapBefore = heapInUse();

  constexpr int kCycles = 100;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(gui.openEditor(effect, host), 1);
    const std::vector<xcb_window_t> children = display.children(host);
    ASSERT_EQ(children.size(), 1u);
    // Idled twice, so it has drawn and met its events.
    gui.waitIdles(2);
    if (cycle % 25 == 0) {
      const ClientResources ours = display.resourcesOfClientOwning(children.front());
      EXPECT_EQ(ours.windows, 1);
      EXPECT_EQ(ours.gcs, 1);
      EXPECT_EQ(ours.pixmaps, 0);
    }
    gui.closeEditor(effect);
    ASSERT_EQ(display.children(host).size(), 0u) << "the window outlived effEditClose";
  }
  display.sync();
  const ServerResources after = display.serverResources();
  EXPECT_EQ(after.clients, before.clients) << "connections were left open";
  EXPECT_EQ(after.sum.windows, before.sum.windows);
  EXPECT_EQ(after.sum.pixmaps, before.sum.pixmaps);
  EXPECT_EQ(after.sum.gcs, before.sum.gcs);
  EXPECT_EQ(after.sum.colormaps, before.sum.colormaps);
  EXPECT_EQ(after.sum.total, before.sum.total);
  const std::size_t heapAfter = heapInUse();
  std::printf("heap in use: %zu bytes before the cycles, %zu after\n", heapBefore, heapAfter);
  // 100 cycles each allocate a connection, a frame and its buffer (about 100 KB): growth of a
  // few hundred bytes is the allocator's bookkeeping, one cycle's worth would be a leak.
  EXPECT_LT(heapAfter, heapBefore + 4096);

  // A value set while closed is read when the next window opens.
  effect.setParameter(vastrel::kParamSize, 0.7f);
  EXPECT_TRUE(openShowing(effect, host, Shown{1.0f, 0.7f, 0.5f}));
}

// Hosts unload a plug-in whose last instance is gone and load it again for the next one. Each
// copy's libraries are loaded and unloaded with it, so whatever one keeps in process-wide records
// without freeing it is lost on every cycle. The sanitizer build's leak check sees every byte of
// it; elsewhere the heap must not grow by a cycle's worth.
TEST_F(X11EditorTest, ModuleReloadCyclesLeaveNothingOnTheHeap) {
  module.reset();
  auto cycle = [&] {
    PluginModule copy(VASTREL_PLUGIN_PATH);
    ASSERT_TRUE(copy.isLoaded()) << copy.loadError();
    Host cycleHost;  // its record of the callbacks grows with every cycle
    Effect effect(cycleHost, copy.entry());
    ASSERT_TRUE(effect.valid());
    effect.startAsHost(44100.0f, 512);
    ASSERT_TRUE(openShowing(effect, host));
    gui.closeEditor(effect);
    gui.closeEffect(effect);
  };
  // The first cycle keeps for good what later ones reuse (the font library's records), and the
  // dynamic loader's own tables grow over the first few reloads of any module, then stay.
  constexpr int kWarmUpCycles = 10;
  for (int i = 1; i <= kWarmUpCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  const std::size_t heapBefore = heapInUse();
  constexpr int kCycles = 40;
  for (int i = 1; i <= kCycles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(cycle());
  }
  const std::size_t heapAfter = heapInUse();
  std::printf("heap in use: %zu bytes before the reloads, %zu after\n", heapBefore, heapAfter);
  // A few hundred bytes lost per cycle would be more than ten thousand here; the loader and the
  // allocator's bookkeeping move by a few kilobytes at a time, now and then.
  EXPECT_LT(heapAfter, heapBefore + 8192);
}

TEST_F(X11EditorTest, TwoInstancesSideBySideStayApart) {
  secondHost = display.createTopLevel(kSecondHostX, kHostY, kEditorWidth, kEditorHeight);
  const ServerResources before = display.serverResources();
  Effect& first = newEffect();
  Effect& second = newEffect();
  ASSERT_TRUE(openShowing(first, host));
  ASSERT_TRUE(openShowing(second, secondHost));
  const xcb_window_t firstChild = display.children(host).front();
  const xcb_window_t secondChild = display.children(secondHost).front();
  EXPECT_NE(firstChild, secondChild);
  EXPECT_EQ(display.resourcesOfClientOwning(firstChild).windows, 1) << "one connection per editor";

  // A host change reaches its own instance's window only.
  first.setParameter(vastrel::kParamSize, 1.0f);
  EXPECT_TRUE(screenShows(host, Shown{1.0f, 1.0f, 0.5f}, kShowWithinIdles));
  EXPECT_TRUE(screenShows(secondHost, Shown{}, kShowWithinIdles));

  // A click in the second window is the second effect's.
  testHost.clearLog();
  clickAt(secondHost, kButtonBox.centreX(), kButtonBox.centreY());
  idleUntil([&] { return gestureEnded(second); });
  EXPECT_EQ(describe(second.calls()), (std::vector<std::string>{"BeginEdit(0)", "Automate(0, 0)", "EndEdit(0)"}));
  EXPECT_EQ(describe(first.calls()), std::vector<std::string>{});
  EXPECT_EQ(first.getParameter(vastrel::kParamOnOff), 1.0f);
  EXPECT_TRUE(screenShows(secondHost, Shown{0.0f, 0.5f, 0.5f}, kInputIdles));

  // Closing the first leaves the second working.
  gui.closeEditor(first);
  EXPECT_EQ(display.children(host).size(), 0u);
  ASSERT_EQ(display.children(secondHost).size(), 1u);
  second.setParameter(vastrel::kParamDryWet, 0.0f);
  EXPECT_TRUE(screenShows(secondHost, Shown{0.0f, 0.5f, 0.0f}, kShowWithinIdles));
  gui.closeEditor(second);
  display.sync();
  const ServerResources after = display.serverResources();
  EXPECT_EQ(after.clients, before.clients);
  EXPECT_EQ(after.sum.total, before.sum.total);
}

TEST_F(X11EditorTest, TwoGuiThreadsEachRunTheirOwnEditor) {
  // A host that gives each plug-in window a GUI thread of its own: each editor's input, ticks
  // and host calls stay on the thread that opened it, whichever thread idles first.
  secondHost = display.createTopLevel(kSecondHostX, kHostY, kEditorWidth, kEditorHeight);
  GuiThread otherGui;
  Effect& first = newEffect();
  Effect& second = newEffect();
  ASSERT_TRUE(openShowing(first, host));
  ASSERT_EQ(otherGui.openEditor(second, secondHost), 1);
  ASSERT_TRUE(screenShows(secondHost, Shown{}, kFirstPaintIdles));

  first.setParameter(vastrel::kParamDryWet, 0.0f);
  second.setParameter(vastrel::kParamSize, 1.0f);
  EXPECT_TRUE(screenShows(host, Shown{1.0f, 0.5f, 0.0f}, kShowWithinIdles));
  EXPECT_TRUE(screenShows(secondHost, Shown{1.0f, 1.0f, 0.5f}, kShowWithinIdles));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    testHost.clearLog();
    clickAt(secondHost, kButtonBox.centreX(), kButtonBox.centreY());
    idleUntil([&] { return gestureEnded(second); });
    clickAt(host, kButtonBox.centreX(), kButtonBox.centreY());
    idleUntil([&] { return gestureEnded(first); });
    ASSERT_EQ(second.calls().size(), 3u) << testing::PrintToString(describe(second.calls()));
    ASSERT_EQ(first.calls().size(), 3u) << testing::PrintToString(describe(first.calls()));
    for (const HostCall& call : second.calls()) EXPECT_EQ(call.thread, otherGui.id()) << describe(call);
    for (const HostCall& call : first.calls()) EXPECT_EQ(call.thread, gui.id()) << describe(call);
  }
  otherGui.closeEditor(second);
  gui.closeEditor(first);
}

TEST_F(X11EditorTest, HostCallsFromInputWaitForNothingTheBackendHolds) {
  // While the host waits in each edit of the click, another thread of it opens and closes an
  // editor of its own beside this one.
  secondHost = display.createTopLevel(kSecondHostX, kHostY, kEditorWidth, kEditorHeight);
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  {
    const xcb_window_t parent = secondHost;
    test::harness::EditRounds rounds(
        testHost, effect.get(), module->entry(),
        {[parent] { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }, [](void*) {}},
        std::chrono::seconds(10));
    clickAt(host, kButtonBox.centreX(), kButtonBox.centreY());
    idleUntil([&] { return gestureEnded(effect); });
    EXPECT_EQ(rounds.late(), 0) << "the other thread's round waited for the editor's host call";
    EXPECT_EQ(rounds.inTime(), 3);
    EXPECT_EQ(rounds.editorsOpened(), 3);
  }
  const std::vector<HostCall> calls = editCalls(effect.calls());
  EXPECT_EQ(describe(calls), (std::vector<std::string>{"BeginEdit(0)", "Automate(0, 0)", "EndEdit(0)"}));
  expectAllOnGuiThread(calls);
  EXPECT_TRUE(screenShows(host, Shown{0.0f, 0.5f, 0.5f}, kInputIdles));
  EXPECT_TRUE(display.children(secondHost).empty());
}

TEST_F(X11EditorTest, EditorRequestsOutOfOrderLeaveNothingBehind) {
  const ServerResources before = display.serverResources();
  Effect& effect = newEffect();
  // A close with nothing open, twice.
  gui.run([&] { effect.dispatch(vst::effEditClose); });
  gui.run([&] { effect.dispatch(vst::effEditClose); });
  // Parents that are no windows: nothing opens, nothing stays on the server.
  EXPECT_EQ(gui.openEditor(effect, 0), 0);
  EXPECT_EQ(gui.openEditor(effect, 0x1FFFFFF0u), 0) << "an id no client has";
  display.sync();
  EXPECT_EQ(display.serverResources().clients, before.clients);

  // Open twice: the second open replaces the first window, it does not add one.
  ASSERT_TRUE(openShowing(effect, host));
  ASSERT_EQ(gui.openEditor(effect, host), 1);
  ASSERT_EQ(display.children(host).size(), 1u);
  // The new connection may well get the old one's ids, so count: one editor connection, one window.
  const ServerResources reopened = display.serverResources();
  EXPECT_EQ(reopened.clients, before.clients + 1);
  EXPECT_EQ(reopened.sum.windows, before.sum.windows + 1);
  EXPECT_TRUE(screenShows(host, Shown{}, kFirstPaintIdles));

  // effClose with the editor open takes the window down; no call reaches the host afterwards.
  gui.closeEffect(effect);
  EXPECT_EQ(display.children(host).size(), 0u);
  testHost.clearLog();
  gui.waitIdles(10);
  EXPECT_EQ(describe(effect.calls()), std::vector<std::string>{});
  display.sync();
  const ServerResources after = display.serverResources();
  EXPECT_EQ(after.clients, before.clients);
  EXPECT_EQ(after.sum.total, before.sum.total);
}

TEST_F(X11EditorTest, ParentDestroyedBeforeCloseIsSurvived) {
  const ServerResources before = display.serverResources();
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, host));
  // The host tears its window down first; the editor finds out on its next idle calls.
  display.destroy(host);
  host = 0;
  gui.waitIdles(5);
  effect.setParameter(vastrel::kParamSize, 0.9f);
  gui.waitIdles(5);
  gui.closeEditor(effect);
  EXPECT_TRUE(processAudio(effect, 4096)) << "the effect no longer processes audio";
  display.sync();
  const ServerResources after = display.serverResources();
  EXPECT_EQ(after.clients, before.clients) << "the editor's connection outlived it";
  // The host's own window is gone, nothing else.
  EXPECT_EQ(after.sum.total, before.sum.total - 1);
  // And it opens again in a new window.
  host = display.createTopLevel(kHostX, kHostY, kEditorWidth, kEditorHeight);
  EXPECT_TRUE(openShowing(effect, host, Shown{1.0f, 0.9f, 0.5f}));
}

TEST_F(X11EditorTest, ServerKilledWhileOpenIsSurvived) {
  PrivateServer server;
  ASSERT_FALSE(server.display().empty()) << "could not start a second Xvfb";
  Effect& effect = newEffect();
  {
    auto other = std::make_unique<XDisplay>(server.display().c_str());
    ASSERT_TRUE(other->error().empty()) << other->error();
    const xcb_window_t parent = other->createTopLevel(10, 10, kEditorWidth, kEditorHeight);
    {
      const ScopedEnvironment onOther("DISPLAY", server.display().c_str());
      ASSERT_EQ(gui.openEditor(effect, parent), 1);
    }
    const ScreenWait painted = waitForScreen(parent, showsEditor(Shown{}), kFirstPaintIdles, other.get());
    EXPECT_TRUE(painted.ok) << painted.why;
    // The host's own connection to that server goes with it; it sends nothing more.
    other.reset();
    server.kill();
  }
  // Drags, redraws and ticks would all write to the dead connection now.
  effect.setParameter(vastrel::kParamSize, 1.0f);
  gui.waitIdles(10);
  gui.closeEditor(effect);
  EXPECT_TRUE(processAudio(effect, 4096)) << "the effect no longer processes audio";
  // The next editor opens on the first server as if nothing happened.
  EXPECT_TRUE(openShowing(effect, host, Shown{1.0f, 1.0f, 0.5f}));
}

TEST_F(X11EditorTest, WithoutDisplayAudioRunsAndTheEditorDoesNotOpen) {
  const ScopedEnvironment noDisplay("DISPLAY", nullptr);
  Effect& effect = newEffect();
  ASSERT_TRUE(effect.valid());
  EXPECT_TRUE(processAudio(effect, 4096));
  EXPECT_EQ(gui.openEditor(effect, host), 0);
  gui.run([&] { effect.dispatch(vst::effEditIdle); });
  gui.closeEditor(effect);
  EXPECT_TRUE(processAudio(effect, 4096));
  EXPECT_EQ(display.children(host).size(), 0u);
}

TEST_F(X11EditorTest, WithoutIdleCallsTheWindowStaysBlackUntilTheFirstOne) {
  // A host that never sends effEditIdle: the window is there, but nothing of ours ever runs.
  Effect& effect = newEffect();
  vst::VstIntPtr answer = 0;
  gui.run([&] {
    answer = effect.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(host)));
  });
  ASSERT_EQ(answer, 1);
  ASSERT_EQ(display.children(host).size(), 1u);
  effect.setParameter(vastrel::kParamSize, 1.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Image unpainted = display.capture(host);
  ASSERT_EQ(unpainted.width, kEditorWidth);
  EXPECT_TRUE(std::all_of(unpainted.pixels.begin(), unpainted.pixels.end(), [](std::uint32_t p) { return p == 0; }))
      << "something drew without an idle call";
  // The first idle call brings it up to date, the host change included.
  gui.run([&] { effect.dispatch(vst::effEditIdle); });
  EXPECT_EQ(compareEditor(display.capture(host), artwork().editor(Shown{1.0f, 1.0f, 0.5f}),
                          {kDryWetCaptionBox, kSizeCaptionBox}),
            "");
  gui.closeEditor(effect);
}

/// Runs this test program again with `filter` and without DISPLAY; its exit status.
int runWithoutDisplay(const char* filter) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return -1;
  const std::string command =
      std::string("env -u DISPLAY '") + self + "' --gtest_filter=" + filter + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(X11EditorModule, LoadsAndProcessesInAProcessThatNeverHadADisplay) {
  if (std::getenv("DISPLAY")) {
    EXPECT_EQ(runWithoutDisplay("X11EditorModule.LoadsAndProcessesInAProcessThatNeverHadADisplay"), 0)
        << "the same test without DISPLAY failed; run it with DISPLAY unset to see why";
    return;
  }
  // Here DISPLAY is unset from the start: the module loads, plays and says no to the editor.
  PluginModule module(VASTREL_PLUGIN_PATH);
  ASSERT_TRUE(module.isLoaded()) << module.loadError();
  Host host;
  Effect effect(host, module.entry());
  ASSERT_TRUE(effect.valid());
  effect.startAsHost(48000.0f, 256);
  EXPECT_TRUE(processAudio(effect, 8192));
  constexpr std::uintptr_t kSomeWindowId = 0x200001;
  EXPECT_EQ(effect.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(kSomeWindowId)), 0);
  effect.dispatch(vst::effEditIdle);
  effect.dispatch(vst::effEditClose);
  effect.setParameter(vastrel::kParamSize, 0.9f);
  EXPECT_TRUE(processAudio(effect, 8192));
  EXPECT_EQ(effect.getParameter(vastrel::kParamSize), 0.9f);
}

TEST(X11EditorModule, LinksNoXLibrary) {
  FILE* pipe = popen("ldd '" VASTREL_PLUGIN_PATH "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) output += line;
  EXPECT_EQ(pclose(pipe), 0) << output;
  ASSERT_NE(output.find("libc.so"), std::string::npos) << "ldd printed no libraries: " << output;
  for (const char* library : {"libX", "libxcb"}) {
    EXPECT_EQ(output.find(library), std::string::npos) << "the module needs " << library << " at load time:\n"
                                                       << output;
  }
}

}  // namespace
}  // namespace vastrel::test::x11
