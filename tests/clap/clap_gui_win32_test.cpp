// The editor of Vastrel.clap as a Windows CLAP host shows it, under wine: the module loaded from
// its file, the editor embedded in a window of this program, its controls driven by the thread's
// message loop (Windows hosts lend no timer-support: the editor's own thread timer does it), a
// real click through SendInput, and the screen read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "clap/abi.h"
#include "engine/parameters.h"
#include "tests/support/clap/clap_host.h"
#include "tests/support/harness/recording_host.h"
#include "tests/support/win32/desktop.h"

namespace vastrel::test::win32 {
namespace {

using namespace ::clap;
using test::clap::AudioThread;
using test::clap::Host;
using test::clap::InputEvents;
using test::clap::OutputEvents;
using test::clap::Plugin;
using test::clap::StereoBlock;

constexpr int kHostX = 96;
constexpr int kHostY = 96;

const clap_plugin_entry_t& entry() {
  static test::harness::PluginModule module(VASTREL_CLAP_PATH);
  static const auto* found = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
  return *found;
}

class ClapGuiOnWin32 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(parent.handle(), nullptr) << displayHint();
    ASSERT_NE(&entry(), nullptr);
    plugin = std::make_unique<Plugin>(entry(), host);
    ASSERT_TRUE(*plugin);
    ASSERT_TRUE(plugin->gui()->create(plugin->get(), CLAP_WINDOW_API_WIN32, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent.handle();
    ASSERT_TRUE(plugin->gui()->set_parent(plugin->get(), &window));
    parent.activate();
  }
  void TearDown() override {
    if (plugin && *plugin) {
      plugin->gui()->destroy(plugin->get());
      settle();
      EXPECT_TRUE(childWindows(parent.handle()).empty()) << "destroy left the editor's window behind";
    }
    plugin.reset();
  }
  Image knob() {
    const POINT at = parent.toScreen(110, 30);
    return captureScreen({at.x, at.y, at.x + 32, at.y + 32});
  }

  HostWindow& parent = lastingHostWindow(kHostX, kHostY, 171, 149);
  Host host;
  std::unique_ptr<Plugin> plugin;
};

TEST_F(ClapGuiOnWin32, EmbedsAtItsSizeAndPaints) {
  const std::vector<HWND> children = childWindows(parent.handle());
  ASSERT_EQ(children.size(), 1u);
  RECT client{};
  GetClientRect(children[0], &client);
  EXPECT_EQ(client.right - client.left, 171);
  EXPECT_EQ(client.bottom - client.top, 149);
  EXPECT_TRUE(host.timers().empty()) << "a Windows editor asked for the host's timer";
  pumpFor(500);
  const Image shot = captureScreen(parent.clientOnScreen());
  ASSERT_GT(shot.width, 0);
  const std::uint32_t first = shot.pixels[0];
  EXPECT_TRUE(std::any_of(shot.pixels.begin(), shot.pixels.end(), [&](std::uint32_t p) { return p != first; }));
}

TEST_F(ClapGuiOnWin32, AClickReachesTheHostAndAutomationReachesTheKnob) {
  pumpFor(300);
  ASSERT_TRUE(moveMouse(parent.handle(), 35, 100));
  leftButton(true);
  leftButton(false);
  EXPECT_TRUE(pumpUntil([&] { return plugin->value(vastrel::kParamOnOff) == 0.0; }, kWaitMs));
  parkMouse();
  OutputEvents out;
  plugin->params()->flush(plugin->get(), InputEvents().get(), out.get());
  ASSERT_EQ(out.events().size(), 3u);
  EXPECT_EQ(out.events()[1].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(out.events()[1].value, 0.0);
  for (const auto& call : host.calls()) EXPECT_EQ(call.thread, host.mainThread()) << call.what;

  const Image before = knob();
  AudioThread audio;
  ASSERT_TRUE(plugin->activate(48000, 64, &audio));
  InputEvents events;
  events.addParam(10, vastrel::kParamSize, 1.0);
  StereoBlock block(64);
  OutputEvents ignored;
  plugin->process(block, 64, events, ignored, false, &audio);
  EXPECT_TRUE(pumpUntil([&] { return !(knob() == before); }, kWaitMs)) << "the knob did not follow";
  plugin->deactivate(&audio);
}

}  // namespace
}  // namespace vastrel::test::win32
