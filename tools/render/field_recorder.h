#pragma once

#include <cstdint>
#include <vector>

namespace vastrel::render {

/// One point of a goniometer: mid = (L + R) / 2 up, side = (L - R) / 2 across.
struct FieldPoint {
  float side;
  float mid;
};

/// Mid and side RMS of one window of the width-over-time curve.
struct WidthWindow {
  float midRms;
  float sideRms;
};

/// Keeps what the picture needs while the audio streams past: every k-th frame for the
/// goniometers (a picture does not need a billion dots) and mid/side RMS per 50 ms window.
class FieldRecorder {
public:
  static constexpr double kWindowSeconds = 0.05;

  FieldRecorder(std::int64_t expectedFrames, int sampleRate);

  void add(const float* inLeft, const float* inRight, const float* outLeft, const float* outRight, std::int64_t frames);
  /// Closes the last, partial window.
  void finish();

  const std::vector<FieldPoint>& dryPoints() const { return dry; }
  const std::vector<FieldPoint>& widePoints() const { return wide; }
  const std::vector<WidthWindow>& dryWindows() const { return dryWidth; }
  const std::vector<WidthWindow>& wideWindows() const { return wideWidth; }
  double windowSeconds() const { return static_cast<double>(windowFrames) / rate; }
  double seconds() const { return static_cast<double>(framesSeen) / rate; }

private:
  struct Accumulator {
    double mid = 0.0;
    double side = 0.0;
  };
  void closeWindow();

  int rate;
  std::int64_t stride;
  std::int64_t windowFrames;
  std::int64_t framesSeen = 0;
  std::int64_t inWindow = 0;
  Accumulator dryAcc;
  Accumulator wideAcc;
  std::vector<FieldPoint> dry;
  std::vector<FieldPoint> wide;
  std::vector<WidthWindow> dryWidth;
  std::vector<WidthWindow> wideWidth;
};

}  // namespace vastrel::render
