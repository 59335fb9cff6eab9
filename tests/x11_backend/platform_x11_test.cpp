// The X11 backend without the editor: a GUI thread that owns a window and pumps, timers whose
// ticks do what a host's answer to an edit may do (wait for another thread that makes and drops
// windows and timers), and stops from other threads while a tick runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/x11/x_display.h"
#include "toolkit/platform/platform.h"

namespace vastrel::test::x11 {
namespace {

namespace platform = vastrel::toolkit::platform;
using namespace std::chrono_literals;

/// A window client with nothing to show.
class Blank : public platform::WindowClient {
public:
  void platformMouseDown(int, int, std::uint32_t) override {}
  void platformMouseMoved(int, int, std::uint32_t) override {}
  void platformMouseUp(int, int, std::uint32_t) override {}
  void platformMouseWheel(int, int, float, std::uint32_t) override {}
  platform::PixelView platformPaint(const platform::IRect&) override { return {}; }
};

/// A timer client that runs `onTick` on each tick and counts them.
class Ticks : public platform::TimerClient {
public:
  explicit Ticks(std::function<void()> onTick = {}) : onTick(std::move(onTick)) {}
  void platformTimerFired() override {
    ++count;
    if (onTick) onTick();
  }
  std::atomic<int> count{0};

private:
  std::function<void()> onTick;
};

/// A host's GUI thread: opens a window inside `parent`, then pumps every 5 ms until destroyed.
class PumpingThread {
public:
  explicit PumpingThread(xcb_window_t parent)
      : thread([this, parent] {
          window = platform::createChildWindow(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), 20, 20,
                                               &client);
          opened.set_value(window != nullptr);
          while (!stopping) {
            platform::pumpEvents();
            std::this_thread::sleep_for(5ms);
          }
          platform::destroyWindow(window);
        }) {}
  ~PumpingThread() {
    stopping = true;
    thread.join();
  }
  bool hasWindow() { return opened.get_future().get(); }

private:
  Blank client;
  platform::Window* window = nullptr;
  std::promise<bool> opened;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

class X11Backend : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(display.error(), "");
    parent = display.createTopLevel(0, 0, 100, 100);
  }
  void TearDown() override { display.destroy(parent); }

  /// One connection for the whole program: with no client left, Xvfb resets itself and refuses
  /// connections for a moment.
  static XDisplay& sharedDisplay() {
    static XDisplay shared;
    return shared;
  }

  XDisplay& display = sharedDisplay();
  xcb_window_t parent = 0;
};

TEST_F(X11Backend, ATickMayWaitForAThreadThatMakesAndDropsWindowsAndTimers) {
  // The tick waits, as a host answering an edit may, for its other thread to open a window,
  // start a timer, stop it and close the window; cut short at the limit, so a lock held across
  // the tick shows as a late round instead of a hang.
  std::atomic<int> inTime{0}, late{0}, windowsMade{0};
  std::thread round;
  Ticks ticks([&] {
    if (round.joinable()) return;
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    round = std::thread([&, done = std::move(done)]() mutable {
      Blank client;
      platform::Window* window =
          platform::createChildWindow(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), 10, 10, &client);
      if (window) ++windowsMade;
      Ticks unused;
      platform::stopTimer(platform::startTimer(1000, &unused));
      platform::destroyWindow(window);
      done.set_value();
    });
    (ended.wait_for(10s) == std::future_status::ready ? inTime : late)++;
  });
  {
    PumpingThread gui(parent);
    ASSERT_TRUE(gui.hasWindow());
    // Started here, on a thread with no window: the GUI thread's pumps tick it.
    platform::Timer* timer = platform::startTimer(10, &ticks);
    ASSERT_NE(timer, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (inTime + late == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    platform::stopTimer(timer);
  }
  if (round.joinable()) round.join();
  EXPECT_EQ(late.load(), 0) << "the other thread waited for the tick's lock";
  EXPECT_EQ(inTime.load(), 1);
  EXPECT_EQ(windowsMade.load(), 1);
}

TEST_F(X11Backend, AStopReturnsOnlyAfterTheRunningTickAndNoneComeLater) {
  // Ticks of a timer of a thread without a window run on the GUI thread; the client of a
  // stopped timer may be freed as soon as the stop returns.
  struct Case {
    const char* what;
    bool stopFromTheTick;
  };
  const Case cases[] = {{"stopped by its owner while a tick runs", false}, {"stopped from its own tick", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<void> entered;
    std::atomic<bool> tickEnded{false};
    std::atomic<bool> first{true};
    std::atomic<platform::Timer*> timer{nullptr};
    Ticks ticks([&] {
      if (!first.exchange(false)) return;
      if (c.stopFromTheTick) {
        platform::stopTimer(timer.load());
      } else {
        entered.set_value();
        std::this_thread::sleep_for(200ms);
      }
      tickEnded = true;
    });
    PumpingThread gui(parent);
    ASSERT_TRUE(gui.hasWindow());
    timer = platform::startTimer(10, &ticks);
    ASSERT_NE(timer.load(), nullptr);
    if (c.stopFromTheTick) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!tickEnded && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(tickEnded) << "the stop inside the tick did not return";
    } else {
      ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
      platform::stopTimer(timer.load());
      EXPECT_TRUE(tickEnded) << "the stop returned while the tick was still running";
    }
    const int ticksAtStop = ticks.count;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.count.load(), ticksAtStop) << "a tick came after the stop";
  }
}

}  // namespace
}  // namespace vastrel::test::x11
