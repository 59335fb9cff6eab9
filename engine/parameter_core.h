// The three parameters over one engine, written once for every front end: which engine setter an
// index reaches, what value it reads back, and the texts a host shows for it.
#pragma once

#include <cstddef>

#include "engine/parameters.h"

class VastrelEngine;

namespace vastrel {

/// [any] The one reading of an on/off value: every value but +0.0 and -0.0 is on, so negative
/// and tiny values and NaN are on too.
constexpr bool isOn(float value) { return value != 0.0f; }
/// [any] On/off as it is stored and reported: exactly 1.0 or 0.0.
constexpr float onOffValue(bool on) { return on ? 1.0f : 0.0f; }

/// Parameter index to engine and back. Holds no state of its own: the live values are the
/// engine's, so any number of cores over one engine agree.
class ParameterCore {
public:
  /// [any] A core over `engine`, which must outlive it.
  explicit ParameterCore(VastrelEngine& engine) : engine(engine) {}

  /// [any] Whether `index` names a parameter.
  static constexpr bool isParameter(int index) { return index >= 0 && index < kNumParams; }
  /// [any] The value a program keeps for a parameter: on/off reduced to 1.0 or 0.0, Size and
  /// Dry/Wet as passed (neither clamped nor quantized).
  static float stored(int index, float value) { return index == kParamOnOff ? onOffValue(isOn(value)) : value; }

  /// [any] Sets the live state the audio path reads at its next block: on/off, or Size (the
  /// four lengths follow from it and `hostSampleRate`), or Dry/Wet. Other indices do nothing.
  void set(int index, float value, float hostSampleRate) const;
  /// [any] The live value: on/off as 1.0 or 0.0, Size and Dry/Wet as stored; 0 for an index
  /// that names no parameter.
  float get(int index) const;

  /// [any] The name ("on/off", "Size", "Dry/Wet"), or null for an index that names none.
  static const char* name(int index) { return isParameter(index) ? kParameterNames[index] : nullptr; }
  /// [any] The unit shown beside the value: "%" for Size, two spaces for every other index.
  static const char* label(int index) {
    return isParameter(index) ? kParameterLabels[index] : kParameterLabels[kParamOnOff];
  }
  /// [any] The value of a fresh program, or 0 for an index that names no parameter.
  static float defaultValue(int index) { return isParameter(index) ? kParameterDefaults[index] : 0.0f; }

  /// [any] The live value as text into `text` (`capacity` bytes, terminator included): "on" or
  /// "off", or the value times 100 with two decimals ("50.00"), never longer than fits. For an
  /// index that names no parameter nothing is written and the answer is false.
  bool display(int index, char* text, std::size_t capacity) const;

private:
  VastrelEngine& engine;
};

}  // namespace vastrel
