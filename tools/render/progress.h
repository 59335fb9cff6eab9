#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vastrel::render {

/// What one progress line shows, as plain numbers, so that the line can be laid out (and
/// tested) without a terminal.
struct ProgressSnapshot {
  std::int64_t framesDone = 0;
  std::int64_t framesTotal = 0;   // of the files whose length is known
  double audioSecondsDone = 0.0;  // audio rendered, over all files and sample rates
  double elapsedSeconds = 0.0;    // wall clock since the batch started
  int filesDone = 0;
  int filesTotal = 1;
  bool lengthUnknown = false;  // a file of unknown length (a pipe) is still running: no percentage
};

/// The line for a terminal `columns` wide: at most columns - 1 characters, so the cursor never
/// wraps onto a new line, with the bar taking whatever room the numbers leave. On narrow
/// terminals the wordier parts go first (file count, "real time", "left"), the percentage last.
std::string progressLine(const ProgressSnapshot& snapshot, int columns);

/// Width of the terminal behind `fd` (TIOCGWINSZ), else a positive COLUMNS, else 80.
int terminalColumns(int fd);

/// Where a progress line goes and whether it may be shown at all; the defaults are the real
/// terminal on stderr. Tests pass their own descriptor.
struct ProgressOutput {
  int fd = 2;
  bool enabled = true;  // false: never draw, whatever fd is
};

/// One progress line on stderr for a whole batch of files, drawn by one printer thread a few
/// times a second while any number of workers report through their own `File` handles
/// (atomics only, no lock on the workers' path). Shown only when stderr is a terminal and the
/// batch holds more than a few seconds of audio; otherwise nothing is ever written, so logs and
/// pipes get the summary alone.
class BatchProgress {
public:
  /// One file's share of the batch. Used by one worker at a time; moves, not copies.
  class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    /// Calls finish() if the worker did not.
    ~File();

    /// [any] The file's length, once known (for example when it is opened); frames < 0 for a
    /// pipe whose length is not known until its end.
    void start(std::int64_t frames, int sampleRate);
    /// [any] The file has reached `framesDone` frames in all (not an increment).
    void update(std::int64_t framesDone);
    /// [any] The file is done, rendered or failed: counted as done, and what was not rendered
    /// leaves the total, so a failed file does not hold the bar below 100%.
    void finish();

  private:
    friend class BatchProgress;
    explicit File(BatchProgress* owner) : batch(owner) {}

    BatchProgress* batch = nullptr;
    std::int64_t length = 0;  // < 0: unknown
    std::int64_t done = 0;
    std::int64_t microsDone = 0;
    int rate = 0;
    bool started = false;
    bool finished = false;
  };

  /// A batch of `files` inputs; starts the printer when the line may be shown.
  explicit BatchProgress(int files, ProgressOutput output = {});
  /// Stops the printer and clears the line (finish()).
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  /// [any] The handle for one input; call once per file. The batch must outlive it.
  File file();
  /// [any] Writes a message (a warning, a file's result) on its own line: the bar is cleared
  /// first and drawn again under it, so the two never share a line.
  void print(std::string_view text);
  /// [any] Runs `write`, which writes to another stream on the same terminal (the results on
  /// stdout), with the bar cleared before and drawn again after, so the two never share a line.
  void printWith(const std::function<void()>& write);
  /// The numbers as they stand now.
  ProgressSnapshot snapshot() const;
  /// Draws the final state once more, then removes the line so the summary starts on a clean
  /// one; later updates draw nothing.
  void finish();

private:
  void printerLoop();
  void drawLocked(bool force);
  void clearLocked();
  bool worthShowing() const;

  const int filesTotal;
  const ProgressOutput out;
  const std::chrono::steady_clock::time_point started;
  std::atomic<std::int64_t> framesDone{0};
  std::atomic<std::int64_t> framesTotal{0};
  std::atomic<std::int64_t> microsDone{0};   // audio rendered, in microseconds
  std::atomic<std::int64_t> microsTotal{0};  // audio in the known lengths, in microseconds
  std::atomic<int> filesDone{0};
  std::atomic<int> openUnknown{0};  // running files whose length is not known

  mutable std::mutex lock;  // the terminal: printer, print() and finish()
  std::condition_variable wake;
  bool stopping = false;
  bool visible = false;  // a line is on the terminal now
  std::string lastLine;
  std::thread printer;
};

/// One file's progress as a batch of one: the single-file path of the renderer.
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
  std::unique_ptr<BatchProgress> batch;
  BatchProgress::File file;
};

}  // namespace vastrel::render
