// What the rows of the torture program share: the unit's context that counts and reports cases,
// the module under test, audio blocks in guarded buffers and the process's footprint over many
// cycles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/harness/guarded_buffers.h"
#include "tests/support/harness/recording_host.h"

namespace vastrel::test::torture {

using test::harness::Effect;
using test::harness::GuardedBuffer;
using test::harness::Host;
using test::harness::PluginModule;
using test::harness::StereoBuffer;

/// One unit as it runs: its repetitions and duration, and the cases it tried and failed. Every
/// check is one case; the first failures are printed, the rest only counted.
class Context {
public:
  Context(std::string unit, int cycles, double seconds);

  int cycles() const { return repeat; }
  double seconds() const { return duration; }
  int tried() const { return triedCases; }
  int failed() const { return failedCases; }

  /// Counts one case; prints the message (printf format) when `ok` is false. Answers `ok`.
  bool check(bool ok, const char* format, ...);
  /// A line of information, printed with the unit's name.
  void note(const char* format, ...);

private:
  std::string name;
  int repeat;
  double duration;
  int triedCases = 0;
  int failedCases = 0;
};

/// The built plug-in (VASTREL_PLUGIN_PATH).
const char* pluginPath();
/// The built Vastrel.clap (VASTREL_CLAP_PATH), in the builds that have one.
const char* clapPluginPath();

/// The descriptor's channel pointers for the three ways hosts lay out their buffers.
enum class Layout { separate, inPlace, sharedOutput };
const char* layoutName(Layout layout);
inline constexpr Layout kLayouts[] = {Layout::separate, Layout::inPlace, Layout::sharedOutput};

/// Input and output of one processReplacing call, each channel with guards around it.
struct Block {
  explicit Block(std::size_t frames) : in(frames), out(frames) { out.fillWithGuard(); }
  StereoBuffer in;
  StereoBuffer out;
};

/// Calls processReplacing on `block` in `layout` and answers what went wrong, or an empty text:
/// a guard written, an input changed where it is not also the output, or (when `wantFinite`)
/// a non-finite sample in the frames written. `nonFinite` receives that count either way.
std::string processChecked(Effect& effect, Block& block, Layout layout, bool wantFinite, std::size_t* nonFinite);

/// Processes `blocks` blocks of the test signal; answers what went wrong, or an empty text.
/// Non-finite output is wrong only when `wantFinite`; *nonFinite receives their count.
std::string processSignal(Effect& effect, int blocks, int frames = 512, bool wantFinite = true,
                          std::size_t* nonFinite = nullptr);

/// Memory and handles of this process, for cycle counts that must stay flat.
struct Usage {
  /// Resident set (Linux) or private bytes (Windows), KiB: the figure that must not grow.
  double memoryKiB = 0;
  /// The working set on Windows, for the record; equal to memoryKiB on Linux.
  double workingSetKiB = 0;
  /// Open file descriptors (Linux) or kernel handles (Windows).
  long handles = 0;
};
Usage usageNow();

/// One usage sample per cycle; `flat` compares cycles 50 to 99 with the last 50 and prints the
/// growth per cycle.
class GrowthLog {
public:
  void sample() { samples.push_back(usageNow()); }
  /// Memory may grow by at most `kibPerCycle` a cycle (mean of the last 50 samples against the
  /// mean of samples 50 to 99, over the cycles between their middles); handles not at all.
  void checkFlat(Context& context, const char* what, double kibPerCycle = 1.0) const;

private:
  std::vector<Usage> samples;
};

/// Sleeps, so that time passes for the plug-in's timers and threads.
void sleepMs(int ms);

}  // namespace vastrel::test::torture
