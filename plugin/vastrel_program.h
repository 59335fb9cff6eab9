// One program of the bank: the three parameter values and the name the host shows for it.
#pragma once

#include "engine/parameters.h"
#include "vst/aeffect.h"

struct VastrelProgram {
  float onOff = vastrel::kParameterDefaults[vastrel::kParamOnOff];  // exactly 1.0 or 0.0
  float size = vastrel::kParameterDefaults[vastrel::kParamSize];
  float dryWet = vastrel::kParameterDefaults[vastrel::kParamDryWet];
  char name[vst::kVstMaxProgNameLen] = "Init";  // NUL-terminated, at most 23 characters
};
