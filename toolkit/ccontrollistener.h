// Who hears about a control's changes: the editor, for every control it creates.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

#include "toolkit/cbuttonstate.h"

class CControl;

class CControlListener {
public:
  /// Listeners are used through this base.
  virtual ~CControlListener() = default;
  /// The user changed the control's value.
  virtual void valueChanged(CControl* control) = 0;
  /// A click with a modifier key; an answer other than 0 means the listener took it and the control ignores it.
  virtual std::int32_t controlModifierClicked(CControl* /*control*/, CButtonState /*buttons*/) { return 0; }
  /// A user gesture on the control starts or ends.
  virtual void controlBeginEdit(CControl* /*control*/) {}
  /// The gesture started with controlBeginEdit ends.
  virtual void controlEndEdit(CControl* /*control*/) {}
};
