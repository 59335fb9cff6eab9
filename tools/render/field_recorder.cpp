#include "tools/render/field_recorder.h"

#include <algorithm>
#include <cmath>

namespace vastrel::render {
namespace {

// Enough dots to look dense on a few hundred pixels, few enough to keep memory small for hours
// of audio.
constexpr std::int64_t kMaxPoints = 400000;

FieldPoint fieldPoint(float left, float right) { return {0.5f * (left - right), 0.5f * (left + right)}; }

}  // namespace

// The stride rounds up to respect the point limit: 1,000,000 expected frames give 3, hence 333,334
// points. An expected length of 0 gives 1, which keeps every frame.
FieldRecorder::FieldRecorder(std::int64_t expectedFrames, int sampleRate)
    : rate(sampleRate),
      stride(std::max<std::int64_t>(1, (expectedFrames + kMaxPoints - 1) / kMaxPoints)),
      windowFrames(std::max<std::int64_t>(1, std::llround(kWindowSeconds * sampleRate))) {}

void FieldRecorder::add(const float* inLeft, const float* inRight, const float* outLeft, const float* outRight,
                        std::int64_t frames) {
  for (std::int64_t i = 0; i < frames; ++i) {
    // Counting from the start of the stream keeps the spacing even across block borders.
    if ((framesSeen + i) % stride == 0) {
      dry.push_back(fieldPoint(inLeft[i], inRight[i]));
      wide.push_back(fieldPoint(outLeft[i], outRight[i]));
    }
    const double dryMid = 0.5 * (static_cast<double>(inLeft[i]) + inRight[i]);
    const double drySide = 0.5 * (static_cast<double>(inLeft[i]) - inRight[i]);
    const double wideMid = 0.5 * (static_cast<double>(outLeft[i]) + outRight[i]);
    const double wideSide = 0.5 * (static_cast<double>(outLeft[i]) - outRight[i]);
    dryAcc.mid += dryMid * dryMid;
    dryAcc.side += drySide * drySide;
    wideAcc.mid += wideMid * wideMid;
    wideAcc.side += wideSide * wideSide;
    if (++inWindow == windowFrames) closeWindow();
  }
  framesSeen += frames;
}

void FieldRecorder::finish() {
  if (inWindow > 0) closeWindow();
}

void FieldRecorder::closeWindow() {
  // Dividing by the actual count gives a partial window a true RMS; callers ensure it is not zero.
  const auto n = static_cast<double>(inWindow);
  dryWidth.push_back({static_cast<float>(std::sqrt(dryAcc.mid / n)), static_cast<float>(std::sqrt(dryAcc.side / n))});
  wideWidth.push_back(
      {static_cast<float>(std::sqrt(wideAcc.mid / n)), static_cast<float>(std::sqrt(wideAcc.side / n))});
  dryAcc = {};
  wideAcc = {};
  inWindow = 0;
}

}  // namespace vastrel::render
