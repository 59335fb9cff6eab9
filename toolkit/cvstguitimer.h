// A periodic timer of the thread that starts it: each tick sends kMsgTimer to the target.
// Threads: [any] for making, starting, stopping and releasing it (the editor makes and starts it
// on the [control] thread); it ticks on the thread that started it (platform.h), [ui] in the editor.
#pragma once

#include <cstdint>

#include "toolkit/cbaseobject.h"
#include "toolkit/platform/platform.h"

class CVSTGUITimer : public CBaseObject, private vastrel::toolkit::platform::TimerClient {
public:
  /// The message of every tick; receivers compare the pointer, not the text.
  static const char* const kMsgTimer;

  /// `target` is not owned and must outlive the timer or stop it first.
  CVSTGUITimer(CBaseObject* target, std::int32_t fireTime = 100, bool doStart = false);
  /// A timer given back stops.
  ~CVSTGUITimer() override;

  /// Starts ticking every fire time; true when running afterwards (already running counts).
  bool start();
  /// True when it was running.
  bool stop();
  /// A new interval restarts a running timer from now; the interval it already has changes
  /// nothing. False, and nothing changes, for intervals below 1 ms.
  bool setFireTime(std::int32_t ms);
  /// Interval in milliseconds.
  std::int32_t getFireTime() const { return fireTime; }
  /// True between a successful start and stop.
  bool isRunning() const { return timer != nullptr; }

private:
  /// [ui] One tick: the target is notified with kMsgTimer.
  void platformTimerFired() override;

  CBaseObject* target;
  std::int32_t fireTime;
  vastrel::toolkit::platform::Timer* timer = nullptr;
};
