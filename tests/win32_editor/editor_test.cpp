// The editor as a host and a user meet it: the built module is loaded, its window is opened
// inside a window of this program, the host changes parameters and programs, a mouse clicks
// and drags, and the screen is read back and compared with the picture files. The host never
// sends effEditIdle: the editor's own timer has to keep the window up to date, and it fires
// only because this thread, which created the effect, pumps its messages.
#include <gtest/gtest.h>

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
#include "tests/support/harness/recording_host.h"
#include "tests/support/screen/pictures.h"
#include "tests/support/win32/desktop.h"

#ifndef VASTREL_PLUGIN_PATH
#error "VASTREL_PLUGIN_PATH must name the plug-in module under test"
#endif
#ifndef VASTREL_PICTURE_DIR
#error "VASTREL_PICTURE_DIR must name the folder of the editor's PNG files"
#endif
#ifndef VASTREL_ARTIFACT_DIR
#error "VASTREL_ARTIFACT_DIR must name the folder for screenshots"
#endif

namespace vastrel::test::win32 {
namespace {

using test::harness::describe;
using test::harness::editCalls;
using test::harness::Effect;
using test::harness::HostCall;
using test::harness::PluginModule;
using test::harness::withOpcode;
using test::screen::Artwork;
using test::screen::kButtonBox;
using test::screen::kDryWetKnobBox;
using test::screen::kEditorHeight;
using test::screen::kEditorWidth;
using test::screen::ScreenCheck;
using test::screen::Shown;

constexpr int kHostX = 64;
constexpr int kHostY = 64;
constexpr int kSecondHostX = 400;

/// The editor's timer period while its window is open.
constexpr int kTickMs = 50;
/// A host change has to be on screen within 100 ms. The poll allows one timer period more,
/// because the screen is a stage behind the control: the tick redraws into the window, and
/// wine hands a window's new pixels to the X server only at its next surface flush, which it
/// defers by up to one such period while the thread keeps pumping.
constexpr int kShowWithinMs = 100 + kTickMs;
/// The first paint of a new window waits for wine to map it on the X server, which no timer of
/// the editor bounds.
constexpr int kFirstPaintMs = 3000;
/// How long input may take to reach the editor and its answer to reach the host.
constexpr int kInputMs = 2000;
/// How long the X server's answers to a pointer move (crossing and focus events) may take to
/// reach wine.
constexpr int kSettleXEventsMs = 150;
/// The editor's timer period while closed: after a few of them a timer that outlived its
/// editor would have fired into freed memory.
constexpr int kClosedTickMs = 150;

constexpr POINT kButtonCentre{kButtonBox.centreX(), kButtonBox.centreY()};
constexpr POINT kDryWetCentre{kDryWetKnobBox.centreX(), kDryWetKnobBox.centreY()};
/// Inside the emblem's click area (71,71 to 166,149) and clear of every other control.
constexpr POINT kEmblemPoint{120, 120};

const Artwork& artwork() {
  static const Artwork pictures(windowsPath(VASTREL_PICTURE_DIR));
  return pictures;
}

/// Writes a capture into the artifact folder for the record.
void saveArtifact(const Image& image, const char* name) {
  const std::string folder = windowsPath(VASTREL_ARTIFACT_DIR);
  CreateDirectoryW(widen(folder).c_str(), nullptr);
  test::screen::savePng(image, folder + "/" + name);
}

struct ScreenWait {
  bool ok = false;
  ULONGLONG elapsedMs = 0;
  Image last;
  std::string why;
};

/// Pumps and reads the screen until `check` passes or `timeoutMs` runs out.
ScreenWait waitForScreen(const HostWindow& host, const ScreenCheck& check, int timeoutMs) {
  ScreenWait wait;
  const ULONGLONG start = GetTickCount64();
  wait.ok = pumpUntil(
      [&] {
        wait.last = captureScreen(host.clientOnScreen());
        wait.why = check(wait.last);
        return wait.why.empty();
      },
      timeoutMs);
  wait.elapsedMs = GetTickCount64() - start;
  return wait;
}

ScreenCheck showsEditor(const Shown& shown) { return test::screen::showsEditor(artwork(), shown); }
ScreenCheck showsCredits() { return test::screen::showsCredits(artwork()); }

testing::AssertionResult screenShows(const HostWindow& host, const Shown& shown, int timeoutMs,
                                     const char* artifact = nullptr) {
  const ScreenWait wait = waitForScreen(host, showsEditor(shown), timeoutMs);
  if (artifact) saveArtifact(wait.last, artifact);
  if (wait.ok) return testing::AssertionSuccess();
  saveArtifact(wait.last, "failure-last-capture.png");
  return testing::AssertionFailure() << "after " << wait.elapsedMs << " ms the window still does not show "
                                     << describe(shown) << ": " << wait.why << " (capture in failure-last-capture.png)";
}

bool isRegistered(HINSTANCE instance, const std::wstring& name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(instance, name.c_str(), &info) != FALSE;
}

/// The editor's window class, read from the window itself (the backend picks the name).
struct EditorClass {
  std::wstring name;
  HINSTANCE instance = nullptr;
};

EditorClass classOf(HWND editor) {
  return EditorClass{className(editor), reinterpret_cast<HINSTANCE>(GetClassLongPtrW(editor, GCLP_HMODULE))};
}

/// What the process holds of windows and GDI objects.
struct Footprint {
  int gdiObjects = 0;
  int userObjects = 0;
  int threadWindows = 0;
  std::vector<HGDIOBJ> gdiHandles;
};

Footprint footprint() { return Footprint{gdiObjectCount(), userObjectCount(), threadWindowCount(), liveGdiObjects()}; }

/// Compares the footprint with an earlier one and says what grew.
void expectSameFootprint(const Footprint& before, const Footprint& after) {
  EXPECT_EQ(after.gdiObjects, before.gdiObjects)
      << "new GDI objects: " << describeNewGdiObjects(before.gdiHandles, after.gdiHandles);
  EXPECT_EQ(after.userObjects, before.userObjects);
  EXPECT_EQ(after.threadWindows, before.threadWindows);
}

class EditorTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(artwork().error().empty()) << artwork().error();
    pluginHost.clearLog();
    module = std::make_unique<PluginModule>(VASTREL_PLUGIN_PATH);
    ASSERT_TRUE(module->isLoaded()) << module->loadError();
    host = sharedWindow(0);
    ASSERT_NE(host->handle(), nullptr) << displayHint();
    ASSERT_EQ(childWindows(host->handle()).size(), 0u) << "an editor of an earlier test is still open";
    parkMouse();
  }

  static std::unique_ptr<HostWindow> (&hostWindows())[2] {
    static std::unique_ptr<HostWindow> windows[2];
    return windows;
  }

  /// The host windows live as long as the test program: wine counts a window that has been
  /// active as one a window manager looks after, and destroying it waits two seconds for an
  /// answer that never comes under Xvfb.
  static HostWindow* sharedWindow(int which) {
    std::unique_ptr<HostWindow>& window = hostWindows()[which];
    if (!window) {
      window = std::make_unique<HostWindow>(which == 0 ? kHostX : kSecondHostX, kHostY, kEditorWidth, kEditorHeight);
    }
    return window.get();
  }

  static void TearDownTestSuite() {
    for (std::unique_ptr<HostWindow>& window : hostWindows()) window.reset();
  }

  void TearDown() override {
    parkMouse();
    // Effects go first: a host closes them before it destroys the windows they live in.
    effects.clear();
    settle(500);
    module.reset();
  }

  Effect& newEffect() {
    effects.push_back(std::make_unique<Effect>(pluginHost, module->entry()));
    return *effects.back();
  }

  /// Runs an editor through what the counted part of a test does, so that the counts start
  /// where wine's own caches no longer grow. Once a window has been painted after a read of
  /// the screen, wine keeps a few window-sized regions (by all appearances those of its cached
  /// window DCs) over the next two windows; a plain Win32 program without the plug-in shows the
  /// same, and no growth over 300 windows after that.
  void warmUp() {
    Effect& effect = newEffect();
    ASSERT_TRUE(openShowing(effect, *host));
    effect.closeEditor();
    for (int cycle = 0; cycle < 3; ++cycle) {
      ASSERT_EQ(effect.openEditor(host->handle()), 1);
      settle();
      effect.closeEditor();
    }
    effects.clear();
    settle();
  }

  /// Opens the editor of `effect` inside `window` and waits until it shows `shown`.
  testing::AssertionResult openShowing(Effect& effect, const HostWindow& window, const Shown& shown = {},
                                       const char* artifact = nullptr) {
    if (!effect.valid()) return testing::AssertionFailure() << "VSTPluginMain returned no effect";
    if ((effect.get()->flags & vst::effFlagsHasEditor) == 0) {
      return testing::AssertionFailure() << "the module has no editor (descriptor flags " << effect.get()->flags
                                         << "): it was built without the toolkit";
    }
    const vst::VstIntPtr answer = effect.openEditor(window.handle());
    if (answer != 1) return testing::AssertionFailure() << "effEditOpen answered " << answer;
    if (childWindows(window.handle()).size() != 1) {
      return testing::AssertionFailure() << "the host window has " << childWindows(window.handle()).size()
                                         << " child windows after effEditOpen, not 1";
    }
    return screenShows(window, shown, kFirstPaintMs, artifact);
  }

  /// A left click at client point `where` of `window`: press, let the editor see it, release.
  /// `duringPress` runs between press and release.
  testing::AssertionResult clickAt(const HostWindow& window, POINT where,
                                   const std::function<void()>& duringPress = {}) {
    window.activate();
    if (!moveMouse(window.toScreen(where.x, where.y))) {
      return testing::AssertionFailure() << "the pointer did not reach " << where.x << "," << where.y;
    }
    settle();
    leftButton(true);
    settle();
    if (duringPress) duringPress();
    leftButton(false);
    settle();
    return testing::AssertionSuccess();
  }

  void sideBySide();

  /// Hears the callbacks of every effect the test makes; declared first, so it outlives them.
  test::harness::Host pluginHost;
  std::unique_ptr<PluginModule> module;
  HostWindow* host = nullptr;
  HostWindow* secondHost = nullptr;
  std::vector<std::unique_ptr<Effect>> effects;
};

TEST_F(EditorTest, OpensAsChildWindowShowingTheDefaults) {
  Effect& effect = newEffect();
  ASSERT_TRUE(effect.valid());
  EXPECT_NE(effect.get()->flags & vst::effFlagsHasEditor, 0) << "flags " << effect.get()->flags;

  // Hosts size their window from this before anything is open.
  vst::ERect rect{};
  ASSERT_TRUE(effect.editorRect(rect)) << "effEditGetRect gave no rectangle before the first open";
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, kEditorHeight);
  EXPECT_EQ(rect.right, kEditorWidth);

  ASSERT_TRUE(openShowing(effect, *host, Shown{}, "editor-open.png"));

  const std::vector<HWND> children = childWindows(host->handle());
  ASSERT_EQ(children.size(), 1u);
  const HWND editor = children.front();
  EXPECT_EQ(GetParent(editor), host->handle());
  EXPECT_EQ(FindWindowExW(host->handle(), nullptr, className(editor).c_str(), nullptr), editor);
  EXPECT_NE(GetWindowLongPtrW(editor, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_TRUE(IsWindowVisible(editor));
  RECT client{};
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right - client.left, kEditorWidth);
  EXPECT_EQ(client.bottom - client.top, kEditorHeight);
  RECT placed{};
  GetWindowRect(editor, &placed);
  const RECT hostArea = host->clientOnScreen();
  EXPECT_EQ(placed.left, hostArea.left) << "the editor is not at the host window's origin";
  EXPECT_EQ(placed.top, hostArea.top) << "the editor is not at the host window's origin";
  // Registered with the module's own handle, so the module can take its class away again.
  EXPECT_EQ(classOf(editor).instance, static_cast<HMODULE>(module->nativeHandle()));

  vst::ERect after{};
  ASSERT_TRUE(effect.editorRect(after));
  EXPECT_EQ(after.bottom, kEditorHeight);
  EXPECT_EQ(after.right, kEditorWidth);
  EXPECT_EQ(describe(editCalls(effect.calls())), std::vector<std::string>{}) << "opening reported edits";
}

TEST_F(EditorTest, HostParameterChangesShowWithoutIdleCalls) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kDontAsk = -12345.0f;
  struct Change {
    const char* what;
    int index;
    float value;
    float effectAnswer;  // what getParameter gives afterwards; kDontAsk for indices it has not
    Shown shown;
  };
  // Each step keeps the values of the steps before it.
  const Change changes[] = {
      {"Size 1.0 shows the last frame", 1, 1.0f, 1.0f, {1.0f, 1.0f, 0.5f}},
      {"Size 0.25", 1, 0.25f, 0.25f, {1.0f, 0.25f, 0.5f}},
      {"Size 1.5 is kept by the effect, shown as the last frame", 1, 1.5f, 1.5f, {1.0f, 1.5f, 0.5f}},
      {"on/off 0.0 shows the off half", 0, 0.0f, 0.0f, {0.0f, 1.5f, 0.5f}},
      {"on/off NaN counts as on", 0, kNaN, 1.0f, {1.0f, 1.5f, 0.5f}},
      {"on/off -0.0 counts as off", 0, -0.0f, 0.0f, {0.0f, 1.5f, 0.5f}},
      {"on/off 0.3 counts as on", 0, 0.3f, 1.0f, {1.0f, 1.5f, 0.5f}},
      {"Dry/Wet 0.7", 2, 0.7f, 0.7f, {1.0f, 1.5f, 0.7f}},
      {"index 3 is no parameter and changes nothing", 3, 0.5f, kDontAsk, {1.0f, 1.5f, 0.7f}},
      {"on/off 0.0 again", 0, 0.0f, 0.0f, {0.0f, 1.5f, 0.7f}},
  };
  ULONGLONG slowest = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    effect.setParameter(change.index, change.value);
    if (change.effectAnswer != kDontAsk) {
      EXPECT_EQ(effect.getParameter(change.index), change.effectAnswer);
    }
    if (change.index == 3) {
      // Nothing may change: give the editor every chance to show something wrong first.
      pumpFor(kShowWithinMs);
    }
    const ScreenWait wait = waitForScreen(*host, showsEditor(change.shown), kShowWithinMs);
    if (wait.ok) slowest = std::max(slowest, wait.elapsedMs);
    if (!wait.ok) saveArtifact(wait.last, "failure-last-capture.png");
    EXPECT_TRUE(wait.ok) << "not shown within " << kShowWithinMs << " ms (" << describe(change.shown)
                         << "): " << wait.why;
  }
  saveArtifact(captureScreen(host->clientOnScreen()), "editor-automation.png");
  std::printf("slowest host change reached the screen after %llu ms\n", static_cast<unsigned long long>(slowest));
  // Host changes are the host's own: nothing of them may come back as automation.
  EXPECT_EQ(describe(editCalls(effect.calls())), std::vector<std::string>{});
}

TEST_F(EditorTest, ProgramChangesMoveTheControls) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));

  const Shown defaults{};
  const Shown edited{0.0f, 0.9f, 0.1f};
  effect.dispatch(vst::effSetProgram, 0, 3);
  ASSERT_EQ(effect.dispatch(vst::effGetProgram), 3);
  effect.setParameter(vastrel::kParamOnOff, edited.onOff);
  effect.setParameter(vastrel::kParamSize, edited.size);
  effect.setParameter(vastrel::kParamDryWet, edited.dryWet);
  ASSERT_TRUE(screenShows(*host, edited, kShowWithinMs));

  struct Switch {
    const char* what;
    vst::VstIntPtr program;
    vst::VstIntPtr current;  // effGetProgram afterwards
    Shown shown;
  };
  const Switch switches[] = {
      {"back to untouched program 0", 0, 0, defaults},
      {"to the edited program 3", 3, 3, edited},
      {"program 8 does not exist and changes nothing", 8, 3, edited},
  };
  for (const Switch& step : switches) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(effect.dispatch(vst::effSetProgram, 0, step.program), 0);
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), step.current);
    EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), step.shown.onOff);
    EXPECT_EQ(effect.getParameter(vastrel::kParamSize), step.shown.size);
    EXPECT_EQ(effect.getParameter(vastrel::kParamDryWet), step.shown.dryWet);
    if (step.program == 8) pumpFor(kShowWithinMs);
    EXPECT_TRUE(screenShows(*host, step.shown, kShowWithinMs));
  }
  EXPECT_EQ(describe(editCalls(effect.calls())), std::vector<std::string>{})
      << "a program change was reported as automation";
}

TEST_F(EditorTest, ButtonClickIsOneGestureDuringThePress) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));

  struct Click {
    const char* what;
    float value;
  };
  const Click clicks[] = {{"on to off", 0.0f}, {"off to on", 1.0f}};
  Shown shown;
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.what);
    pluginHost.clearLog();
    const std::vector<std::string> expected{"BeginEdit(0)", "Automate(0, " + std::to_string(int(click.value)) + ")",
                                            "EndEdit(0)"};
    std::vector<std::string> heardDuringPress;
    ASSERT_TRUE(clickAt(*host, kButtonCentre, [&] {
      pumpUntil([&] { return !withOpcode(effect.calls(), vst::audioMasterEndEdit).empty(); }, kInputMs);
      heardDuringPress = describe(editCalls(effect.calls()));
    }));
    EXPECT_EQ(heardDuringPress, expected) << "the whole gesture belongs to the press";
    const std::vector<HostCall> calls = effect.calls();
    EXPECT_EQ(describe(calls), expected) << "the release added calls, or the host heard other requests";
    for (const HostCall& call : withOpcode(calls, vst::audioMasterAutomate)) {
      EXPECT_EQ(call.effectValue, click.value) << "the effect did not hold the value when the host heard it";
    }
    for (const HostCall& call : calls) {
      EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), click.value);
    shown.onOff = click.value;
    EXPECT_TRUE(screenShows(*host, shown, kInputMs));
  }
}

TEST_F(EditorTest, HostCallsFromInputWaitForNothingTheBackendHolds) {
  // While the host waits in each edit of the click, another thread of it opens and closes an
  // editor of its own in a window of that thread (a child of this thread's window would make
  // Windows wait for this thread, which is busy waiting for the host).
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  {
    test::harness::EditRounds rounds(
        pluginHost, effect.get(), module->entry(),
        {[] {
           return static_cast<void*>(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, kEditorWidth, kEditorHeight,
                                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
         },
         [](void* parent) {
           if (parent) DestroyWindow(static_cast<HWND>(parent));
         }},
        std::chrono::seconds(10));
    ASSERT_TRUE(clickAt(*host, kButtonCentre));
    pumpUntil([&] { return !withOpcode(effect.calls(), vst::audioMasterEndEdit).empty(); }, kInputMs);
    EXPECT_EQ(rounds.late(), 0) << "the other thread's round waited for the editor's host call";
    EXPECT_EQ(rounds.inTime(), 3);
    EXPECT_EQ(rounds.editorsOpened(), 3);
  }
  EXPECT_EQ(describe(editCalls(effect.calls())),
            (std::vector<std::string>{"BeginEdit(0)", "Automate(0, 0)", "EndEdit(0)"}));
  EXPECT_TRUE(screenShows(*host, Shown{0.0f, 0.5f, 0.5f}, kInputMs));
}

TEST_F(EditorTest, DryWetDragReportsEveryChangedStep) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  host->activate();
  ASSERT_TRUE(moveMouse(host->toScreen(kDryWetCentre.x, kDryWetCentre.y)));
  settle();
  pluginHost.clearLog();

  leftButton(true);
  EXPECT_TRUE(pumpUntil([&] { return !effect.calls().empty(); }, kInputMs)) << "the press reached no one";
  // Up and to the right: whichever straight-line direction a knob follows, this turns it up.
  constexpr int kSteps = 8;
  constexpr int kStepPixels = 3;
  for (int step = 1; step <= kSteps; ++step) {
    const POINT to = host->toScreen(kDryWetCentre.x + step * kStepPixels, kDryWetCentre.y - step * kStepPixels);
    EXPECT_TRUE(moveMouse(to)) << "step " << step;
    settle();
  }
  leftButton(false);
  EXPECT_TRUE(pumpUntil([&] { return !withOpcode(effect.calls(), vst::audioMasterEndEdit).empty(); }, kInputMs))
      << "the release ended no gesture";
  settle();

  const std::vector<HostCall> calls = effect.calls();
  const std::vector<std::string> heard = describe(calls);
  ASSERT_GE(calls.size(), 3u) << testing::PrintToString(heard);
  EXPECT_EQ(heard.front(), "BeginEdit(2)");
  EXPECT_EQ(heard.back(), "EndEdit(2)");
  float previous = 0.5f;
  int automations = 0;
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    const HostCall& call = calls[i];
    SCOPED_TRACE(heard[i]);
    ASSERT_EQ(call.opcode, vst::audioMasterAutomate) << testing::PrintToString(heard);
    EXPECT_EQ(call.index, 2);
    EXPECT_EQ(call.effectValue, call.opt) << "the host heard of the value before the effect held it";
    // One report per step that changed the value: never the same value twice.
    EXPECT_GT(call.opt, previous);
    previous = call.opt;
    ++automations;
  }
  EXPECT_GE(automations, 1);
  EXPECT_LE(automations, kSteps) << "more reports than drag steps";
  for (const HostCall& call : calls) {
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(effect.getParameter(vastrel::kParamDryWet), previous);
  EXPECT_TRUE(screenShows(*host, Shown{1.0f, 0.5f, previous}, kInputMs));
}

TEST_F(EditorTest, CtrlClickResetsDryWetWithNestedGestures) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  effect.setParameter(vastrel::kParamDryWet, 0.7f);
  // The control takes host values on a tick: only once 0.7 is on screen does it hold 0.7.
  ASSERT_TRUE(screenShows(*host, Shown{1.0f, 0.5f, 0.7f}, kShowWithinMs));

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
    pluginHost.clearLog();
    bool heldAtPress = false;
    {
      // Active, and with the pointer already inside, before the key goes down. Without a window
      // manager the X focus follows the pointer; on each focus change wine copies the X
      // server's keyboard, where no Ctrl is down, into its key state. The pause lets those X
      // events arrive first.
      host->activate();
      ASSERT_TRUE(moveMouse(host->toScreen(kDryWetCentre.x, kDryWetCentre.y)));
      pumpFor(kSettleXEventsMs);
      HeldKey control(VK_CONTROL);
      ASSERT_TRUE(control.isDown()) << "Ctrl did not go down";
      leftButton(true);
      // Read before anything is pumped: the press's own focus change may let wine forget the
      // key afterwards, but the press has been queued with the state read here.
      heldAtPress = control.isDown();
      pumpUntil([&] { return !effect.calls().empty(); }, kInputMs);
      leftButton(false);
      // Gestures are complete once every begin has its end.
      pumpUntil(
          [&] {
            const std::vector<HostCall> calls = effect.calls();
            const std::size_t ends = withOpcode(calls, vst::audioMasterEndEdit).size();
            return ends > 0 && ends == withOpcode(calls, vst::audioMasterBeginEdit).size();
          },
          kInputMs);
    }
    const std::vector<HostCall> calls = effect.calls();
    EXPECT_EQ(describe(calls), reset.expected) << (heldAtPress ? "" : "Ctrl was lost before the press");
    for (const HostCall& call : withOpcode(calls, vst::audioMasterAutomate)) {
      EXPECT_EQ(call.effectValue, 0.0f);
    }
    EXPECT_EQ(effect.getParameter(vastrel::kParamDryWet), 0.0f);
    EXPECT_TRUE(screenShows(*host, Shown{1.0f, 0.5f, 0.0f}, kInputMs));
  }
}

TEST_F(EditorTest, EmblemClickShowsAndHidesTheCreditsSilently) {
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  pluginHost.clearLog();

  ASSERT_TRUE(clickAt(*host, kEmblemPoint));
  const ScreenWait shown = waitForScreen(*host, showsCredits(), kInputMs);
  saveArtifact(shown.last, "editor-credits.png");
  ASSERT_TRUE(shown.ok) << "the credits did not cover the window: " << shown.why;
  // A whole click shows them; the release must not take them away again.
  pumpFor(kShowWithinMs);
  EXPECT_EQ(compareWhole(captureScreen(host->clientOnScreen()), artwork().credits(), "credits picture"), "");

  // The credits cover the button too: this click only removes them and leaves the button alone.
  ASSERT_TRUE(clickAt(*host, kButtonCentre));
  EXPECT_TRUE(screenShows(*host, Shown{}, kInputMs));
  EXPECT_EQ(effect.getParameter(vastrel::kParamOnOff), 1.0f);
  EXPECT_EQ(describe(effect.calls()), std::vector<std::string>{}) << "the host heard of the credits";
}

TEST_F(EditorTest, HundredOpenCloseCyclesLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(warmUp());
  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  const EditorClass editorClass = classOf(childWindows(host->handle()).front());
  effect.closeEditor();
  settle();
  const Footprint before = footprint();
  std::printf("before the cycles: %d GDI objects (GetGuiResources says %lu), %d USER objects, %d top-level windows\n",
              before.gdiObjects, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before.userObjects,
              before.threadWindows);

  constexpr int kCycles = 100;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    ASSERT_EQ(effect.openEditor(host->handle()), 1) << "cycle " << cycle;
    ASSERT_EQ(childWindows(host->handle()).size(), 1u) << "cycle " << cycle;
    ASSERT_TRUE(isRegistered(editorClass.instance, editorClass.name)) << "cycle " << cycle;
    settle();
    effect.closeEditor();
    ASSERT_EQ(childWindows(host->handle()).size(), 0u) << "cycle " << cycle << " left its window";
  }
  settle();
  const Footprint after = footprint();
  expectSameFootprint(before, after);
  EXPECT_FALSE(isRegistered(editorClass.instance, editorClass.name)) << "the window class outlived the last window";

  // A value set while closed is read when the next window opens.
  effect.setParameter(vastrel::kParamSize, 0.7f);
  EXPECT_TRUE(openShowing(effect, *host, Shown{1.0f, 0.7f, 0.5f}));
}

TEST_F(EditorTest, ClosingTheEffectWithItsEditorOpenTearsTheWindowDown) {
  ASSERT_NO_FATAL_FAILURE(warmUp());
  const Footprint before = footprint();

  Effect& effect = newEffect();
  ASSERT_TRUE(openShowing(effect, *host));
  const EditorClass editorClass = classOf(childWindows(host->handle()).front());
  const std::size_t heardBeforeClose = pluginHost.log().size() + test::harness::Host::strayCalls().size();
  EXPECT_EQ(effect.close(), 1);
  EXPECT_EQ(childWindows(host->handle()).size(), 0u);
  EXPECT_FALSE(isRegistered(editorClass.instance, editorClass.name));
  // A timer or a window left behind would run into the deleted effect during these ticks.
  pumpFor(4 * kClosedTickMs);
  EXPECT_EQ(pluginHost.log().size() + test::harness::Host::strayCalls().size(), heardBeforeClose)
      << "the plug-in called the host after effClose";
  const Footprint after = footprint();
  expectSameFootprint(before, after);
}

/// Two instances with their editors open in two host windows, worked one after the other.
void EditorTest::sideBySide() {
  Effect& first = newEffect();
  Effect& second = newEffect();
  ASSERT_TRUE(openShowing(first, *host));
  ASSERT_TRUE(openShowing(second, *secondHost));
  const std::vector<HWND> firstChildren = childWindows(host->handle());
  const std::vector<HWND> secondChildren = childWindows(secondHost->handle());
  ASSERT_EQ(firstChildren.size(), 1u);
  ASSERT_EQ(secondChildren.size(), 1u);
  EXPECT_NE(firstChildren.front(), secondChildren.front());
  const EditorClass editorClass = classOf(firstChildren.front());
  EXPECT_EQ(className(secondChildren.front()), editorClass.name);

  // A host change reaches its own instance's window only.
  first.setParameter(vastrel::kParamSize, 1.0f);
  EXPECT_TRUE(screenShows(*host, Shown{1.0f, 1.0f, 0.5f}, kShowWithinMs));
  EXPECT_TRUE(screenShows(*secondHost, Shown{}, kShowWithinMs));

  // A click in the second window is the second effect's, reported with its descriptor.
  pluginHost.clearLog();
  ASSERT_TRUE(clickAt(*secondHost, kButtonCentre));
  pumpUntil([&] { return !withOpcode(second.calls(), vst::audioMasterEndEdit).empty(); }, kInputMs);
  EXPECT_EQ(describe(second.calls()), (std::vector<std::string>{"BeginEdit(0)", "Automate(0, 0)", "EndEdit(0)"}));
  EXPECT_EQ(describe(first.calls()), std::vector<std::string>{});
  EXPECT_EQ(second.getParameter(vastrel::kParamOnOff), 0.0f);
  EXPECT_EQ(first.getParameter(vastrel::kParamOnOff), 1.0f);
  EXPECT_TRUE(screenShows(*secondHost, Shown{0.0f, 0.5f, 0.5f}, kInputMs));

  // The first editor's close must leave the class to the window still open.
  first.closeEditor();
  EXPECT_EQ(childWindows(host->handle()).size(), 0u);
  ASSERT_EQ(childWindows(secondHost->handle()).size(), 1u);
  EXPECT_TRUE(isRegistered(editorClass.instance, editorClass.name));
  second.setParameter(vastrel::kParamDryWet, 0.0f);
  EXPECT_TRUE(screenShows(*secondHost, Shown{0.0f, 0.5f, 0.0f}, kShowWithinMs));
  second.closeEditor();
  EXPECT_FALSE(isRegistered(editorClass.instance, editorClass.name));

  effects.clear();
  settle();
}

TEST_F(EditorTest, TwoInstancesSideBySideStayApart) {
  secondHost = sharedWindow(1);
  ASSERT_NE(secondHost->handle(), nullptr) << displayHint();
  // The first round also brings wine's caches to two windows' worth (see warmUp); the second
  // round has to end where the first ended.
  ASSERT_NO_FATAL_FAILURE(sideBySide());
  const Footprint before = footprint();
  ASSERT_NO_FATAL_FAILURE(sideBySide());
  expectSameFootprint(before, footprint());
}

TEST_F(EditorTest, ModuleUnloadsAndLoadsAgainAfterItsLastEditor) {
  EditorClass editorClass;
  {
    Effect& effect = newEffect();
    ASSERT_TRUE(openShowing(effect, *host));
    editorClass = classOf(childWindows(host->handle()).front());
    effects.clear();
  }
  settle();
  const HMODULE old = static_cast<HMODULE>(module->nativeHandle());
  module->unload();
  wchar_t name[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameW(old, name, MAX_PATH), 0u) << "the module is still loaded after FreeLibrary";
  // A class left registered would point at a window procedure in unloaded code.
  EXPECT_FALSE(isRegistered(editorClass.instance, editorClass.name));

  module = std::make_unique<PluginModule>(VASTREL_PLUGIN_PATH);
  ASSERT_TRUE(module->isLoaded()) << module->loadError();
  Effect& again = newEffect();
  EXPECT_TRUE(openShowing(again, *host));
}

}  // namespace
}  // namespace vastrel::test::win32
