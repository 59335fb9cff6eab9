// Mouse buttons and modifier keys of a mouse event, and what a view answers to one.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <cstdint>

#include "toolkit/platform/platform.h"

/// Bits of a CButtonState; the same values as the platform's input bits, so events pass through unchanged.
enum CButton : std::int32_t {
  kLButton = vastrel::toolkit::platform::kLeftButton,
  kMButton = vastrel::toolkit::platform::kMiddleButton,
  kRButton = vastrel::toolkit::platform::kRightButton,
  kShift = vastrel::toolkit::platform::kShiftKey,
  kControl = vastrel::toolkit::platform::kControlKey,
  kAlt = vastrel::toolkit::platform::kAltKey,
  kDoubleClick = vastrel::toolkit::platform::kDoubleClick,
};

using CButtonState = std::int32_t;

/// kMouseEventHandled on a press makes the view the target of the moves and the release that follow.
enum CMouseEventResult {
  kMouseEventNotHandled = 0,
  kMouseEventHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
  kMouseEventNotImplemented,
};
