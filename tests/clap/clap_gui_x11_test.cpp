// The editor of Vastrel.clap as a Linux CLAP host shows it: the module loaded from its file, the
// editor embedded in a top-level window of this program on the X server, driven only through the
// host's timer-support and posix-fd-support (this test's loop polls the descriptor the plug-in
// registered and fires its timers), real pointer input through XTEST, and the screen read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "clap/abi.h"
#include "engine/parameters.h"
#include "tests/support/clap/clap_host.h"
#include "tests/support/harness/recording_host.h"
#include "tests/support/x11/x_display.h"

namespace {

using namespace clap;
using namespace vastrel::test::clap;
using vastrel::test::x11::XDisplay;

constexpr int kHostX = 60;
constexpr int kHostY = 60;
constexpr int kKnobLeft = 110, kKnobTop = 30, kKnobSize = 32;
constexpr std::uint8_t kLeftButton = 1;

const clap_plugin_entry_t& entry() {
  static vastrel::test::harness::PluginModule module(VASTREL_CLAP_PATH);
  static const auto* found = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
  return *found;
}

/// One connection for the whole program: with no client left, Xvfb resets itself.
XDisplay& display() {
  static XDisplay shared;
  return shared;
}

/// Which of the two drivers the host lends.
struct Drivers {
  const char* name;
  bool timers;
  bool fds;
};

class ClapGuiOnX11 : public ::testing::TestWithParam<Drivers> {
protected:
  void SetUp() override {
    ASSERT_EQ(x.error(), "");
    HostOptions options;
    options.timers = GetParam().timers;
    options.fds = GetParam().fds;
    host = std::make_unique<Host>(options);
    plugin = std::make_unique<Plugin>(entry(), *host);
    ASSERT_TRUE(*plugin);
    parent = x.createTopLevel(kHostX, kHostY, 171, 149);
    ASSERT_TRUE(plugin->gui()->create(plugin->get(), CLAP_WINDOW_API_X11, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(plugin->gui()->set_parent(plugin->get(), &window));
    ASSERT_TRUE(plugin->gui()->show(plugin->get()));
  }

  void TearDown() override {
    if (plugin && *plugin) {
      plugin->gui()->destroy(plugin->get());
      EXPECT_TRUE(host->timers().empty());
      EXPECT_TRUE(host->fds().empty());
      if (parent) {
        EXPECT_TRUE(x.children(parent).empty()) << "destroy left the editor's window behind";
      }
    }
    plugin.reset();
    if (parent) x.destroy(parent);
  }

  /// The host's loop for `ms`; then everything sent has reached the server.
  void loop(int ms) {
    host->runLoop(plugin->get(), ms);
    x.sync();
  }
  vastrel::test::x11::Image knob() { return x.capture(parent, kKnobLeft, kKnobTop, kKnobSize, kKnobSize); }

  XDisplay& x = display();
  std::unique_ptr<Host> host;
  std::unique_ptr<Plugin> plugin;
  xcb_window_t parent = 0;
};

TEST_P(ClapGuiOnX11, EmbedsAtItsSizeAndPaintsOnTheHostsLoopAlone) {
  const std::vector<xcb_window_t> children = x.children(parent);
  ASSERT_EQ(children.size(), 1u);
  const auto geometry = x.geometry(children[0]);
  EXPECT_EQ(geometry.width, 171);
  EXPECT_EQ(geometry.height, 149);
  EXPECT_EQ(host->timers().size(), GetParam().timers ? 1u : 0u);
  EXPECT_EQ(host->fds().size(), GetParam().fds ? 1u : 0u);
  loop(600);
  // The background is painted: the window is no longer the black of a fresh one.
  const vastrel::test::x11::Image shot = x.capture(parent);
  ASSERT_EQ(shot.width, 171);
  const std::uint32_t first = shot.pixels[0];
  EXPECT_TRUE(std::any_of(shot.pixels.begin(), shot.pixels.end(), [&](std::uint32_t p) { return p != first; }));
  for (const auto& call : host->calls()) EXPECT_EQ(call.thread, host->mainThread()) << call.what;
}

TEST_P(ClapGuiOnX11, AClickOnTheButtonReachesTheHostAsEvents) {
  loop(400);
  int ox = 0, oy = 0;
  ASSERT_TRUE(x.screenOrigin(parent, ox, oy));
  x.movePointer(ox + 35, oy + 100);
  x.button(kLeftButton, true);
  x.button(kLeftButton, false);
  x.sync();
  // The press waits on our connection until the host's loop calls us.
  for (int i = 0; i < 50 && plugin->value(vastrel::kParamOnOff) != 0.0; ++i) loop(20);
  EXPECT_EQ(plugin->value(vastrel::kParamOnOff), 0.0);
  EXPECT_GE(host->count("request_flush"), 1u);
  OutputEvents out;
  plugin->params()->flush(plugin->get(), InputEvents().get(), out.get());
  ASSERT_EQ(out.events().size(), 3u);
  EXPECT_EQ(out.events()[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(out.events()[1].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(out.events()[1].value, 0.0);
  EXPECT_EQ(out.events()[2].type, CLAP_EVENT_PARAM_GESTURE_END);
  for (const auto& call : host->calls()) EXPECT_EQ(call.thread, host->mainThread()) << call.what;
}

TEST_P(ClapGuiOnX11, AutomationFromTheAudioThreadShowsOnTheKnob) {
  if (!GetParam().timers) GTEST_SKIP() << "without a timer the editor's tick comes only with X input";
  loop(400);
  const vastrel::test::x11::Image before = knob();
  AudioThread audio;
  ASSERT_TRUE(plugin->activate(48000, 64, &audio));
  InputEvents events;
  events.addParam(10, vastrel::kParamSize, 1.0);
  StereoBlock block(64);
  OutputEvents out;
  plugin->process(block, 64, events, out, false, &audio);
  bool changed = false;
  for (int i = 0; i < 20 && !changed; ++i) {
    loop(20);
    changed = !(knob() == before);
  }
  EXPECT_TRUE(changed) << "the knob did not follow within 400 ms";
  plugin->deactivate(&audio);
}

INSTANTIATE_TEST_SUITE_P(HostLoops, ClapGuiOnX11,
                         ::testing::Values(Drivers{"timers_and_fd", true, true}, Drivers{"timers_only", true, false},
                                           Drivers{"fd_only", false, true}),
                         [](const ::testing::TestParamInfo<Drivers>& info) { return std::string(info.param.name); });

}  // namespace
