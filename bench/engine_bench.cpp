// processReplacing cost per sample frame, by sample rate and block size. The rate changes the
// delay lengths (and so how far apart in the rings the four reads land); the block size shows the
// per-call overhead. Items processed are frames, so the report reads as frames per second.
#include "engine/vastrel_engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

void processReplacing(benchmark::State& state) {
  const auto rate = static_cast<float>(state.range(0));
  const auto frames = static_cast<int32_t>(state.range(1));

  auto engine = std::make_unique<VastrelEngine>(rate);
  // Program 0 as the effect applies it: on, Size 0.5, Dry/Wet 0.5.
  engine->setOn(true);
  engine->setSize(0.5f, rate);
  engine->setDryWet(0.5f);

  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> in0(frames), in1(frames), out0(frames), out1(frames);
  for (int32_t i = 0; i < frames; ++i) {
    in0[i] = dist(rng);
    in1[i] = dist(rng);
  }
  float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {out0.data(), out1.data()};

  // Fill the rings past the longest delay so the reads see real data from the first timing on.
  for (int filled = 0; filled < static_cast<int>(rate); filled += frames) {
    engine->processReplacing(inputs, outputs, frames);
  }

  for (auto _ : state) {
    engine->processReplacing(inputs, outputs, frames);
    benchmark::DoNotOptimize(out0.data());
    benchmark::DoNotOptimize(out1.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(processReplacing)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000}, {32, 512, 4096}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
