// The plug-in's ports as hosts number them, shared by the DSP side and the UI. The three
// controls come first, so a control's port index is its parameter index, which is also the tag
// its control in the editor carries. Vastrel.ttl.in lists the same indices.
#pragma once

#include <cstdint>

#include "engine/parameters.h"

namespace vastrel::lv2 {

enum Port : std::uint32_t {
  kPortOnOff = kParamOnOff,
  kPortSize = kParamSize,
  kPortDryWet = kParamDryWet,
  kPortInLeft = 3,
  kPortInRight = 4,
  kPortOutLeft = 5,
  kPortOutRight = 6,
  kNumPorts = 7,
};

static_assert(kNumParams == 3, "the control ports are exactly the parameters");

}  // namespace vastrel::lv2
