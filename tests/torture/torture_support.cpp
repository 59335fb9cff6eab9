#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/torture/torture.h"

#if defined(_WIN32)
#include <windows.h>
// psapi.h needs the types of windows.h, so it must stay after it.
#include <psapi.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#ifndef VASTREL_PLUGIN_PATH
#error "VASTREL_PLUGIN_PATH must name the plug-in binary under test"
#endif

namespace vastrel::test::torture {

namespace {

/// Failures printed per unit; the rest are counted only.
constexpr int kPrintedFailures = 25;

// Text beyond 1023 characters is cut off, since vsnprintf keeps one byte for the terminator. The
// call uses up the argument list, so the caller must not read it again and still has to end it.
std::string formatted(const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

}  // namespace

Context::Context(std::string unit, int cycles, double seconds)
    : name(std::move(unit)), repeat(cycles), duration(seconds) {}

// Hands the condition back so that callers can stop on a failure. A passing case returns before
// any formatting. Failures 1 to 25 are printed in full, number 26 prints a single notice, and
// later ones only raise the count.
bool Context::check(bool ok, const char* format, ...) {
  ++triedCases;
  if (ok) return true;
  ++failedCases;
  if (failedCases <= kPrintedFailures) {
    va_list arguments;
    va_start(arguments, format);
    std::printf("FAIL %s: %s\n", name.c_str(), formatted(format, arguments).c_str());
    va_end(arguments);
  } else if (failedCases == kPrintedFailures + 1) {
    std::printf("FAIL %s: further failures only counted\n", name.c_str());
  }
  // Flushed at once so that the message is not lost in the buffer if the effect crashes the
  // process in a later step.
  std::fflush(stdout);
  return false;
}

void Context::note(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::printf("  %s: %s\n", name.c_str(), formatted(format, arguments).c_str());
  va_end(arguments);
  std::fflush(stdout);
}

const char* pluginPath() { return VASTREL_PLUGIN_PATH; }

#if defined(VASTREL_CLAP_PATH)
const char* clapPluginPath() { return VASTREL_CLAP_PATH; }
#endif

const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::separate:
      return "separate";
    case Layout::inPlace:
      return "in place";
    case Layout::sharedOutput:
      return "one output buffer";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Runs one block and returns the first broken rule, or an empty string. The count of non-finite
// samples is stored only once the guard and input checks have passed, so a caller must initialise
// it.
std::string processChecked(Effect& effect, Block& block, Layout layout, bool wantFinite, std::size_t* nonFinite) {
  const std::size_t frames = block.in.frames();
  std::vector<float> inputBefore[2];
  // The copy is taken before processing, because the input can only be compared with what it held
  // beforehand.
  for (int c = 0; c < 2; ++c) inputBefore[c].assign(block.in.channel(c), block.in.channel(c) + frames);
  float* outputs[2] = {block.out.channel(0), block.out.channel(1)};
  if (layout == Layout::inPlace) outputs[0] = block.in.channel(0), outputs[1] = block.in.channel(1);
  // Both output pointers now name channel 0 of the output, so whatever the effect writes last to a
  // sample is what remains.
  if (layout == Layout::sharedOutput) outputs[1] = outputs[0];
  effect.process(block.in.channels(), outputs, static_cast<vst::VstInt32>(frames));

  if (!block.in.guardsIntact() || !block.out.guardsIntact()) return "a guard sample was written";
  // In place, the input is the output and is meant to change, so comparing it would fail for an
  // effect that does its job. With no frames there is nothing to compare, and the vectors' data
  // pointers may be null.
  if (layout != Layout::inPlace && frames > 0) {
    for (int c = 0; c < 2; ++c) {
      if (std::memcmp(inputBefore[c].data(), block.in.channel(c), frames * sizeof(float)) != 0) {
        return "the input channel " + std::to_string(c) + " was written";
      }
    }
  }
  std::size_t bad = 0;
  // With a shared buffer, counting both channels would count each bad sample twice.
  const int written = layout == Layout::sharedOutput ? 1 : 2;
  for (int c = 0; c < written; ++c) {
    for (std::size_t i = 0; i < frames; ++i) bad += std::isfinite(outputs[c][i]) ? 0 : 1;
  }
  if (nonFinite) *nonFinite = bad;
  if (wantFinite && bad > 0) return std::to_string(bad) + " non-finite output samples";
  return {};
}

std::string processSignal(Effect& effect, int blocks, int frames, bool wantFinite, std::size_t* nonFinite) {
  if (nonFinite) *nonFinite = 0;
  for (int b = 0; b < blocks; ++b) {
    Block block(static_cast<std::size_t>(frames));
    test::harness::fillTestSignal(block.in, static_cast<std::int64_t>(b) * frames);
    std::size_t bad = 0;
    const std::string why = processChecked(effect, block, Layout::separate, wantFinite, &bad);
    if (nonFinite) *nonFinite += bad;
    if (!why.empty()) return "block " + std::to_string(b) + ": " + why;
  }
  return {};
}

Usage usageNow() {
  Usage usage;
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    // Wine leaves PrivateUsage at 0 but fills PagefileUsage, which Windows reports as the same
    // figure (the process's private committed bytes).
    const SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    usage.memoryKiB = static_cast<double>(privateBytes) / 1024.0;
    usage.workingSetKiB = static_cast<double>(counters.WorkingSetSize) / 1024.0;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
    usage.handles = static_cast<long>(handles);
  } else {
    // Wine answers 0 here. Its handles are small multiples of 4 handed out lowest first, so the
    // live ones are found by asking each value in turn until a long run of free ones.
    int freeRun = 0;
    // Ends after 512 free values in a row, a gap of 2048 in handle value; a live handle beyond
    // such a gap is not counted.
    for (UINT_PTR value = 4; freeRun < 512; value += 4) {
      DWORD flags = 0;
      if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
        ++usage.handles;
        freeRun = 0;
      } else {
        ++freeRun;
      }
    }
  }
#else
  long pages = 0, resident = 0;
  // The first two fields are total and resident size in pages. If the file cannot be read,
  // resident stays 0, which checkFlat rejects as a missing figure.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  usage.memoryKiB = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  usage.workingSetKiB = usage.memoryKiB;
  // The count includes the descriptor opendir itself holds; it is there in every sample, so it
  // cancels out when samples are compared.
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) usage.handles += entry->d_name[0] != '.' ? 1 : 0;
    closedir(fds);
  }
#endif
  return usage;
}

// Skips the first 50 samples as warm-up, then divides the difference of two window means by the
// distance between the window starts. With 200 samples the windows start at 50 and 150, so a mean
// rising from 1000 to 1100 KiB is 1 KiB per cycle. At least 150 samples are needed, or the windows
// would overlap.
void GrowthLog::checkFlat(Context& context, const char* what, double kibPerCycle) const {
  constexpr std::size_t kFirst = 50, kWindow = 50;
  if (samples.size() < kFirst + 2 * kWindow) {
    context.check(false, "%s: %zu cycles are too few to judge growth", what, samples.size());
    return;
  }
  const auto mean = [this](std::size_t from, auto field) {
    double sum = 0;
    for (std::size_t i = from; i < from + kWindow; ++i) sum += static_cast<double>(samples[i].*field);
    return sum / kWindow;
  };
  // Figures stuck at 0 would look perfectly flat and pass, so they count as a failure here.
  if (!context.check(samples.front().memoryKiB > 0 && samples.front().handles > 0,
                     "%s: the system reports no memory or handle figures", what)) {
    return;
  }
  const std::size_t last = samples.size() - kWindow;
  const double cycles = static_cast<double>(last - kFirst);
  const double memoryGrowth = (mean(last, &Usage::memoryKiB) - mean(kFirst, &Usage::memoryKiB)) / cycles;
  const double workingSetGrowth = (mean(last, &Usage::workingSetKiB) - mean(kFirst, &Usage::workingSetKiB)) / cycles;
  const double handleGrowth = (mean(last, &Usage::handles) - mean(kFirst, &Usage::handles)) / cycles;
  // The minimum starts from a real sample, because starting at 0 would keep it at 0.
  long earlyMost = 0, lateLeast = samples[last].handles;
  for (std::size_t i = kFirst; i < kFirst + kWindow; ++i) earlyMost = std::max(earlyMost, samples[i].handles);
  for (std::size_t i = last; i < samples.size(); ++i) lateLeast = std::min(lateLeast, samples[i].handles);
#if defined(_WIN32)
  const char* memoryName = "private bytes";
#else
  const char* memoryName = "resident set";
#endif
  context.note(
      "%s over %zu cycles: %s %.1f -> %.1f KiB (%+.3f KiB/cycle), working set %+.3f KiB/cycle, "
      "handles %ld -> %ld (%+.3f/cycle)",
      what, samples.size(), memoryName, samples[kFirst].memoryKiB, samples.back().memoryKiB, memoryGrowth,
      workingSetGrowth, samples[kFirst].handles, samples.back().handles, handleGrowth);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed blocks in quarantine, so the resident set climbs by design; its
  // leak check at exit is this build's verdict on memory. Handles are still counted.
  (void)kibPerCycle;
#else
  context.check(memoryGrowth <= kibPerCycle, "%s: %s grows %.3f KiB per cycle (allowed %.1f)", what, memoryName,
                memoryGrowth, kibPerCycle);
#endif
  // Fails only when every late count is above every early one, so handles that come and go are
  // tolerated: an early peak of 40 passes with a late low of 40 and fails with 41. The cycle
  // numbers in the message repeat kFirst and kWindow and must change with them.
  context.check(lateLeast <= earlyMost,
                "%s: handles grow %.3f per cycle (%ld at most in cycles 50-99, %ld at least "
                "in the last 50)",
                what, handleGrowth, earlyMost, lateLeast);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vastrel::test::torture
