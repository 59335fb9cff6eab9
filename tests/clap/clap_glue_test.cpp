// The CLAP front end linked into the test with the headless editor: the editor opened in a
// host's window, its mouse edits reaching the host as events from process or flush (after a
// request_flush on the main thread), host automation reaching its controls, the drivers the
// editor asks of the host and the refusal when there are none, and an audio path that allocates
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "clap/abi.h"
#include "clap/state_format.h"
#include "clap/vastrel_clap.h"
#include "editor/adeditor.h"
#include "engine/parameters.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/clap/clap_host.h"
#include "toolkit/cframe.h"
#include "toolkit/platform/headless.h"

namespace {

using namespace clap;
using namespace vastrel::test::clap;
namespace headless = vastrel::toolkit::headless;
namespace platform = vastrel::toolkit::platform;

enum ViewIndex { kCredits = 0, kSizeKnob, kDryWetKnob, kSizeLabel, kDryWetLabel, kOnOffButton };

const clap_plugin_entry_t& entry() { return vastrel::clapfront::pluginEntry(); }

#if defined(_WIN32)
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;
constexpr const char* kOtherApi = CLAP_WINDOW_API_X11;
/// Windows hosts run a message loop of their own: the editor asks for no timer.
constexpr std::size_t kPumpTimers = 0;
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;
constexpr const char* kOtherApi = CLAP_WINDOW_API_WIN32;
constexpr std::size_t kPumpTimers = 1;
#endif

class ClapGlue : public ::testing::Test {
protected:
  /// Creates the editor and embeds it in a stand-in parent; false if the plug-in refused.
  bool openEditor(Plugin& plugin) {
    const clap_plugin_gui_t* gui = plugin.gui();
    if (!gui->create(plugin.get(), kApi, false)) return false;
    clap_window_t window{};
    window.api = kApi;
#if defined(_WIN32)
    window.win32 = &parent;
#else
    window.x11 = reinterpret_cast<std::uintptr_t>(&parent);
#endif
    return gui->set_parent(plugin.get(), &window);
  }
  static ADEditor* editorOf(const Plugin& plugin) {
    return vastrel::clapfront::VastrelClap::from(plugin.get())->getEditor();
  }
  static CControl* control(const Plugin& plugin, int index) {
    return dynamic_cast<CControl*>(editorOf(plugin)->getFrame()->getView(index));
  }
  static headless::Window* windowOf(const Plugin& plugin) {
    return headless::windowFromHandle(editorOf(plugin)->getFrame()->getSystemWindow());
  }

  int parent = 0;
};

TEST_F(ClapGlue, TheEditorOpensAtItsOneSizeAndGivesBackWhatItTook) {
  Host host;
  Plugin plugin(entry(), host);
  const clap_plugin_gui_t* gui = plugin.gui();
  EXPECT_FALSE(gui->is_api_supported(plugin.get(), kApi, true));
  EXPECT_FALSE(gui->is_api_supported(plugin.get(), "wayland", false));
  EXPECT_FALSE(gui->is_api_supported(plugin.get(), kOtherApi, false));
  EXPECT_TRUE(gui->is_api_supported(plugin.get(), kApi, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(plugin.get(), &api, &floating));
  EXPECT_STREQ(api, kApi);
  EXPECT_FALSE(floating);
  EXPECT_FALSE(gui->create(plugin.get(), "cocoa", false));
  EXPECT_FALSE(gui->create(plugin.get(), kApi, true));

  const int windowsBefore = headless::liveWindowCount();
  ASSERT_TRUE(openEditor(plugin));
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(plugin.get(), &w, &h));
  EXPECT_EQ(w, 171u);
  EXPECT_EQ(h, 149u);
  EXPECT_FALSE(gui->can_resize(plugin.get()));
  clap_gui_resize_hints_t hints{true, true, true, 1, 1};
  ASSERT_TRUE(gui->get_resize_hints(plugin.get(), &hints));
  EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
  EXPECT_TRUE(gui->set_size(plugin.get(), 171, 149));
  EXPECT_FALSE(gui->set_size(plugin.get(), 342, 298));
  EXPECT_FALSE(gui->set_scale(plugin.get(), 2.0));
  EXPECT_EQ(headless::parentOf(windowOf(plugin)), &parent);
  EXPECT_EQ(headless::widthOf(windowOf(plugin)), 171);
  EXPECT_EQ(headless::heightOf(windowOf(plugin)), 149);
  EXPECT_TRUE(gui->show(plugin.get()));
  // The headless window has no descriptor: the host's timer is what drives it.
  ASSERT_EQ(host.timers().size(), kPumpTimers);
  if (kPumpTimers) {
    EXPECT_EQ(host.timers()[0].period, 20u);
  }
  EXPECT_TRUE(host.fds().empty());
  gui->destroy(plugin.get());
  EXPECT_TRUE(host.timers().empty());
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
  // Made and embedded again, as hosts do each time the user opens it.
  ASSERT_TRUE(openEditor(plugin));
  EXPECT_EQ(host.timers().size(), kPumpTimers);
  gui->destroy(plugin.get());
  for (const auto& call : host.calls()) EXPECT_EQ(call.thread, host.mainThread()) << call.what;
}

#if !defined(_WIN32)
TEST_F(ClapGlue, AHostThatLendsNoLoopGetsAClearRefusal) {
  HostOptions none;
  none.timers = false;
  none.fds = false;
  Host host(none);
  Plugin plugin(entry(), host);
  EXPECT_FALSE(plugin.gui()->create(plugin.get(), kApi, false));
  ASSERT_EQ(host.logMessages().size(), 1u);
  EXPECT_NE(host.logMessages()[0].find("timer-support"), std::string::npos);
  EXPECT_NE(host.logMessages()[0].find("posix-fd-support"), std::string::npos);

  // Offered, but both refused when asked: the editor closes again and says so.
  HostOptions stingy;
  stingy.grantTimers = false;
  stingy.grantFds = false;
  Host refusing(stingy);
  Plugin other(entry(), refusing);
  const int windowsBefore = headless::liveWindowCount();
  EXPECT_FALSE(openEditor(other));
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
  EXPECT_EQ(refusing.logMessages().size(), 1u);
  other.gui()->destroy(other.get());
}
#endif

TEST_F(ClapGlue, AClickBecomesAGestureAndAValueForTheHost) {
  Host host;
  AudioThread audio;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(openEditor(plugin));
  headless::mouseDown(windowOf(plugin), 35, 100, platform::kLeftButton);
  headless::mouseUp(windowOf(plugin), 35, 100, 0);
  // The effect holds the value at once; the host hears of it at its next flush or block.
  EXPECT_EQ(plugin.value(vastrel::kParamOnOff), 0.0);
  EXPECT_GE(host.count("request_flush"), 1u);
  EXPECT_GE(host.count("mark_dirty"), 1u);
  for (const auto& call : host.calls()) EXPECT_EQ(call.thread, host.mainThread()) << call.what;

  OutputEvents out;
  plugin.params()->flush(plugin.get(), InputEvents().get(), out.get());
  ASSERT_EQ(out.events().size(), 3u);
  EXPECT_EQ(out.events()[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(out.events()[1].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(out.events()[1].value, 0.0);
  EXPECT_EQ(out.events()[2].type, CLAP_EVENT_PARAM_GESTURE_END);
  for (const auto& e : out.events()) EXPECT_EQ(e.id, static_cast<clap_id>(vastrel::kParamOnOff));

  // While processing, a drag reaches the host through the blocks, and a host that takes only
  // one event per block still gets them all, in order.
  ASSERT_TRUE(plugin.activate(48000, 64, &audio));
  headless::Window* w = windowOf(plugin);
  headless::mouseDown(w, 126, 46, platform::kLeftButton);
  for (int y = 44; y >= 30; y -= 2) headless::mouseMove(w, 126, y, platform::kLeftButton);
  headless::mouseUp(w, 126, 30, 0);
  std::vector<OutputEvents::Event> heard;
  StereoBlock block(64);
  for (int i = 0; i < 40; ++i) {
    OutputEvents one(1);
    plugin.process(block, 64, InputEvents(), one, false, &audio);
    heard.insert(heard.end(), one.events().begin(), one.events().end());
  }
  ASSERT_GE(heard.size(), 4u);
  EXPECT_EQ(heard.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(heard.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  double last = 0.5;
  for (std::size_t i = 1; i + 1 < heard.size(); ++i) {
    EXPECT_EQ(heard[i].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(heard[i].id, static_cast<clap_id>(vastrel::kParamSize));
    EXPECT_GT(heard[i].value, last);
    last = heard[i].value;
  }
  EXPECT_EQ(plugin.value(vastrel::kParamSize), last);
  plugin.deactivate(&audio);
  plugin.gui()->destroy(plugin.get());
}

TEST_F(ClapGlue, HostAutomationReachesTheControlsAtTheNextTick) {
  Host host;
  AudioThread audio;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(openEditor(plugin));
  ASSERT_TRUE(plugin.activate(44100, 32, &audio));
  InputEvents events;
  events.addParam(3, vastrel::kParamSize, 0.9);
  events.addParam(9, vastrel::kParamDryWet, 0.2);
  events.addParam(20, vastrel::kParamOnOff, 0.0);
  StereoBlock block(32);
  OutputEvents out;
  plugin.process(block, 32, events, out, false, &audio);
  EXPECT_FLOAT_EQ(control(plugin, kSizeKnob)->getValue(), 0.5f) << "a control moved outside a tick";
  headless::advanceClock(50);
  EXPECT_FLOAT_EQ(control(plugin, kSizeKnob)->getValue(), 0.9f);
  EXPECT_FLOAT_EQ(control(plugin, kDryWetKnob)->getValue(), 0.2f);
  EXPECT_FLOAT_EQ(control(plugin, kOnOffButton)->getValue(), 0.0f);
  EXPECT_TRUE(out.events().empty()) << "the host's own values were sent back to it";
  plugin.deactivate(&audio);
  plugin.gui()->destroy(plugin.get());
}

TEST_F(ClapGlue, EditsAutomationAndSavesAtOnceLeaveOneConsistentBank) {
  // The audio thread processes blocks full of events while the main thread drags a knob,
  // clicks the button, reads values and texts, saves the state and loads it: what the two share (the
  // bank, the editor's pending values, the queue of the editor's events) must hold up, and the
  // ThreadSanitizer build checks that nothing races.
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(openEditor(plugin));
  ASSERT_TRUE(plugin.activate(48000, 128));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::size_t heard = 0;
  std::thread audio([&] {
    StereoBlock block(128);
    InputEvents events;
    for (std::uint32_t t = 0; t < 128; t += 16) events.addParam(t, t / 16 % 3, (t % 7) / 7.0);
    OutputEvents out(1u << 16);
    while (!stop.load()) {
      plugin.process(block, 128, events, out);
      heard = out.events().size();
      ++blocks;
    }
  });
  headless::Window* w = windowOf(plugin);
  for (int round = 0; round < 30; ++round) {
    headless::mouseDown(w, 126, 46, platform::kLeftButton);
    for (int y = 44; y >= 30; y -= 2) headless::mouseMove(w, 126, y, platform::kLeftButton);
    headless::mouseUp(w, 126, 30, 0);
    headless::mouseDown(w, 35, 100, platform::kLeftButton);
    headless::mouseUp(w, 35, 100, 0);
    headless::advanceClock(50);
    const std::vector<std::uint8_t> state = plugin.save();
    EXPECT_EQ(state.size(), 304u);
    EXPECT_TRUE(plugin.load(state));
    char text[16];
    for (clap_id id = 0; id < 3; ++id)
      plugin.params()->value_to_text(plugin.get(), id, plugin.value(id), text, sizeof text);
  }
  // A few more blocks after the last edit, however slowly the audio thread got going.
  const int after = blocks.load() + 3;
  for (int waited = 0; blocks.load() < after && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  audio.join();
  EXPECT_GT(heard, 0u) << "the editor's events never reached the host";
  const std::vector<std::uint8_t> saved = plugin.save();
  Plugin other(entry(), host);
  ASSERT_TRUE(other.load(saved));
  EXPECT_EQ(other.save(), saved);
  plugin.deactivate();
  plugin.gui()->destroy(plugin.get());
}

/// An editor that writes down every value the effect shows it, in order.
class RecordingEditor : public AEffGUIEditor {
public:
  explicit RecordingEditor(vst::AudioEffect* effect) : AEffGUIEditor(effect) {}
  void setParameter(std::int32_t index, float value) override { shown.push_back({index, value}); }
  std::vector<std::pair<std::int32_t, float>> shown;
};

/// A bank of eight programs, each with a Size of its own (`base` + program / 100).
std::vector<std::uint8_t> bankState(float base, std::uint32_t current) {
  vastrel::clapfront::SavedBank bank;
  bank.currentProgram = current;
  for (int p = 0; p < vastrel::kNumPrograms; ++p) {
    bank.programs[p].values = {1.0f, base + static_cast<float>(p) / 100.0f, 0.5f};
    std::memcpy(bank.programs[p].name.data(), "P", 2);
  }
  const auto bytes = vastrel::clapfront::encodeState(bank);
  return {bytes.begin(), bytes.end()};
}

TEST_F(ClapGlue, ALoadGoesStraightFromTheOldCurrentProgramToTheNewOne) {
  // While audio runs, whatever the effect applies on the way is heard: a load may show the old
  // current program and then the new one, never a third program of either bank.
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin.load(bankState(0.1f, 5)));
  auto* effect = vastrel::clapfront::VastrelClap::from(plugin.get())->getEffect();
  vst::AEffEditor* real = effect->getEditor();
  for (std::uint32_t next : {2u, 5u}) {
    SCOPED_TRACE(next);
    RecordingEditor recorder(effect);
    effect->attachEditor(&recorder);
    const float before = static_cast<float>(plugin.value(vastrel::kParamSize));
    ASSERT_TRUE(plugin.load(bankState(next == 2 ? 0.5f : 0.7f, next)));
    const float after = static_cast<float>(plugin.value(vastrel::kParamSize));
    EXPECT_EQ(after, (next == 2 ? 0.5f : 0.7f) + static_cast<float>(next) / 100.0f);
    ASSERT_FALSE(recorder.shown.empty());
    for (const auto& [index, value] : recorder.shown) {
      if (index == vastrel::kParamSize) {
        EXPECT_TRUE(value == before || value == after) << value;
      }
    }
    effect->attachEditor(static_cast<AEffGUIEditor*>(real));
    effect->setEditor(real);
  }
}

TEST_F(ClapGlue, TheAudioPathAllocatesNothing) {
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(openEditor(plugin));
  ASSERT_TRUE(plugin.activate(48000, 512));
  StereoBlock block(512);
  InputEvents events;
  for (std::uint32_t t = 0; t < 512; t += 7) events.addParam(t, t % 3, (t % 100) / 100.0);
  OutputEvents out(100000);
  // Queue editor events, so that sending them is on the measured path too.
  headless::mouseDown(windowOf(plugin), 35, 100, platform::kLeftButton);
  headless::mouseUp(windowOf(plugin), 35, 100, 0);
  plugin.process(block, 512, events, out);  // anything done once, before counting
  headless::mouseDown(windowOf(plugin), 35, 100, platform::kLeftButton);
  headless::mouseUp(windowOf(plugin), 35, 100, 0);
  const std::int64_t before = vastrel::test::alloc::allocations();
  for (int i = 0; i < 50; ++i) plugin.process(block, 512, events, out);
  plugin.params()->flush(plugin.get(), events.get(), out.get());
  EXPECT_EQ(vastrel::test::alloc::allocations(), before);
  plugin.deactivate();
  plugin.gui()->destroy(plugin.get());
}

TEST_F(ClapGlue, AnInstanceThatCannotGetItsMemoryIsRefusedWithNothingLeft) {
  Host host;
  const std::int64_t blocksBefore = vastrel::test::alloc::liveBlocks();
  for (int large = 0; large < 4; ++large) {
    vastrel::test::alloc::failLargeAllocationAfter(large);
    {
      Plugin plugin(entry(), host);
      EXPECT_FALSE(plugin) << "line " << large;
    }
    vastrel::test::alloc::failLargeAllocationAfter(-1);
    EXPECT_EQ(vastrel::test::alloc::liveBlocks(), blocksBefore) << "line " << large;
  }
}

}  // namespace
