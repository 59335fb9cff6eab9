#include "render_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable, so no include can be relied on for it.
extern char** environ;

namespace vastrel::test::renderer {

std::string renderExe() { return VASTREL_RENDER_EXE; }
std::string fakePlugin() { return FAKE_PLUGIN; }
std::string fakePluginWithoutEntry() { return FAKE_PLUGIN_NO_ENTRY; }

std::string realPlugin() {
  // The file is looked up on each call, so a plug-in built after the tests were compiled is still
  // found.
  const std::string path = REAL_PLUGIN;
  return !path.empty() && fs::exists(path) ? path : std::string();
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vastrel-render-test.XXXXXX").string();
  // mkdtemp needs the six X at the end and overwrites them in place, hence the mutable string;
  // root is taken from it only afterwards, when it holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The overload with an error code does not throw for file system errors: an exception leaving a
  // destructor would end the whole test program.
  fs::remove_all(root, error);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting lets a test compare the result with a fixed
  // list. Subfolders are listed but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Builds the child's environment as NAME=value strings. Inherited entries whose name is in `extra`
// are left out before the new ones are appended, so an overridden variable does not appear twice
// with two values.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (extra.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The result points into `strings` and ends with the null pointer that exec-style calls expect.
// The vector must outlive the pointers and must not change meanwhile: growing it could move the
// strings, and short ones keep their characters inside the string object.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

pid_t spawnRender(const std::vector<std::string>& args, const RunSettings& settings, int outFd, int errFd) {
  std::vector<std::string> argv{settings.exe.empty() ? renderExe() : settings.exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environmentWith(settings.env);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int feed[2] = {-1, -1};
  if (settings.stdinPipe) {
    if (pipe2(feed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, feed[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(
        &actions, STDIN_FILENO, settings.stdinFile.empty() ? "/dev/null" : settings.stdinFile.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  if (!settings.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, settings.cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  if (settings.stdinPipe) {
    close(feed[0]);
    // Fed from a thread of its own, so a program that reads slowly (or not at all) blocks no
    // one; a closed reading end ends the feed.
    std::thread([fd = feed[1], bytes = readFileBytes(settings.stdinFile)] {
      signal(SIGPIPE, SIG_IGN);
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    }).detach();
  }
  return pid;
}

RunResult waitForRender(pid_t pid) {
  int status = 0;
  // A signal handled by the test process can interrupt the wait; the child is still running then,
  // so the call is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  // Just one of the two conditions can hold for an ended process, so the other field keeps its
  // default: exit code 3 gives {3, 0}, death by signal 11 gives {-1, 11}.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult runOnTerminal(const std::vector<std::string>& args, int columns, const RunSettings& settings,
                        const std::function<void(pid_t)>& whileRunning) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  termios mode{};
  cfmakeraw(&mode);
  std::vector<std::string> argv{settings.exe.empty() ? renderExe() : settings.exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environmentWith(settings.env);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(env);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &mode, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (!settings.cwd.empty() && chdir(settings.cwd.c_str()) != 0) _exit(127);
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
  if (whileRunning) whileRunning(pid);
  std::string seen;
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 30000) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has gone
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  RunResult result = waitForRender(pid);
  close(master);
  result.out = seen;
  return result;
}

std::vector<std::string> drawnLines(const std::string& raw) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    for (std::size_t at; (at = line.find("\033[K")) != std::string::npos;) line.erase(at, 3);
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (char c : raw) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

RunResult runRender(const std::vector<std::string>& args, const RunSettings& settings) {
  // Declared first so that the folder outlives the reading of both files. Files rather than pipes
  // also mean that a child with much output cannot block on a full pipe while the parent waits.
  TempDir capture;
  const std::string outPath = (capture / "stdout").string();
  const std::string errPath = (capture / "stderr").string();
  const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = spawnRender(args, settings, outFd, errFd);
  // The child holds its own copies by now, so the parent's can go.
  close(outFd);
  close(errFd);
  RunResult result = waitForRender(pid);
  result.out = readFileBytes(outPath);
  result.err = readFileBytes(errPath);
  return result;
}

RunResult runWithPlugin(const std::string& plugin, std::vector<std::string> args, const std::string& mode,
                        RunSettings settings) {
  args.insert(args.begin(), {"--plugin", plugin});
  // Replaces a VASTREL_FAKE_MODE that the caller put in settings.env. Both parameters are copies,
  // so the caller's objects stay as they were.
  settings.env["VASTREL_FAKE_MODE"] = mode;
  return runRender(args, settings);
}

namespace {

SNDFILE* openForWrite(const fs::path& path, int format, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write test file " + path.string() + ": " + sf_strerror(nullptr));
  return file;
}

SNDFILE* openForRead(const fs::path& path, SF_INFO& info) {
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
  return file;
}

/// Writes interleaved samples with libsndfile's writer for their type.
template <typename Sample>
void writeSamples(const fs::path& path, int format, int rate, int channels, const std::vector<Sample>& samples,
                  sf_count_t (*writef)(SNDFILE*, const Sample*, sf_count_t)) {
  SNDFILE* file = openForWrite(path, format, rate, channels);
  // The writer counts frames, not samples: six samples in two channels are three frames. A
  // remainder that does not fill a frame is not written, so five samples give two frames.
  writef(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

/// Reads every interleaved sample with libsndfile's reader for their type.
template <typename Sample>
std::vector<Sample> readSamples(const fs::path& path, sf_count_t (*readf)(SNDFILE*, Sample*, sf_count_t)) {
  // libsndfile expects the format field to be zero when a file is opened for reading, and fills in
  // the rest.
  SF_INFO info{};
  SNDFILE* file = openForRead(path, info);
  std::vector<Sample> samples(static_cast<std::size_t>(info.frames * info.channels));
  readf(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

}  // namespace

void writeAudio(const fs::path& path, int format, int rate, int channels, std::int64_t frames,
                const Generator& generator) {
  SNDFILE* file = openForWrite(path, format, rate, channels);
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  // Frame i of channel c lands at i * channels + c: in stereo, frame 2 of channel 1 is sample 5.
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(i * channels + c)] = generator(i, c);
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

Audio readAudio(const fs::path& path) {
  Audio audio;
  SNDFILE* file = openForRead(path, audio.info);
  audio.samples.resize(static_cast<std::size_t>(audio.info.frames * audio.info.channels));
  sf_readf_float(file, audio.samples.data(), audio.info.frames);
  sf_close(file);
  return audio;
}

void writeInts(const fs::path& path, int format, int rate, int channels, const std::vector<int>& samples) {
  // The int functions treat samples as full 32-bit values: for a 16-bit file the upper half is
  // kept, so 65536 is stored as 1.
  writeSamples(path, format, rate, channels, samples, sf_writef_int);
}

void writeDoubles(const fs::path& path, int format, int rate, int channels, const std::vector<double>& samples) {
  writeSamples(path, format, rate, channels, samples, sf_writef_double);
}

std::vector<int> readInts(const fs::path& path) { return readSamples(path, sf_readf_int); }

std::vector<double> readDoubles(const fs::path& path) { return readSamples(path, sf_readf_double); }

void writeEmptyFlac(const fs::path& path) {
  SNDFILE* file = openForWrite(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2);
  // Without a header update libsndfile's FLAC encoder writes nothing for an empty stream.
  sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  sf_close(file);
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell ended by a signal, or one that could not be started, gives -1, which no real exit
  // status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Depends on its arguments alone, so repeated runs get identical input. The partials add up to at
// most 0.5 and the noise to 0.01, which keeps the signal clear of full scale.
float centredSignal(std::int64_t frame, int channel) {
  const double t = static_cast<double>(frame) / 44100.0;
  const double music = 0.25 * std::sin(2 * M_PI * 220.0 * t) + 0.15 * std::sin(2 * M_PI * 331.0 * t) +
                       0.1 * std::sin(2 * M_PI * 497.0 * t + channel * 0.05);
  // A little noise, different per channel, so the input is not perfectly mono.
  const auto hash = static_cast<std::uint32_t>(frame * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u);
  // The remainder 0 to 2000 maps to -1 to 1. Frame 0 of channel 0 hashes to 0, so its noise is -1
  // and the sample is -0.01.
  const double noise = (static_cast<double>(hash % 2001) - 1000.0) / 1000.0;
  return static_cast<float>(music + 0.01 * noise);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string readFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> chunksOf(const std::string& bytes, const std::string& id) {
  std::vector<std::string> found;
  const bool bigEndian = bytes.compare(0, 4, "FORM") == 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
    const std::uint64_t size = bigEndian ? (std::uint64_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                         : (std::uint64_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    if (bytes.compare(at, 4, id) == 0) found.push_back(bytes.substr(at, static_cast<std::size_t>(8 + size)));
    // The audio of a file whose size field says "unknown" runs to the end.
    if (size == 0xFFFFFFFF) break;
    at += static_cast<std::size_t>(8 + size + (size & 1));
  }
  return found;
}

// Line ends are dropped and empty lines kept: "a\n\nb\n" gives "a", "" and "b", with no extra
// entry for the final newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

double summaryNumber(const std::string& summary, const std::string& label) {
  const auto at = summary.find(label);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  // The first occurrence of the label counts. strtod skips leading blanks and stops at the unit,
  // so " -1.5 dB" gives -1.5; text that is no number gives 0, not NaN.
  return std::strtod(summary.c_str() + at + label.size(), nullptr);
}

double pluginMonoSum(const std::string& summary) {
  for (const std::string& line : lines(summary)) {
    // Here the number stands at the start of the line, before the words searched for.
    if (line.find("from the plug-in") != std::string::npos) return std::strtod(line.c_str(), nullptr);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::pair<double, double> summaryRow(const std::string& summary, const std::string& label) {
  const auto at = summary.find(label);
  if (at == std::string::npos) return {std::nan(""), std::nan("")};
  char* end = nullptr;
  const char* start = summary.c_str() + at + label.size();
  const double before = std::strtod(start, &end);
  // Continues where the first number ended: "  -3.0  -1.2" gives {-3.0, -1.2}. Only blanks may
  // stand between the columns, since other text would make the second value 0.
  const double after = std::strtod(end, nullptr);
  return {before, after};
}

}  // namespace vastrel::test::renderer
