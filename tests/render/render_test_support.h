#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vastrel::test::renderer {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;  // -1 when the process died of a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunSettings {
  std::map<std::string, std::string> env;  // added to the test's own environment
  std::string cwd;                         // empty: the test's
  std::string exe;                         // empty: the build's vastrel-render
  /// Standard input: /dev/null when empty; else this file, or (with stdinPipe) its bytes
  /// through a pipe.
  std::string stdinFile;
  bool stdinPipe = false;
};

/// Runs vastrel-render with the arguments and waits for it.
RunResult runRender(const std::vector<std::string>& args, const RunSettings& settings = {});
/// The same with `--plugin plugin` in front of `args` and the fake plug-in's VASTREL_FAKE_MODE
/// set to `mode` (the real plug-in ignores it); `settings` gives the rest of the run.
RunResult runWithPlugin(const std::string& plugin, std::vector<std::string> args, const std::string& mode,
                        RunSettings settings = {});

/// Runs vastrel-render with standard input, output and error on one terminal `columns` wide
/// (raw, so the bytes arrive as written); `out` holds everything it wrote. `whileRunning` is
/// called with the child's pid once it runs (to send it a signal, say).
RunResult runOnTerminal(const std::vector<std::string>& args, int columns, const RunSettings& settings = {},
                        const std::function<void(pid_t)>& whileRunning = {});
/// The lines as a terminal shows them: the text between carriage returns and newlines, without
/// the clear-to-end codes.
std::vector<std::string> drawnLines(const std::string& raw);

/// Starts vastrel-render with stdout and stderr on the given descriptors and returns at once.
pid_t spawnRender(const std::vector<std::string>& args, const RunSettings& settings, int outFd, int errFd);
/// Waits for the process; fills exitCode or signal.
RunResult waitForRender(pid_t pid);

/// Paths of the binaries under test, from the build.
std::string renderExe();
std::string fakePlugin();
std::string fakePluginWithoutEntry();
/// The real plug-in binary of this build; empty when the build has none or it is not built.
std::string realPlugin();
/// Declares `var` as the real plug-in's path, or skips the test when there is none.
#define REQUIRE_REAL_PLUGIN(var)                                 \
  const std::string var = vastrel::test::renderer::realPlugin(); \
  if (var.empty()) GTEST_SKIP() << "the build's plug-in binary is not built yet"

/// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return root; }
  fs::path operator/(const std::string& name) const { return root / name; }
  /// Names of all entries, hidden ones included: a stray temporary file shows up here.
  std::vector<std::string> entries() const;

private:
  fs::path root;
};

struct Audio {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
  std::int64_t frames() const { return info.frames; }
  float at(std::int64_t frame, int channel) const {
    return samples[static_cast<std::size_t>(frame * info.channels + channel)];
  }
};

/// Sample value for frame i of channel c.
using Generator = std::function<float(std::int64_t frame, int channel)>;

/// Writes a file with libsndfile; `format` is major | subtype.
void writeAudio(const fs::path& path, int format, int rate, int channels, std::int64_t frames,
                const Generator& generator);
Audio readAudio(const fs::path& path);
/// Exact sample values: integers at full 32-bit scale, or doubles, interleaved.
void writeInts(const fs::path& path, int format, int rate, int channels, const std::vector<int>& samples);
void writeDoubles(const fs::path& path, int format, int rate, int channels, const std::vector<double>& samples);
std::vector<int> readInts(const fs::path& path);
std::vector<double> readDoubles(const fs::path& path);
/// A FLAC file with a stream header and not a single frame.
void writeEmptyFlac(const fs::path& path);
/// Runs a shell command line; its exit status.
int shell(const std::string& command);

/// A musical test signal: a few partials plus a little noise, nearly the same in both channels.
float centredSignal(std::int64_t frame, int channel);

std::string readFileBytes(const fs::path& path);
/// Every chunk of a WAV, RF64 or AIFF file with this id, each as its header and body; the
/// chunk sizes are read in the file's own byte order.
std::vector<std::string> chunksOf(const std::string& fileBytes, const std::string& id);
std::vector<std::string> lines(const std::string& text);
/// The number that follows `label` in the summary; NaN when it is missing.
double summaryNumber(const std::string& summary, const std::string& label);
/// The mono-sum deviation of the plug-in's own output, from the line after the file's.
double pluginMonoSum(const std::string& summary);
/// The two columns (input, output) of a row of the summary table.
std::pair<double, double> summaryRow(const std::string& summary, const std::string& label);

}  // namespace vastrel::test::renderer
