// Times processReplacing of a built plug-in, loaded from its file and created through its entry
// point as a host does, against the frame-by-frame reference engine compiled into this program
// with the same compiler and flags, in the same run. A plain timing loop, not Google Benchmark,
// so the same program runs natively and, built with mingw, under wine on the Windows DLLs.
//
//   vastrel-bench-host [--plugin path] [--rate 44100] [--block 512] [--repetitions 7]
//                      [--ms 300]
//
// Each repetition times the plug-in and then the reference for about --ms milliseconds each;
// the table gives each one's fastest repetition (the least disturbed on a shared machine) and
// the ratio. Pin it to one core (taskset -c N) for steadier numbers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference/reference_engine.h"
#include "tests/support/host/plugin_module.h"
#include "tests/support/host/recording_host.h"

#ifndef VASTREL_BENCH_PLUGIN
#define VASTREL_BENCH_PLUGIN ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string plugin = VASTREL_BENCH_PLUGIN;
  float rate = 44100.0f;
  int block = 512;
  int repetitions = 7;
  int milliseconds = 300;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      return false;
    }
    const char* v = argv[++i];
    if (a == "--plugin") {
      o.plugin = v;
    } else if (a == "--rate") {
      o.rate = static_cast<float>(std::atof(v));
    } else if (a == "--block") {
      o.block = std::atoi(v);
    } else if (a == "--repetitions") {
      o.repetitions = std::atoi(v);
    } else if (a == "--ms") {
      o.milliseconds = std::atoi(v);
    } else {
      return false;
    }
  }
  return o.block > 0 && o.block <= 1 << 20 && o.repetitions > 0 && o.milliseconds > 0 && o.rate > 0.0f;
}

/// Runs process(block) for about `ms` milliseconds; returns ns per stereo frame.
template <class Process>
double timePerFrame(Process&& process, int frames, int ms) {
  // Calibrate the number of blocks so that one clock read per batch does not matter.
  long blocks = 16;
  for (;;) {
    const auto start = Clock::now();
    for (long k = 0; k < blocks; ++k) {
      process();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (ns >= ms * 1e6) {
      return ns / (static_cast<double>(blocks) * frames);
    }
    blocks = ns < 1e6 ? blocks * 8 : static_cast<long>(blocks * (ms * 1e6 / ns) * 1.05) + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o) || o.plugin.empty()) {
    std::fprintf(stderr, "usage: %s [--plugin path] [--rate hz] [--block frames] [--repetitions n] [--ms ms]\n",
                 argv[0]);
    return 2;
  }

  vastrel::testhost::PluginModule module(o.plugin);
  if (!module.isLoaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", o.plugin.c_str(), module.loadError().c_str());
    return 1;
  }
  const vastrel::testhost::EntryProc entry = module.entry();
  if (entry == nullptr) {
    std::fprintf(stderr, "%s exports no VSTPluginMain\n", o.plugin.c_str());
    return 1;
  }
  vastrel::testhost::Host host;
  vastrel::testhost::Effect effect(host, entry);
  if (!effect) {
    std::fprintf(stderr, "the entry point returned no effect\n");
    return 1;
  }
  effect.startAsHost(o.rate, o.block);
  // Program 0 has Size 0.5; setting it again makes the lengths follow the rate just set.
  effect.setParameter(1, 0.5f);

  auto ref = std::make_unique<reference::ReferenceEngine>(o.rate);

  std::vector<float> in0(o.block), in1(o.block), out0(o.block), out1(o.block);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int i = 0; i < o.block; ++i) {
    in0[i] = dist(rng);
    in1[i] = dist(rng);
  }
  float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {out0.data(), out1.data()};
  auto runPlugin = [&] { effect.process(inputs, outputs, o.block); };
  auto runReference = [&] { ref->processReplacing(inputs, outputs, o.block); };

  // A second of audio into both, so every timed read sees real data.
  for (int filled = 0; filled < static_cast<int>(o.rate); filled += o.block) {
    runPlugin();
    runReference();
  }

  double bestPlugin = 1e300;
  double bestReference = 1e300;
  for (int r = 0; r < o.repetitions; ++r) {
    bestPlugin = std::min(bestPlugin, timePerFrame(runPlugin, o.block, o.milliseconds));
    bestReference = std::min(bestReference, timePerFrame(runReference, o.block, o.milliseconds));
  }
  effect.close();

  std::printf("plug-in   %s\n", o.plugin.c_str());
  std::printf("rate %.0f Hz, %d-frame blocks, fastest of %d repetitions\n", static_cast<double>(o.rate), o.block,
              o.repetitions);
  std::printf("%-28s %12s\n", "", "ns/frame");
  std::printf("%-28s %12.2f\n", "plug-in processReplacing", bestPlugin);
  std::printf("%-28s %12.2f\n", "reference engine", bestReference);
  std::printf("%-28s %12.3f\n", "ratio plug-in / reference", bestPlugin / bestReference);
  return 0;
}
