// processReplacing cost per stereo frame: the frame-by-frame reference engine and the block
// engine on every kernel this CPU runs, by sample rate, block size and input (noise, and
// subnormal input, which some CPUs handle slowly). Ends with the ratio engine / reference for
// each case, both measured in this same run.
//
// Run pinned to one core, with repetitions (the table then takes each case's fastest), e.g.
//   taskset -c 3 build/linux/bench/engine_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/vastrel_engine.h"
#include "reference/reference_engine.h"

namespace {

using vastrel::engine::SimdPath;

enum class Input { noise, denormal };

const char* inputName(Input in) { return in == Input::noise ? "noise" : "denormal"; }

/// Stereo input of one block, as a host would hand it over.
struct Buffers {
  Buffers(int32_t frames, Input kind) : in0(frames), in1(frames), out0(frames), out1(frames) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const float scale = kind == Input::noise ? 1.0f : std::numeric_limits<float>::min() * 0.5f;
    for (int32_t i = 0; i < frames; ++i) {
      in0[i] = dist(rng) * scale;
      in1[i] = dist(rng) * scale;
    }
  }
  float* inputs[2] = {nullptr, nullptr};
  float* outputs[2] = {nullptr, nullptr};
  std::vector<float> in0, in1, out0, out1;
  void bind() {
    inputs[0] = in0.data();
    inputs[1] = in1.data();
    outputs[0] = out0.data();
    outputs[1] = out1.data();
  }
};

template <class Engine>
void runEngine(benchmark::State& state, Engine& engine, float rate, int32_t frames, Input kind) {
  // Program 0 as the effect applies it: on, Size 0.5, Dry/Wet 0.5.
  engine.setOn(true);
  engine.setSize(0.5f, rate);
  engine.setDryWet(0.5f);
  Buffers b(frames, kind);
  b.bind();
  // A second of audio first, so the reads see real data in every timed block.
  for (int filled = 0; filled < static_cast<int>(rate); filled += frames) {
    engine.processReplacing(b.inputs, b.outputs, frames);
  }
  for (auto _ : state) {
    engine.processReplacing(b.inputs, b.outputs, frames);
    benchmark::DoNotOptimize(b.out0.data());
    benchmark::DoNotOptimize(b.out1.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void referenceCase(benchmark::State& state, float rate, int32_t frames, Input kind) {
  auto engine = std::make_unique<reference::ReferenceEngine>(rate);
  runEngine(state, *engine, rate, frames, kind);
}

void engineCase(benchmark::State& state, SimdPath path, float rate, int32_t frames, Input kind) {
  auto engine = std::make_unique<VastrelEngine>(rate, path);
  runEngine(state, *engine, rate, frames, kind);
}

/// "rate/block/input", the part of a name shared by the reference and the engine paths.
std::string caseKey(float rate, int32_t frames, Input kind) {
  return "rate:" + std::to_string(static_cast<int>(rate)) + "/block:" + std::to_string(frames) + "/" + inputName(kind);
}

double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

/// Prints as usual, and keeps each run's time per frame for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) {
        continue;
      }
      // With repetitions, take the fastest (on a shared machine the least disturbed); without,
      // the single run.
      const bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate && r.aggregate_name != "min") {
        continue;
      }
      const std::string name = r.run_name.function_name;
      const auto it = r.counters.find("time_per_frame");
      if (it != r.counters.end() && (aggregate || results.find(name) == results.end())) {
        results[name] = it->second.value * 1e9;  // seconds to ns
      }
    }
  }

  void printRatios(const std::vector<std::string>& paths, const std::vector<std::string>& keys) const {
    std::printf("\nns per stereo frame and ratio engine / reference (same run)\n");
    std::printf("%-34s %10s", "case", "reference");
    for (const std::string& p : paths) {
      std::printf(" %10s %8s", p.c_str(), "ratio");
    }
    std::printf("\n");
    for (const std::string& key : keys) {
      const auto ref = results.find("reference/" + key);
      if (ref == results.end()) {
        continue;
      }
      std::printf("%-34s %10.2f", key.c_str(), ref->second);
      for (const std::string& p : paths) {
        const auto e = results.find(p + "/" + key);
        if (e == results.end()) {
          std::printf(" %10s %8s", "-", "-");
        } else {
          std::printf(" %10.2f %8.3f", e->second, e->second / ref->second);
        }
      }
      std::printf("\n");
    }
  }

private:
  std::map<std::string, double> results;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> paths;
  std::vector<std::string> keys;
  for (SimdPath p : {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
    if (vastrel::engine::cpuRuns(p)) {
      paths.push_back(vastrel::engine::pathName(p));
    }
  }
  struct Case {
    float rate;
    int32_t frames;
    Input kind;
  };
  std::vector<Case> cases;
  for (float rate : {44100.0f, 96000.0f}) {
    for (int32_t frames : {32, 512, 4096}) {
      cases.push_back({rate, frames, Input::noise});
    }
  }
  cases.push_back({44100.0f, 512, Input::denormal});

  for (const Case& c : cases) {
    const std::string key = caseKey(c.rate, c.frames, c.kind);
    keys.push_back(key);
    benchmark::RegisterBenchmark(("reference/" + key).c_str(), referenceCase, c.rate, c.frames, c.kind)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);
    for (SimdPath p : {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
      if (vastrel::engine::cpuRuns(p)) {
        benchmark::RegisterBenchmark((std::string(vastrel::engine::pathName(p)) + "/" + key).c_str(), engineCase, p,
                                     c.rate, c.frames, c.kind)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(paths, keys);
  benchmark::Shutdown();
  return 0;
}
