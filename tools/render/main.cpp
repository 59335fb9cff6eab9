// vastrel-render: runs audio through a built Vastrel plug-in binary, as a host would, and shows
// what the widening did.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/demo_signal.h"
#include "tools/render/errors.h"
#include "tools/render/options.h"
#include "tools/render/pending_file.h"
#include "tools/render/plugin_host.h"
#include "tools/render/progress.h"
#include "tools/render/render.h"

namespace fs = std::filesystem;

namespace vastrel::render {
namespace {

/// One file's bar.
class FileProgress : public ProgressHook {
public:
  // emplace drops an earlier bar and starts a new one. advance and end use the bar without testing
  // it, so begin has to come first.
  void begin(std::int64_t totalFrames, int sampleRate) override { bar.emplace(totalFrames, sampleRate); }
  void advance(std::int64_t framesDone) override { bar->update(framesDone); }
  void end() override { bar->finish(); }

private:
  std::optional<Progress> bar;
};

/// A file's share of the batch's one progress line.
class BatchFileProgress : public ProgressHook {
public:
  explicit BatchFileProgress(BatchProgress::File handle) : file(std::move(handle)) {}
  void begin(std::int64_t totalFrames, int sampleRate) override {
    // A total of zero or below becomes -1, so the batch line receives either a positive count or
    // that one marker.
    file.start(totalFrames > 0 ? totalFrames : -1, sampleRate);
  }
  void advance(std::int64_t framesDone) override { file.update(framesDone); }
  void end() override { file.finish(); }

private:
  BatchProgress::File file;
};

/// The CPUs this process may run on: its affinity mask (taskset, cpusets), and a cgroup's CPU
/// quota (cpu.max of the process's cgroup and those above it) where one is set.
int usableCpus() {
  int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  std::ifstream cgroupFile("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroupFile, line)) {
    if (!line.starts_with("0::")) continue;  // the unified hierarchy
    for (fs::path group = fs::path("/sys/fs/cgroup") / fs::path(line.substr(3)).relative_path();;) {
      std::ifstream max(group / "cpu.max");
      std::string quota;
      long long period = 0;
      if (max >> quota >> period && quota != "max" && period > 0) {
        const long long limit = (std::strtoll(quota.c_str(), nullptr, 10) + period - 1) / period;
        cpus = std::min(cpus, static_cast<int>(std::max(1LL, limit)));
      }
      if (group == "/sys/fs/cgroup" || !group.has_parent_path()) break;
      group = group.parent_path();
    }
  }
  return cpus;
}

// An unset output compares unequal to "-" and so selects stdout. With `-o -` the audio itself goes
// to stdout, and summary text mixed into it would corrupt the stream.
std::FILE* summaryStream(const Options& options) { return options.output == "-" ? stderr : stdout; }

/// The outcome of one render, for the batch's total.
struct Outcome {
  int exitCode = kExitOk;
  // Filled in before the strict check, so a file that --strict refuses still adds to the total,
  // while one whose render threw stays at 0.
  double audioSeconds = 0.0;
  std::string summary;  // for stdout, printed in the order of the inputs
  // Set under the print lock; in-order printing stops at the first job where this is still false.
  bool done = false;
};

/// Formats into a string what a printing function writes to a stream.
template <typename Print>
std::string captured(Print&& print) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream allocates the buffer and grows it as needed. `buffer` and `size` are only
  // dependable after a flush or close, hence the fclose before the string is built, and the memory
  // is the caller's to free.
  std::FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) return {};
  print(memory);
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::string summaryText(const RenderJob& job, const RenderReport& report, bool verbose) {
  return captured([&](std::FILE* out) { printSummary(out, job, report, verbose); });
}

/// Where messages for stderr go: straight there, or past a batch's progress line.
using MessageSink = std::function<void(const std::string&)>;

void toStderr(const std::string& text) { std::fputs(text.c_str(), stderr); }

// The render itself runs without the lock, so workers overlap; the lock is taken afterwards, for
// the messages. A ToolError or bad_alloc ends as a message and an exit code, so the worker can go
// on to the next file.
Outcome renderOne(const Options& options, const RenderJob& job, ProgressHook* progress, bool fullSummary,
                  std::mutex& printMutex, const MessageSink& say = toStderr) {
  Outcome outcome;
  try {
    const RenderReport report = renderFile(job, progress);
    // The cast avoids integer division: 72000 frames at 48000 give 1.5 s, not 1. A rate of 0
    // counts as no audio instead of dividing by it.
    outcome.audioSeconds = report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
    std::lock_guard<std::mutex> lock(printMutex);
    std::string messages = captured([&](std::FILE* out) { printWarnings(out, job, report); });
    if (job.strict && report.strictFailure()) {
      messages += "vastrel-render: --strict: nothing written: " + job.inputLabel + "\n";
      outcome.exitCode = kExitStrict;
    }
    if (!messages.empty()) say(messages);
    if (!options.quiet) {
      outcome.summary =
          fullSummary ? summaryText(job, report, options.verbose)
                      : summaryLine(job, report) + (outcome.exitCode == kExitStrict ? " (not written)" : "") + "\n";
    }
  } catch (const ToolError& error) {
    // The lock taken in the try block was released by unwinding before this handler runs, so
    // locking the same non-recursive mutex again cannot deadlock.
    std::lock_guard<std::mutex> lock(printMutex);
    say("vastrel-render: " + std::string(error.what()) + ": " + error.where() + "\n");
    outcome.exitCode = error.exitCode();
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(printMutex);
    say("vastrel-render: out of memory: " + job.inputLabel + "\n");
    outcome.exitCode = kExitFailure;
  }
  return outcome;
}

/// What a batch stopped by a signal leaves said: which inputs were finished and which not
/// (nothing of those was written: their outputs are removed).
std::string interruptNote(const Options& options, const Plan& plan, const std::vector<Outcome>& outcomes) {
  std::string done;
  std::string notDone;
  std::size_t finished = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!plan.jobs[i]) continue;
    std::string& list = outcomes[i].done ? done : notDone;
    list += (list.empty() ? "" : ", ") + plan.jobs[i]->inputLabel;
    finished += outcomes[i].done;
  }
  std::string note = isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
  note += "vastrel-render: interrupted: " + std::to_string(finished) + " of " + std::to_string(outcomes.size()) +
          " files finished" + (done.empty() ? "" : " (" + done + ")") + "; not finished, nothing written" +
          (options.discard ? "" : " for them") + ": " + notDone + "\n";
  return note;
}

int renderFiles(const Options& options) {
  Plan plan = planRenders(options);
  const std::size_t count = plan.jobs.size();
  std::mutex printMutex;
  if (count == 1) {
    FileProgress progress;
    const Outcome outcome = renderOne(options, *plan.jobs[0], &progress, true, printMutex);
    std::fputs(outcome.summary.c_str(), summaryStream(options));
    return outcome.exitCode;
  }

  BatchProgress progress(static_cast<int>(count));
  std::vector<Outcome> outcomes(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (plan.errors[i]) {
      std::fprintf(stderr, "vastrel-render: %s\n", plan.errors[i]->second.c_str());
      outcomes[i].exitCode = plan.errors[i]->first;
    }
  }
  // Each worker takes the next file and renders it with its own plug-in instance.
  std::atomic<std::size_t> next{0};
  std::size_t printed = 0;
  setInterruptNote(interruptNote(options, plan, outcomes));
  auto finished = [&](std::size_t i, Outcome outcome) {
    std::lock_guard<std::mutex> lock(printMutex);
    outcomes[i] = std::move(outcome);
    outcomes[i].done = true;
    progress.printWith([&] {
      while (printed < count && (outcomes[printed].done || !plan.jobs[printed])) {
        std::fputs(outcomes[printed].summary.c_str(), summaryStream(options));
        ++printed;
      }
      std::fflush(summaryStream(options));
    });
    setInterruptNote(interruptNote(options, plan, outcomes));
  };
  const auto workers = static_cast<std::size_t>(options.jobs > 0 ? options.jobs : usableCpus());
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      if (!plan.jobs[i]) {
        progress.file().finish();
        finished(i, outcomes[i]);
        continue;
      }
      BatchFileProgress hook(progress.file());
      finished(i, renderOne(options, *plan.jobs[i], &hook, options.verbose, printMutex, [&](const std::string& text) {
                 // The progress line puts each message on a line of its own.
                 progress.print(text.ends_with('\n') ? std::string_view(text).substr(0, text.size() - 1)
                                                     : std::string_view(text));
               }));
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(workers, count); ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  progress.finish();
  setInterruptNote("");

  std::size_t failed = 0;
  bool onlyStrict = true;
  double audio = 0.0;
  for (const Outcome& o : outcomes) {
    if (o.exitCode != kExitOk) {
      ++failed;
      onlyStrict &= o.exitCode == kExitStrict;
    }
    audio += o.audioSeconds;
  }
  if (!options.quiet) {
    // Without audio files nothing is written: the files were rendered for their numbers.
    std::fprintf(summaryStream(options), "total: %zu files, %zu %s, %zu failed, %.2f s of audio\n", count,
                 count - failed, options.discard ? "rendered (no audio written)" : "written", failed, audio);
  }
  if (failed == 0) return kExitOk;
  return onlyStrict ? kExitStrict : kExitSomeFailed;
}

/// The demo writes into a folder: an existing one, or one it creates. Anything else under that
/// name is left alone.
fs::path demoFolder(const Options& options) {
  const fs::path folder = options.output.value_or(".");
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused even when it points to a folder.
  // A name that does not exist falls through and is created below.
  if (lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    throw ToolError(kExitOutput, "the demo needs a folder, and this is a file", folder.string());
  }
  std::error_code error;
  fs::create_directories(folder, error);
  // The state of the folder decides, not the error code, which serves only to explain a refusal.
  if (!fs::is_directory(folder)) {
    throw ToolError(kExitOutput, "cannot use as demo folder" + (error ? " (" + error.message() + ")" : std::string()),
                    folder.string());
  }
  return folder;
}

// Without -y an existing regular file is refused; anything else under the name, such as a link or
// a folder, is refused even with -y.
void checkDemoTarget(const fs::path& path, bool replace) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode)) throw ToolError(kExitOutput, "exists and is not a regular file", path.string());
  if (!replace) throw ToolError(kExitOutput, "output exists (-y replaces it)", path.string());
}

void writeSignal(PendingFile& file, const StereoSignal& signal, SampleFormat format, int rate) {
  AudioWriter writer(file.fd(), file.target(), format, rate, 0);
  const std::size_t n = signal.left.size();
  std::vector<int> interleaved(2 * n);
  // The demo's own samples are rounded once, to nearest, like every other integer output.
  const bool integer = pcmBits(format.subtype) > 0;
  if (integer) {
    // Full scale for signed samples: 16 bits give 2^15 = 32768, so a sample of 0.5 becomes 16384.
    const double scale = std::ldexp(1.0, pcmBits(format.subtype) - 1);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        const double v = std::nearbyint(static_cast<double>(c == 0 ? signal.left[i] : signal.right[i]) * scale);
        // Integer samples sit in the top bits of a 32-bit int: at 16 bits, 16384 is shifted by 16
        // to 1073741824, and -1 becomes -65536. Shifting as unsigned keeps negative values well
        // defined. Samples have to stay below full scale, since 1.0 would give 32768 and wrap to
        // the lowest int.
        interleaved[2 * i + static_cast<std::size_t>(c)] = static_cast<int>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) << (32 - pcmBits(format.subtype))));
      }
    }
    // The count is in frames, not values: the buffer holds 2 * n numbers.
    writer.writeInt(interleaved.data(), static_cast<std::int64_t>(n));
  } else {
    std::vector<double> values(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      values[2 * i] = signal.left[i];
      values[2 * i + 1] = signal.right[i];
    }
    writer.writeDouble(values.data(), static_cast<std::int64_t>(n));
  }
  writer.close();
}

/// The dry file is rendered while it is still a temporary file and only put in place together
/// with the widened one, so a failing plug-in leaves no half of the pair behind.
int renderDemo(const Options& options) {
  const fs::path folder = demoFolder(options);
  SampleFormat format;
  format.container = options.format.value_or(Container::kWav);
  format.subtype = options.floatSamples ? SF_FORMAT_FLOAT : options.bits ? pcmSubtype(*options.bits) : SF_FORMAT_PCM_16;
  const std::string ext = std::string(".").append(containerExtension(format.container));

  RenderJob job;
  job.inputLabel = (folder / ("vastrel-demo-dry" + ext)).string();
  job.output = (folder / ("vastrel-demo-wide" + ext)).string();
  job.outputFormat = format;
  // --null renders for the numbers alone: no audio file, and a picture only when asked for.
  if (options.discard) {
    job.outputKind = OutputKind::kDiscard;
    job.output.clear();
    job.plot = options.plot;
  } else {
    job.plot = options.plot.value_or((folder / "vastrel-demo.png").string());
  }
  job.plotTitle = "demo signal, dry and widened";
  applyPluginSettings(options, job);
  for (const auto& path : {job.inputLabel, job.output, job.plot.value_or("")}) {
    if (!path.empty()) checkDemoTarget(path, options.replace);
  }

  PendingFile dry(job.inputLabel);
  const StereoSignal signal = synthesiseDemo(kDemoSampleRate);
  writeSignal(dry, signal, format, kDemoSampleRate);
  job.input = dry.readablePath();
  job.sampleRate = kDemoSampleRate;
  job.expectedFrames = static_cast<std::int64_t>(signal.left.size());
  FileProgress progress;
  const RenderReport report = renderFile(job, &progress, options.discard ? nullptr : &dry);

  printWarnings(stderr, job, report);
  if (options.quiet) return kExitOk;
  printSummary(stdout, job, report, options.verbose);
  if (options.discard) {
    std::printf("\n  no demo files written (--null)%s\n", job.plot ? (": picture " + *job.plot).c_str() : "");
  } else {
    std::printf("\n  demo files in %s:\n    dry      %s\n    widened  %s\n    picture  %s\n", folder.string().c_str(),
                job.inputLabel.c_str(), job.output.c_str(), job.plot->c_str());
  }
  return kExitOk;
}

/// Set when the program started with standard output closed (its descriptor then holds
/// /dev/null, so no file opened later takes its number and receives the summary).
bool gStdoutWasClosed = false;

void holdStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) continue;
    if (fd == STDOUT_FILENO) gStdoutWasClosed = true;
  }
}

int runOptions(const Options& options) {
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::fputs(versionText().c_str(), stdout);
    return kExitOk;
  }
  if (options.output == "-" && gStdoutWasClosed) {
    throw ToolError(kExitOutput, "standard output is closed", "-o -");
  }
  if (options.demo) return renderDemo(options);
  return renderFiles(options);
}

int run(const std::vector<std::string>& args) {
  const Options options = parseOptions(args);
  const int code = runOptions(options);
  // What was meant for standard output and did not get there is a failure, not a quiet success.
  const bool wrote = options.help || options.version || (!options.quiet && options.output != "-");
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (wrote && (failed || gStdoutWasClosed)) {
    std::fprintf(stderr, "vastrel-render: cannot write to standard output (%s): the summary is lost\n",
                 gStdoutWasClosed ? "it is closed" : std::strerror(errno));
    return code == kExitOk ? kExitFailure : code;
  }
  return code;
}

}  // namespace
}  // namespace vastrel::render

int main(int argc, char** argv) {
  vastrel::render::holdStandardDescriptors();
  vastrel::render::installCleanupHandlers();
  try {
    return vastrel::render::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vastrel::render::ToolError& error) {
    std::fprintf(stderr, "vastrel-render: %s: %s\n", error.what(), error.where().c_str());
    return error.exitCode();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vastrel-render: out of memory: %s\n", argc > 1 ? argv[argc - 1] : "demo");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vastrel-render: %s: internal error\n", error.what());
  }
  return vastrel::render::kExitFailure;
}
