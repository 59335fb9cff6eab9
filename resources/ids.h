#pragma once

#include "resources/resource_ids.rh"

namespace vastrel {

/// The editor's pictures, as module resources of type "PNG" and in the embedded table.
/// Their sizes follow resources/layout.h.
inline constexpr int kBackgroundBitmapId = VASTREL_BACKGROUND_BITMAP_ID;  ///< the whole window
inline constexpr int kButtonBitmapId = VASTREL_BUTTON_BITMAP_ID;          ///< off above on
inline constexpr int kKnobBitmapId = VASTREL_KNOB_BITMAP_ID;              ///< the knob's film strip
inline constexpr int kCreditsBitmapId = VASTREL_CREDITS_BITMAP_ID;        ///< the credits, window-sized

}  // namespace vastrel
