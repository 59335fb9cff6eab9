#pragma once

#include "resources/resource_ids.rh"

namespace vastrel {

/// The editor's pictures, as module resources of type "PNG" and in the embedded table.
inline constexpr int kBackgroundBitmapId = VASTREL_BACKGROUND_BITMAP_ID;  ///< 171 x 149 window
inline constexpr int kButtonBitmapId = VASTREL_BUTTON_BITMAP_ID;          ///< off above on, 55 x 57 each
inline constexpr int kKnobBitmapId = VASTREL_KNOB_BITMAP_ID;              ///< 120 frames of 32 x 32
inline constexpr int kCreditsBitmapId = VASTREL_CREDITS_BITMAP_ID;        ///< 171 x 149 credits

}  // namespace vastrel
