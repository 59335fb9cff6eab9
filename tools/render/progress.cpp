#include "tools/render/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vastrel::render {
namespace {

/// Below this much audio a render is over before a bar could tell anyone anything.
constexpr double kMinSecondsForBar = 5.0;
/// A few redraws a second: smooth enough to read, little enough for a terminal over ssh.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
/// The bar's narrowest inside; below it the bar goes and the numbers stay.
constexpr int kMinBar = 10;
/// Speed and time left are noise until the render has run for a moment.
constexpr double kMinElapsedForRates = 0.1;

std::int64_t microsFor(std::int64_t frames, int rate) {
  if (rate <= 0) return 0;
  // Split so that a very long file cannot overflow the multiplication.
  return frames / rate * 1000000 + frames % rate * 1000000 / rate;
}

std::string formatted(const char* pattern, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string clockText(double seconds) {
  const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  if (total >= 3600) return formatted("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return formatted("%lld:%02lld", total / 60, total % 60);
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed terminal: the render goes on without its bar
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

/// The parts of a line in one level of detail; the bar fills what they leave.
struct Layout {
  std::string prefix;
  std::string files;
  std::string speed;
  std::string left;
  bool bar = true;
};

}  // namespace

std::string progressLine(const ProgressSnapshot& s, int columns) {
  const int room = std::max(0, columns - 1);
  const bool known = !s.lengthUnknown && s.framesTotal > 0;
  const bool rates = s.elapsedSeconds >= kMinElapsedForRates && s.audioSecondsDone > 0.0;
  const double fraction =
      known ? std::clamp(static_cast<double>(s.framesDone) / static_cast<double>(s.framesTotal), 0.0, 1.0) : 0.0;
  // Floor, so 100% means finished and not almost.
  const std::string percent = formatted("%3d%%", static_cast<int>(std::floor(fraction * 100.0)));

  const double speedValue = rates ? s.audioSecondsDone / s.elapsedSeconds : 0.0;
  const std::string speed = !rates              ? std::string("--x")
                            : speedValue < 10.0 ? formatted("%.1fx", speedValue)
                                                : formatted("%.0fx", speedValue);
  // Without a known length there is no time left to tell; the audio done so far stands in.
  std::string left;
  if (!known) {
    left = clockText(s.audioSecondsDone);
  } else if (rates && s.framesDone > 0) {
    left = clockText(static_cast<double>(s.framesTotal - std::min(s.framesDone, s.framesTotal)) * s.elapsedSeconds /
                     static_cast<double>(s.framesDone));
  } else {
    left = "-:--";
  }
  const std::string leftLong = left + (known ? " left" : " of audio");
  const bool batch = s.filesTotal > 1;
  const std::string count = batch ? formatted("%d/%d", s.filesDone, s.filesTotal) : std::string();

  const std::vector<Layout> layouts = {
      {"rendering ", batch ? "  " + count + " files" : "", "  " + speed + " real time", "  " + leftLong},
      {"rendering ", batch ? "  " + count : "", "  " + speed + " real time", "  " + leftLong},
      {"rendering ", batch ? "  " + count : "", "  " + speed, "  " + leftLong},
      {"", batch ? "  " + count : "", "  " + speed, "  " + left},
      {"", batch ? " " + count : "", " " + speed, " " + left},
      {"", "", " " + speed, ""},
      {"", "", "", ""},
  };
  for (const Layout& layout : layouts) {
    const std::string tail = layout.files + layout.speed + layout.left;
    if (!known) {
      // No fraction, no bar: what has been done is all there is to show.
      const std::string done = layout.left.empty() ? left : layout.left.substr(layout.left.find_first_not_of(' '));
      std::string line = layout.prefix + done + layout.files + layout.speed;
      if (static_cast<int>(line.size()) <= room) return line;
      continue;
    }
    const int fixed = static_cast<int>(layout.prefix.size() + 3 + percent.size() + tail.size());  // "[" "] "
    const int barWidth = room - fixed;
    if (barWidth < kMinBar) continue;
    const int filled = static_cast<int>(std::floor(fraction * barWidth));
    return layout.prefix + "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] " + percent + tail;
  }
  // Narrower than any bar: the percentage (or the audio done) alone, cut if it must be.
  const std::string last = known ? percent.substr(percent.find_first_not_of(' ')) : left;
  return last.substr(0, static_cast<std::size_t>(room));
}

int terminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && value > 0 && value <= 10000) return static_cast<int>(value);
  }
  return 80;
}

// ---------------------------------------------------------------------------------------------

BatchProgress::File::File(File&& other) noexcept { *this = std::move(other); }

BatchProgress::File& BatchProgress::File::operator=(File&& other) noexcept {
  if (this != &other) {
    finish();
    batch = std::exchange(other.batch, nullptr);
    length = other.length;
    done = other.done;
    microsDone = other.microsDone;
    rate = other.rate;
    started = other.started;
    finished = other.finished;
  }
  return *this;
}

BatchProgress::File::~File() { finish(); }

void BatchProgress::File::start(std::int64_t frames, int sampleRate) {
  if (batch == nullptr || started || finished) return;
  started = true;
  length = frames;
  rate = sampleRate;
  if (length < 0) {
    batch->openUnknown.fetch_add(1, std::memory_order_relaxed);
  } else {
    batch->framesTotal.fetch_add(length, std::memory_order_relaxed);
    batch->microsTotal.fetch_add(microsFor(length, rate), std::memory_order_relaxed);
  }
}

void BatchProgress::File::update(std::int64_t framesDone) {
  if (batch == nullptr || !started || finished || framesDone <= done) return;
  const std::int64_t micros = microsFor(framesDone, rate);
  batch->framesDone.fetch_add(framesDone - done, std::memory_order_relaxed);
  batch->microsDone.fetch_add(micros - microsDone, std::memory_order_relaxed);
  done = framesDone;
  microsDone = micros;
}

void BatchProgress::File::finish() {
  if (batch == nullptr || finished) return;
  finished = true;
  if (started) {
    if (length < 0) {
      // Now the length is known: it is what was read.
      batch->framesTotal.fetch_add(done, std::memory_order_relaxed);
      batch->microsTotal.fetch_add(microsDone, std::memory_order_relaxed);
      batch->openUnknown.fetch_sub(1, std::memory_order_relaxed);
    } else {
      // What was not rendered (a failed or short file) leaves the total, and more than was
      // announced joins it, so the batch ends at exactly 100%.
      batch->framesTotal.fetch_add(done - length, std::memory_order_relaxed);
      batch->microsTotal.fetch_add(microsDone - microsFor(length, rate), std::memory_order_relaxed);
    }
  }
  batch->filesDone.fetch_add(1, std::memory_order_relaxed);
}

BatchProgress::BatchProgress(int files, ProgressOutput output)
    : filesTotal(std::max(1, files)),
      out{output.fd, output.enabled && ::isatty(output.fd) == 1},
      started(std::chrono::steady_clock::now()) {
  if (out.enabled) printer = std::thread([this] { printerLoop(); });
}

BatchProgress::~BatchProgress() { finish(); }

BatchProgress::File BatchProgress::file() { return File(this); }

ProgressSnapshot BatchProgress::snapshot() const {
  ProgressSnapshot s;
  s.framesDone = framesDone.load(std::memory_order_relaxed);
  s.framesTotal = framesTotal.load(std::memory_order_relaxed);
  s.audioSecondsDone = static_cast<double>(microsDone.load(std::memory_order_relaxed)) / 1e6;
  s.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  s.filesDone = filesDone.load(std::memory_order_relaxed);
  s.filesTotal = filesTotal;
  s.lengthUnknown = openUnknown.load(std::memory_order_relaxed) > 0;
  return s;
}

bool BatchProgress::worthShowing() const {
  const std::int64_t audio =
      std::max(microsTotal.load(std::memory_order_relaxed), microsDone.load(std::memory_order_relaxed));
  return static_cast<double>(audio) / 1e6 > kMinSecondsForBar;
}

void BatchProgress::printerLoop() {
  std::unique_lock<std::mutex> guard(lock);
  while (!stopping) {
    drawLocked(false);
    wake.wait_for(guard, kRedrawInterval, [this] { return stopping; });
  }
}

void BatchProgress::drawLocked(bool force) {
  if (!out.enabled || !worthShowing()) return;
  std::string line = progressLine(snapshot(), terminalColumns(out.fd));
  if (!force && visible && line == lastLine) return;
  // Carriage return, the line, then clear to its end: a shorter line leaves no rest of the last.
  writeAll(out.fd, "\r" + line + "\033[K");
  lastLine = std::move(line);
  visible = true;
}

void BatchProgress::clearLocked() {
  if (!visible) return;
  writeAll(out.fd, "\r\033[K");
  visible = false;
}

void BatchProgress::print(std::string_view text) {
  const std::lock_guard<std::mutex> guard(lock);
  clearLocked();
  std::string message(text);
  if (message.empty() || message.back() != '\n') message += '\n';
  writeAll(out.fd, message);
  if (!stopping) drawLocked(true);
}

void BatchProgress::printWith(const std::function<void()>& write) {
  const std::lock_guard<std::mutex> guard(lock);
  clearLocked();
  write();
  if (!stopping) drawLocked(true);
}

void BatchProgress::finish() {
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (stopping) return;
    stopping = true;
  }
  wake.notify_all();
  if (printer.joinable()) printer.join();
  const std::lock_guard<std::mutex> guard(lock);
  // The last state (100% for a finished batch) is shown once, even when the render was quicker
  // than the first redraw, then taken away for the summary.
  drawLocked(true);
  clearLocked();
}

// ---------------------------------------------------------------------------------------------

Progress::Progress(std::int64_t totalFrames, int sampleRate) : batch(std::make_unique<BatchProgress>(1)) {
  file = batch->file();
  file.start(totalFrames, sampleRate);
}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t framesDone) { file.update(framesDone); }

void Progress::finish() {
  file.finish();
  batch->finish();
}

}  // namespace vastrel::render
