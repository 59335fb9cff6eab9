// The progress line: laid out for the terminal's width (40 and 200 columns and the extremes),
// with speed and time left; fed by many workers at once; drawn on a terminal only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "render_test_support.h"
#include "tools/render/progress.h"

namespace vastrel::test::renderer {
namespace {

using vastrel::render::BatchProgress;
using vastrel::render::progressLine;
using vastrel::render::ProgressOutput;
using vastrel::render::ProgressSnapshot;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProgressSnapshot single(double fraction, double elapsed, double audioSeconds) {
  ProgressSnapshot s;
  s.framesTotal = 48000 * 100;
  s.framesDone = static_cast<std::int64_t>(fraction * static_cast<double>(s.framesTotal));
  s.audioSecondsDone = audioSeconds;
  s.elapsedSeconds = elapsed;
  return s;
}

ProgressSnapshot batchOf(int done, int total) {
  ProgressSnapshot s = single(0.5, 2.0, 50.0);
  s.filesDone = done;
  s.filesTotal = total;
  return s;
}

ProgressSnapshot unknownLength() {
  ProgressSnapshot s = single(0.0, 2.0, 75.0);
  s.framesDone = 75 * 48000;
  s.lengthUnknown = true;
  return s;
}

struct LineCase {
  const char* name;
  ProgressSnapshot snapshot;
  int columns;
  std::vector<std::string> shows;      // all of these appear
  std::vector<std::string> leavesOut;  // none of these
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name << " at " << c.columns; }

class ProgressLine : public ::testing::TestWithParam<LineCase> {};

// A line one column too long wraps and every redraw then leaves a line behind, so the length
// bound is the heart of it; the parts show in order of importance as the room shrinks.
TEST_P(ProgressLine, FitsTheWidthAndShowsWhatMatters) {
  const LineCase& c = GetParam();
  const std::string line = progressLine(c.snapshot, c.columns);
  EXPECT_LE(static_cast<int>(line.size()), std::max(0, c.columns - 1)) << line;
  for (const std::string& part : c.shows) EXPECT_TRUE(contains(line, part)) << "'" << part << "' in: " << line;
  for (const std::string& part : c.leavesOut) EXPECT_FALSE(contains(line, part)) << "'" << part << "' in: " << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(
        // 100 s of audio, half done in 5 s: 10 times real time and 5 s left.
        LineCase{"half", single(0.5, 5.0, 50.0), 200, {"rendering [", " 50%", "10x real time", "0:05 left"}, {"files"}},
        LineCase{"half", single(0.5, 5.0, 50.0), 80, {"rendering [", " 50%", "10x real time", "0:05 left"}, {}},
        LineCase{"half", single(0.5, 5.0, 50.0), 40, {"[", " 50%", "10x", "0:05"}, {}},
        LineCase{"half", single(0.5, 5.0, 50.0), 20, {"50%"}, {}},
        LineCase{"half", single(0.5, 5.0, 50.0), 4, {"50%"}, {}}, LineCase{"half", single(0.5, 5.0, 50.0), 1, {}, {}},
        LineCase{"half", single(0.5, 5.0, 50.0), 0, {}, {}},
        LineCase{"slow", single(0.25, 100.0, 25.0), 200, {"0.2x real time", "5:00 left"}, {}},
        LineCase{"hours", single(0.01, 36.0, 1.0), 200, {"0.0x real time", "59:24 left"}, {}},
        LineCase{"longer", single(0.01, 40.0, 1.0), 200, {"1:06:00 left"}, {}},
        // Rates are not guessed from the first moments.
        LineCase{"start", single(0.0, 0.0, 0.0), 200, {"  0%", "--x real time", "-:-- left"}, {}},
        LineCase{"almost", single(0.999, 10.0, 99.9), 200, {" 99%"}, {"100%"}},
        LineCase{"done", single(1.0, 10.0, 100.0), 200, {"100%", "0:00 left"}, {}},
        LineCase{"batch", batchOf(3, 12), 200, {"3/12 files", "real time", "left"}, {}},
        LineCase{"batch", batchOf(3, 12), 40, {"3/12", " 50%"}, {"files"}},
        LineCase{"batch", batchOf(3, 12), 12, {"50%"}, {}},
        // A pipe: no percentage to give, the audio done so far instead.
        LineCase{"pipe", unknownLength(), 200, {"rendering 1:15 of audio", "real time"}, {"%", "["}},
        LineCase{"pipe", unknownLength(), 40, {"1:15"}, {"%"}}, LineCase{"pipe", unknownLength(), 3, {}, {"%"}}),
    [](const auto& info) { return std::string(info.param.name) + std::to_string(info.param.columns); });

TEST(ProgressLine, BarUsesTheWholeWidthInProportion) {
  for (int columns : {40, 80, 200}) {
    for (double fraction : {0.0, 0.25, 0.5, 1.0}) {
      const std::string line = progressLine(single(fraction, 5.0, 50.0), columns);
      const std::size_t open = line.find('[');
      const std::size_t close = line.find(']');
      ASSERT_NE(open, std::string::npos) << line;
      ASSERT_NE(close, std::string::npos) << line;
      const std::string bar = line.substr(open + 1, close - open - 1);
      EXPECT_EQ(static_cast<int>(line.size()), columns - 1) << "the bar takes up the slack: " << line;
      const auto filled = static_cast<double>(std::count(bar.begin(), bar.end(), '#'));
      EXPECT_NEAR(filled / static_cast<double>(bar.size()), fraction, 1.0 / static_cast<double>(bar.size()) + 1e-9)
          << line;
      EXPECT_EQ(bar.find_first_not_of("#."), std::string::npos) << line;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The width: the terminal's own, else COLUMNS, else 80.

struct Pty {
  int master = -1;
  int slave = -1;
  explicit Pty(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    // Raw, so that what the program writes arrives as it was written (no "\n" to "\r\n").
    termios mode{};
    cfmakeraw(&mode);
    if (openpty(&master, &slave, nullptr, &mode, &size) != 0) throw std::runtime_error("openpty failed");
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

class ScopedColumns {
public:
  explicit ScopedColumns(const char* value) {
    if (const char* old = std::getenv("COLUMNS")) saved = old;
    if (value) {
      setenv("COLUMNS", value, 1);
    } else {
      unsetenv("COLUMNS");
    }
  }
  ~ScopedColumns() {
    if (saved.empty()) {
      unsetenv("COLUMNS");
    } else {
      setenv("COLUMNS", saved.c_str(), 1);
    }
  }
  ScopedColumns(const ScopedColumns&) = delete;
  ScopedColumns& operator=(const ScopedColumns&) = delete;

private:
  std::string saved;
};

TEST(TerminalColumns, TerminalSizeThenColumnsThenEighty) {
  const ScopedColumns columns("123");
  for (int width : {40, 200}) {
    const Pty pty(width);
    EXPECT_EQ(vastrel::render::terminalColumns(pty.slave), width) << "the terminal's size wins over COLUMNS";
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(vastrel::render::terminalColumns(pipeFds[1]), 123);
  for (const char* bad : {"", "abc", "0", "-5", "12x", "99999999999"}) {
    const ScopedColumns badColumns(bad);
    EXPECT_EQ(vastrel::render::terminalColumns(pipeFds[1]), 80) << "COLUMNS=" << bad;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// ---------------------------------------------------------------------------------------------
// The batch: many workers, one line.

/// Everything written to a pty of the given width while `body` runs.
template <typename Body>
std::string onTerminal(int columns, Body&& body) {
  Pty pty(columns);
  std::string seen;
  std::atomic<bool> done{false};
  // Read while the writer writes: a pty holds only a few kilobytes.
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pty.master, buffer, sizeof buffer);
      if (got > 0) {
        seen.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (done.load()) return;
    }
  });
  body(pty.slave);
  // Closing the writing side ends the reader's last read with EIO.
  done.store(true);
  close(pty.slave);
  pty.slave = -1;
  reader.join();
  return seen;
}

/// The lines as drawn: the text between carriage returns, without the clear-to-end codes.
std::vector<std::string> drawnLines(const std::string& raw) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t end = raw.find('\r', start);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(start, end - start);
    for (std::size_t at; (at = line.find("\033[K")) != std::string::npos;) line.erase(at, 3);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(BatchProgress, ManyWorkersOneLineAtFortyAndTwoHundredColumns) {
  constexpr int kFiles = 12;
  constexpr int kWorkers = 4;
  constexpr std::int64_t kFrames = 48000 * 20;
  for (int columns : {40, 200}) {
    ProgressSnapshot last;
    const std::string raw = onTerminal(columns, [&](int fd) {
      BatchProgress batch(kFiles, ProgressOutput{fd, true});
      std::vector<BatchProgress::File> files;
      for (int i = 0; i < kFiles; ++i) files.push_back(batch.file());
      std::atomic<int> next{0};
      std::vector<std::thread> workers;
      for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
          for (int i; (i = next.fetch_add(1)) < kFiles;) {
            BatchProgress::File& file = files[static_cast<std::size_t>(i)];
            // One file in twelve fails half way, one is a pipe of unknown length.
            file.start(i == 5 ? -1 : kFrames, i % 2 ? 44100 : 48000);
            const std::int64_t stop = i == 7 ? kFrames / 2 : kFrames;
            for (std::int64_t done = 0; done < stop;) {
              done = std::min(stop, done + 4800);
              file.update(done);
              if (done % (4800 * 50) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            file.finish();
          }
        });
      }
      std::thread talker([&] {
        for (int i = 0; i < 3; ++i) batch.print("vastrel-render: a warning from a worker");
      });
      for (auto& worker : workers) worker.join();
      talker.join();
      last = batch.snapshot();
      // The first draws the bar again under itself, which the second must clear.
      batch.print("first");
      batch.print("second");
      batch.finish();
    });
    EXPECT_EQ(last.filesDone, kFiles);
    EXPECT_EQ(last.framesDone, last.framesTotal) << "the failed file's rest leaves the total";
    EXPECT_EQ(last.framesDone, kFrames * (kFiles - 1) + kFrames / 2);
    EXPECT_FALSE(last.lengthUnknown);
    const std::vector<std::string> lines = drawnLines(raw);
    ASSERT_FALSE(lines.empty()) << raw;
    for (const std::string& line : lines) {
      // A message and its newline may share a stretch with the next bar; only the bar is bounded.
      const std::string bar =
          line.substr(line.find_last_of('\n') == std::string::npos ? 0 : line.find_last_of('\n') + 1);
      EXPECT_LE(static_cast<int>(bar.size()), columns - 1) << bar;
    }
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 5) << "every message on a line of its own: " << raw;
    for (const char* message : {"worker\n", "first\n", "second\n"}) EXPECT_TRUE(contains(raw, message)) << raw;
    EXPECT_TRUE(contains(raw, "first\n\r")) << "the bar comes back after a message";
    EXPECT_TRUE(contains(raw, "\r\033[Ksecond\n")) << "and is cleared before the next: " << raw;
    EXPECT_TRUE(contains(lines.back(), "100%")) << lines.back();
    EXPECT_TRUE(contains(lines.back(), columns >= 200 ? "12/12 files" : "12/12")) << lines.back();
    EXPECT_TRUE(raw.ends_with("\r\033[K")) << "the line is gone before the summary";
  }
}

TEST(BatchProgress, NothingButMessagesWhenNotATerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    BatchProgress batch(2, ProgressOutput{pipeFds[1], true});
    BatchProgress::File file = batch.file();
    file.start(48000 * 600, 48000);
    file.update(48000 * 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    batch.print("only this");
    file.finish();
  }
  close(pipeFds[1]);
  std::string seen;
  char buffer[256];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  EXPECT_EQ(seen, "only this\n");
}

TEST(BatchProgress, ShortBatchesDrawNothingOnATerminal) {
  const std::string raw = onTerminal(80, [](int fd) {
    BatchProgress batch(2, ProgressOutput{fd, true});
    for (int i = 0; i < 2; ++i) {
      BatchProgress::File file = batch.file();
      file.start(48000 * 2, 48000);  // 4 s in all: over before a bar could help
      file.update(48000 * 2);
    }
  });
  EXPECT_EQ(raw, "");
}

// Under the real program: the line follows the size of the terminal it runs in.
TEST(BatchProgress, RendererDrawsToTheTerminalsWidth) {
  TempDir dir;
  const fs::path input = dir / "in.wav";
  writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 8000 * 8, centredSignal);
  for (int columns : {40, 200}) {
    const fs::path output = dir / ("out" + std::to_string(columns) + ".wav");
    const std::string raw = onTerminal(columns, [&](int fd) {
      const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
      const pid_t pid = spawnRender({"--plugin", fakePlugin(), input.string(), "-o", output.string()}, {}, devNull, fd);
      close(devNull);
      waitForRender(pid);
    });
    const std::vector<std::string> lines = drawnLines(raw);
    ASSERT_FALSE(lines.empty()) << raw;
    for (const std::string& line : lines) EXPECT_LE(static_cast<int>(line.size()), columns - 1) << line;
    EXPECT_TRUE(contains(lines.back(), "100%")) << lines.back();
    if (columns == 200) {
      EXPECT_TRUE(contains(lines.back(), "x real time")) << lines.back();
    }
    EXPECT_TRUE(raw.ends_with("\r\033[K"));
  }
}

}  // namespace
}  // namespace vastrel::test::renderer
