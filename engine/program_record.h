// One program of the bank: the three parameter values and the name the host shows for it.
#pragma once

#include <cstddef>

#include "engine/parameters.h"

namespace vastrel {

/// Bytes of a program name, terminator included: at most 23 characters.
inline constexpr std::size_t kProgramNameSize = 24;
static_assert(sizeof kInitProgramName <= kProgramNameSize, "a fresh program's name must fit its record");

}  // namespace vastrel

struct VastrelProgram {
  float onOff = vastrel::kParameterDefaults[vastrel::kParamOnOff];  // exactly 1.0 or 0.0
  float size = vastrel::kParameterDefaults[vastrel::kParamSize];
  float dryWet = vastrel::kParameterDefaults[vastrel::kParamDryWet];
  char name[vastrel::kProgramNameSize] = {};  // NUL-terminated, at most 23 characters

  constexpr VastrelProgram() {
    for (std::size_t i = 0; vastrel::kInitProgramName[i] != '\0'; ++i) name[i] = vastrel::kInitProgramName[i];
  }
};
