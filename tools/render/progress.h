#pragma once

#include <cstdint>

namespace render {

/// A one-line progress bar on stderr, shown only on a terminal and only for files long enough to
/// make the wait noticeable; logs and pipes stay clean.
class Progress {
public:
  Progress(std::int64_t totalFrames, int sampleRate);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(std::int64_t framesDone);
  /// Removes the bar so the summary starts on a clean line.
  void finish();

private:
  void draw(std::int64_t framesDone);

  bool enabled;
  bool drawn = false;
  std::int64_t total;
  int rate;
  int lastPercent = -1;
};

}  // namespace render
