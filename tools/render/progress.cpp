#include "tools/render/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace render {
namespace {

constexpr double kMinSecondsForBar = 5.0;
constexpr int kBarWidth = 40;

}  // namespace

Progress::Progress(std::int64_t totalFrames, int sampleRate)
    : enabled(isatty(STDERR_FILENO) == 1 && sampleRate > 0 &&
              static_cast<double>(totalFrames) / sampleRate > kMinSecondsForBar),
      total(totalFrames),
      rate(sampleRate) {}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t framesDone) {
  if (!enabled || total <= 0) return;
  const int percent = static_cast<int>(std::min<std::int64_t>(100, framesDone * 100 / total));
  // Redrawing only when the shown value changes keeps a terminal over ssh from being flooded.
  if (percent == lastPercent) return;
  lastPercent = percent;
  draw(framesDone);
}

void Progress::draw(std::int64_t framesDone) {
  const int filled = lastPercent * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar.c_str(), lastPercent,
               static_cast<double>(framesDone) / rate, static_cast<double>(total) / rate);
  std::fflush(stderr);
  drawn = true;
}

void Progress::finish() {
  if (!drawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn = false;
}

}  // namespace render
