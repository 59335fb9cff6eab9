// The plug-in's parameters and programs, written once: the engine's front ends, the editor, the
// renderer and the tests include this header, and the build reads the same lines for the files
// that are not C++ (the LV2 ports and presets). The plug-in's names, version and addresses are
// in identity/identity.h.
//
// cmake/Identity.cmake reads the `inline constexpr` lines below as it reads the identity header
// (one constant per line, a string in double quotes or an integer, nothing else on the line),
// and lv2/CMakeLists.txt the one-line tables of names and defaults. Keep the format of these
// lines as it is, or the reader fails the configure naming the missing value.
//
// No includes and no macros: any C++20 translation unit can use this, host-side code included.
#pragma once

namespace vastrel {

/// Parameter indices, which are also the editor's control tags.
enum ParameterIndex : int {
  kParamOnOff = 0,
  kParamSize = 1,
  kParamDryWet = 2,
};

inline constexpr int kNumParams = 3;
inline constexpr int kNumPrograms = 8;

/// Names and labels the host shows, by parameter index. The labels of on/off and Dry/Wet are two
/// spaces: hosts that pad the column get the same width for all three.
inline constexpr const char* kParameterNames[kNumParams] = {"on/off", "Size", "Dry/Wet"};
inline constexpr const char* kParameterLabels[kNumParams] = {"  ", "%", "  "};
/// The values of every program of a fresh bank.
inline constexpr float kParameterDefaults[kNumParams] = {1.0f, 0.5f, 0.5f};

/// The name every program of a fresh bank carries.
inline constexpr char kInitProgramName[] = "Init";

}  // namespace vastrel
