/*
 * Runs a platform timer and passes its ticks to the target through notify. The timer pointer
 * doubles as the running state: start fills it, stop clears it, and destruction goes through stop.
 */
#include "toolkit/cvstguitimer.h"

namespace platform = vastrel::toolkit::platform;

const char* const CVSTGUITimer::kMsgTimer = "timer fired";

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, std::int32_t fireTime, bool doStart)
    : target(target), fireTime(fireTime > 0 ? fireTime : 1) {
  if (doStart) start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::start() {
  if (!timer) timer = platform::startTimer(static_cast<std::uint32_t>(fireTime), this);
  return timer != nullptr;
}

bool CVSTGUITimer::stop() {
  if (!timer) return false;
  platform::stopTimer(timer);
  timer = nullptr;
  return true;
}

bool CVSTGUITimer::setFireTime(std::int32_t ms) {
  if (ms < 1) return false;
  if (ms == fireTime) return true;
  fireTime = ms;
  // A running timer was started with the old interval, so only a restart applies the new one.
  if (timer) {
    stop();
    start();
  }
  return true;
}

void CVSTGUITimer::platformTimerFired() {
  if (!target) return;
  // The target may give back its reference to this timer while it handles the tick.
  remember();
  target->notify(this, kMsgTimer);
  // This may drop the last reference and destroy the timer, so no member may be used afterwards.
  forget();
}
