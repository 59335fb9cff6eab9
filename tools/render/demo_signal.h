#pragma once

#include <vector>

namespace vastrel::render {

inline constexpr int kDemoSampleRate = 44100;

struct StereoSignal {
  std::vector<float> left;
  std::vector<float> right;
};

/// Ten seconds of music made in code: four bars of plucked arpeggios over a soft bass, a light
/// kick and a shaker at 96 beats per minute, all close to the centre, so that a widener has a
/// narrow image to open up. The same samples on every machine (no randomness from the system).
StereoSignal synthesiseDemo(int sampleRate = kDemoSampleRate);

}  // namespace vastrel::render
