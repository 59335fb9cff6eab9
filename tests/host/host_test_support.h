// Fixtures and checks shared by the host test programs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "identity/identity.h"
#include "tests/support/harness/guarded_buffers.h"
#include "tests/support/harness/recording_host.h"

namespace vastrel::test::harness {

/// The module named at build time (VASTREL_PLUGIN_PATH), loaded on first use and kept loaded,
/// as hosts keep a module while any of its effects lives.
PluginModule& sharedModule();
/// The shared module's entry point of that name, or null.
EntryProc sharedEntry(const char* name = "VSTPluginMain");

/// The NUL lies inside the capacity and nothing past the capacity was written.
::testing::AssertionResult endsWithin(const GuardedBuffer& buffer);

/// Asks for a text through a guarded buffer of the host interface's size for that text and
/// checks it stays inside; answers the text. The dispatcher's answer goes to *answer if given.
std::string readText(Effect& effect, vst::VstInt32 opcode, vst::VstInt32 index, std::size_t capacity,
                     vst::VstIntPtr value = 0, vst::VstIntPtr* answer = nullptr);

std::string programName(Effect& effect);
std::string indexedProgramName(Effect& effect, vst::VstInt32 program);
std::string parameterDisplay(Effect& effect, vst::VstInt32 index);

/// Everything a host can read without changing anything: current program, live values, the
/// shown name and every stored name.
struct ObservedState {
  vst::VstIntPtr program = -1;
  std::array<float, kNumParams> values{};
  std::string shownName;
  std::array<std::string, kNumPrograms> storedNames;

  bool operator==(const ObservedState& other) const;
};
std::ostream& operator<<(std::ostream& out, const ObservedState& state);
ObservedState observe(Effect& effect);

/// Input and output of a run of consecutive blocks, channel by channel.
struct Recording {
  std::vector<float> input[2];
  std::vector<float> output[2];
  std::size_t frames() const { return input[0].size(); }
};

/// Feeds `blocks` blocks of `blockFrames` frames of the test signal, starting at frame
/// `firstFrame`, through processReplacing, either with separate buffers or in place, and checks
/// each time that nothing was written outside the frames handed over.
Recording runBlocks(Effect& effect, int blocks, int blockFrames, std::int64_t firstFrame = 0, bool inPlace = false);
void append(Recording& to, const Recording& from);

/// First frame whose output is not finite, if any.
std::optional<std::size_t> firstNonFinite(const Recording& run);
/// Largest |(outL + outR) - (inL + inR)|: the effect moves signal between the channels only.
double largestSumError(const Recording& run);
/// Largest |out - in| over both channels, from frame `from` on.
double largestChange(const Recording& run, std::size_t from = 0);
/// Outputs equal bit for bit.
::testing::AssertionResult sameOutput(const Recording& a, const Recording& b);

/// Single-precision rounding of in + wet and in - wet leaves the sum within a few units in the
/// last place of the largest sample (the test signal and the outputs stay below 2).
constexpr double kSumTolerance = 1e-6;

/// A fresh effect from the shared module for each test. Whatever a test does from the host side
/// must never come back as automation or an edit gesture, and every callback must name an effect
/// the host knows; both are checked after each test.
class HostTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  Host host;
  std::unique_ptr<Effect> effect;

private:
  std::size_t straysBefore = 0;
};

/// Success when the shared module loaded; otherwise the loader's reason, for ASSERT_TRUE.
::testing::AssertionResult moduleLoaded();

}  // namespace vastrel::test::harness
