// The idle timer on the headless clock: when it fires, how interval changes restart it, and
// that giving it back stops it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/cvstguitimer.h"
#include "toolkit/platform/headless.h"

namespace {

namespace headless = vastrel::toolkit::headless;

/// Counts the ticks it is sent and remembers when they came.
class TickTarget : public CBaseObject {
public:
  // Answers kMessageUnknown for a foreign message without recording it, so the tick count covers
  // timer messages only.
  CMessageResult notify(CBaseObject* sender, IdStringPtr message) override {
    // By identity: the message is the timer's constant, whatever its text.
    if (message != CVSTGUITimer::kMsgTimer) return kMessageUnknown;
    times.push_back(headless::clockMs());
    senders.push_back(sender);
    // Runs after the tick is stored, so a callback that releases the timer still leaves that tick
    // counted.
    if (onTick) onTick();
    return kMessageNotified;
  }
  int ticks() const { return static_cast<int>(times.size()); }
  std::vector<std::uint64_t> since(std::uint64_t start) const {
    std::vector<std::uint64_t> relative;
    for (std::uint64_t t : times) relative.push_back(t - start);
    return relative;
  }
  std::vector<std::uint64_t> times;
  std::vector<CBaseObject*> senders;
  std::function<void()> onTick;
};

class Timers : public ::testing::Test {
protected:
  // The baseline is taken when the fixture is built, before the test body makes a timer; a test
  // that forgets to release one therefore fails here.
  void TearDown() override { EXPECT_EQ(headless::liveTimerCount(), timersBefore); }
  int timersBefore = headless::liveTimerCount();
  std::uint64_t start = headless::clockMs();
  TickTarget target;
};

TEST_F(Timers, FiresEveryIntervalOnTheTestClock) {
  auto* timer = new CVSTGUITimer(&target, 100, true);
  EXPECT_TRUE(timer->isRunning());
  headless::advanceClock(99);
  EXPECT_EQ(target.ticks(), 0);
  headless::advanceClock(1);
  // The clock now stands at 350 ms after the start: the ticks at 100, 200 and 300 are in, the one
  // at 400 is not.
  headless::advanceClock(250);
  EXPECT_EQ(target.since(start), (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_EQ(target.senders, (std::vector<CBaseObject*>(3, timer)));
  timer->forget();
}

TEST_F(Timers, IntervalChangesOnARunningTimer) {
  struct Case {
    const char* name;
    std::int32_t newInterval;
    std::vector<std::uint64_t> ticks;  // within 300 ms from the start
  };
  // The change comes 60 ms after the start of a 100 ms timer.
  const Case cases[] = {
      {"a new interval restarts from now", 50, {110, 160, 210, 260}},
      {"the same interval changes nothing", 100, {100, 200, 300}},
      {"an interval below 1 ms is refused", 0, {100, 200, 300}},
      {"a negative one too", -5, {100, 200, 300}},
  };
  for (const Case& c : cases) {
    target.times.clear();
    // The headless clock runs on from case to case, so each case needs its own origin and an
    // emptied list for its tick times to compare.
    start = headless::clockMs();
    auto* timer = new CVSTGUITimer(&target, 100, true);
    headless::advanceClock(60);
    EXPECT_EQ(timer->setFireTime(c.newInterval), c.newInterval >= 1) << c.name;
    EXPECT_EQ(timer->getFireTime(), c.newInterval >= 1 ? c.newInterval : 100) << c.name;
    // 60 + 240 completes the 300 ms window. With the interval changed to 50 at 60 ms, ticks fall
    // at 110, 160, 210 and 260, and the next would come at 310. An unchanged or refused interval
    // keeps the original phase: the first tick is still at 100, not at 160.
    headless::advanceClock(240);
    EXPECT_EQ(target.since(start), c.ticks) << c.name;
    // Released inside the loop, otherwise this timer would go on ticking into the next case's
    // list.
    timer->forget();
  }
}

TEST_F(Timers, StoppedTimerKeepsItsIntervalForTheNextStart) {
  auto* timer = new CVSTGUITimer(&target, 150);
  EXPECT_FALSE(timer->isRunning()) << "not started unless asked";
  EXPECT_TRUE(timer->setFireTime(50));
  // Four times the new interval passes without a tick: setting the interval must not start a
  // stopped timer.
  headless::advanceClock(200);
  EXPECT_EQ(target.ticks(), 0);
  EXPECT_TRUE(timer->start());
  EXPECT_TRUE(timer->start()) << "starting twice keeps one timer";
  EXPECT_EQ(headless::liveTimerCount(), timersBefore + 1);
  const std::uint64_t started = headless::clockMs();
  headless::advanceClock(100);
  // Times count from the start call, and the interval is the 50 set while stopped, not the 150
  // given at construction. A second live timer from the repeated start would show up as extra
  // ticks.
  EXPECT_EQ(target.since(started), (std::vector<std::uint64_t>{50, 100}));
  EXPECT_TRUE(timer->stop());
  // The answer tells whether there was a running timer to stop, so the second call gives false.
  EXPECT_FALSE(timer->stop());
  headless::advanceClock(100);
  EXPECT_EQ(target.ticks(), 2);
  timer->forget();
}

TEST_F(Timers, GivingTheTimerBackStopsIt) {
  auto* timer = new CVSTGUITimer(&target, 20, true);
  EXPECT_EQ(headless::liveTimerCount(), timersBefore + 1);
  timer->forget();
  EXPECT_EQ(headless::liveTimerCount(), timersBefore);
  headless::advanceClock(100);
  EXPECT_EQ(target.ticks(), 0);
}

TEST_F(Timers, ATargetMayReleaseTheTimerFromItsTick) {
  CVSTGUITimer* timer = new CVSTGUITimer(&target, 30, true);
  // The timer is captured by reference and cleared, so a further tick could not release it twice.
  // It is gone after the tick at 30 ms; had it survived, ticks at 60 and 90 would raise the count
  // to 3.
  target.onTick = [&] {
    if (timer) timer->forget();
    timer = nullptr;
  };
  headless::advanceClock(100);
  EXPECT_EQ(target.ticks(), 1);
}

TEST_F(Timers, TwoTimersFireInTimeOrder) {
  std::vector<std::string> order;
  TickTarget fast;
  TickTarget slow;
  fast.onTick = [&] { order.push_back("fast"); };
  slow.onTick = [&] { order.push_back("slow"); };
  auto* a = new CVSTGUITimer(&fast, 30, true);
  auto* b = new CVSTGUITimer(&slow, 50, true);
  headless::advanceClock(100);
  // 30, 50, 60, 90, 100
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow", "fast", "fast", "slow"}));
  a->forget();
  b->forget();
}

TEST_F(Timers, IntervalsBelowTheSystemFloorRunAtTheFloor) {
  auto* timer = new CVSTGUITimer(&target, 1, true);
  // An interval of 1 ms is accepted but runs at 10 ms, so 35 ms give three ticks instead of 35.
  headless::advanceClock(35);
  EXPECT_EQ(target.since(start), (std::vector<std::uint64_t>{10, 20, 30}));
  timer->forget();
}

}  // namespace
