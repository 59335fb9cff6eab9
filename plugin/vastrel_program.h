// One program of the bank: the three parameter values and the name the host shows for it.
#pragma once

#include <cstddef>

#include "vst/aeffect.h"

struct VastrelProgram {
  float onOff = 1.0f;   // exactly 1.0 or 0.0
  float size = 0.5f;
  float dryWet = 0.5f;
  char name[vst::kVstMaxProgNameLen] = "Init";  // NUL-terminated, at most 23 characters
};

constexpr int kNumPrograms = 8;
constexpr int kNumParams = 3;

/// Parameter indices, which are also the editor's control tags.
enum VastrelParameter : int {
  kParamOnOff = 0,
  kParamSize = 1,
  kParamDryWet = 2,
};
