#include "tests/host/host_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifndef VASTREL_PLUGIN_PATH
#error "VASTREL_PLUGIN_PATH must name the plug-in binary under test"
#endif

namespace vastrel::test::harness {

PluginModule& sharedModule() {
  // Loaded on first use and kept until the process ends, so entry points taken from it stay valid
  // across tests.
  static PluginModule module(VASTREL_PLUGIN_PATH);
  return module;
}

EntryProc sharedEntry(const char* name) { return sharedModule().entry(name); }

::testing::AssertionResult endsWithin(const GuardedBuffer& buffer) {
  // The guard is checked first, so text that ran over the end is reported as an overrun even if it
  // also lacks a terminator.
  if (!buffer.guardIntact()) {
    return ::testing::AssertionFailure() << "wrote past its " << buffer.capacity() << "-byte buffer: " << buffer.dump();
  }
  if (!buffer.terminator()) {
    return ::testing::AssertionFailure() << "no NUL within " << buffer.capacity() << " bytes: " << buffer.dump();
  }
  return ::testing::AssertionSuccess();
}

// A bad buffer is recorded as a failure but does not stop the test; the text is returned
// regardless. Pass answer only when the dispatcher's return value matters.
std::string readText(Effect& effect, vst::VstInt32 opcode, vst::VstInt32 index, std::size_t capacity,
                     vst::VstIntPtr value, vst::VstIntPtr* answer) {
  GuardedBuffer buffer(capacity);
  const vst::VstIntPtr result = effect.dispatch(opcode, index, value, buffer.data());
  if (answer != nullptr) *answer = result;
  EXPECT_TRUE(endsWithin(buffer)) << "opcode " << opcode << ", index " << index << ", value " << value;
  return buffer.text();
}

std::string programName(Effect& effect) { return readText(effect, vst::effGetProgramName, 0, vst::kVstMaxProgNameLen); }

std::string indexedProgramName(Effect& effect, vst::VstInt32 program) {
  return readText(effect, vst::effGetProgramNameIndexed, program, vst::kVstMaxProgNameLen);
}

std::string parameterDisplay(Effect& effect, vst::VstInt32 index) {
  return readText(effect, vst::effGetParamDisplay, index, vst::kVstMaxParamStrLen);
}

// The bitwise comparison also tells 0.0 from -0.0, which the float operator would call equal.
bool ObservedState::operator==(const ObservedState& other) const {
  for (int i = 0; i < kNumParams; ++i) {
    // Compared bit for bit so that a NaN stored on purpose still equals itself.
    if (std::memcmp(&values[i], &other.values[i], sizeof(float)) != 0) return false;
  }
  return program == other.program && shownName == other.shownName && storedNames == other.storedNames;
}

std::ostream& operator<<(std::ostream& out, const ObservedState& state) {
  // Prints three values by fixed index, so this line has to follow any change to kNumParams.
  out << "{program " << state.program << ", values " << state.values[0] << ' ' << state.values[1] << ' '
      << state.values[2] << ", shown \"" << state.shownName << "\", stored";
  for (const auto& name : state.storedNames) out << " \"" << name << '"';
  return out << '}';
}

// The current program's name is read both directly and by index, so a snapshot also catches a
// change that reaches only one of the two.
ObservedState observe(Effect& effect) {
  ObservedState state;
  state.program = effect.program();
  for (int i = 0; i < kNumParams; ++i) state.values[i] = effect.getParameter(i);
  state.shownName = programName(effect);
  for (int p = 0; p < kNumPrograms; ++p) state.storedNames[p] = indexedProgramName(effect, p);
  return state;
}

// To continue a signal over several calls, pass the number of frames already run as firstFrame:
// after 8 blocks of 512 that is 4096.
Recording runBlocks(Effect& effect, int blocks, int blockFrames, std::int64_t firstFrame, bool inPlace) {
  Recording run;
  const auto frames = static_cast<std::size_t>(blockFrames);
  StereoBuffer in(frames);
  StereoBuffer out(frames);
  for (int b = 0; b < blocks; ++b) {
    // With firstFrame 4096 and blocks of 512, block 2 starts at 4096 + 1024 = 5120. The cast makes
    // the product 64 bits wide, so long runs do not overflow an int.
    fillTestSignal(in, firstFrame + static_cast<std::int64_t>(b) * blockFrames);
    // The input must be recorded before processing, because an in-place run overwrites it.
    for (int c = 0; c < 2; ++c) run.input[c].insert(run.input[c].end(), in.channel(c), in.channel(c) + frames);
    StereoBuffer& target = inPlace ? in : out;
    effect.process(in.channels(), target.channels(), blockFrames);
    EXPECT_TRUE(target.guardsIntact()) << "block " << b << " wrote outside its " << blockFrames << " frames";
    for (int c = 0; c < 2; ++c) {
      run.output[c].insert(run.output[c].end(), target.channel(c), target.channel(c) + frames);
    }
  }
  return run;
}

void append(Recording& to, const Recording& from) {
  for (int c = 0; c < 2; ++c) {
    to.input[c].insert(to.input[c].end(), from.input[c].begin(), from.input[c].end());
    to.output[c].insert(to.output[c].end(), from.output[c].begin(), from.output[c].end());
  }
}

// Gives the first frame at which either output channel is NaN or infinite; the input is not
// examined.
std::optional<std::size_t> firstNonFinite(const Recording& run) {
  for (std::size_t i = 0; i < run.frames(); ++i) {
    if (!std::isfinite(run.output[0][i]) || !std::isfinite(run.output[1][i])) return i;
  }
  return std::nullopt;
}

double largestSumError(const Recording& run) {
  double largest = 0.0;
  for (std::size_t i = 0; i < run.frames(); ++i) {
    const double in = static_cast<double>(run.input[0][i]) + run.input[1][i];
    const double out = static_cast<double>(run.output[0][i]) + run.output[1][i];
    largest = std::max(largest, std::fabs(out - in));
  }
  return largest;
}

// The largest difference between output and input over both channels, 0 for an effect that passes
// its input through. Frames before from are left out.
double largestChange(const Recording& run, std::size_t from) {
  double largest = 0.0;
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = from; i < run.frames(); ++i) {
      largest = std::max(largest, std::fabs(static_cast<double>(run.output[c][i]) - run.input[c][i]));
    }
  }
  return largest;
}

::testing::AssertionResult sameOutput(const Recording& a, const Recording& b) {
  if (a.frames() != b.frames()) {
    return ::testing::AssertionFailure() << a.frames() << " frames against " << b.frames();
  }
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < a.frames(); ++i) {
      // Bit for bit, with no tolerance: it suits two runs that must compute exactly the same. Only
      // the outputs are compared, not the inputs.
      if (std::memcmp(&a.output[c][i], &b.output[c][i], sizeof(float)) != 0) {
        return ::testing::AssertionFailure() << "channel " << c << " differs first at frame " << i << ": "
                                             << a.output[c][i] << " against " << b.output[c][i];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult moduleLoaded() {
  const PluginModule& module = sharedModule();
  if (module.isLoaded()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot load " << module.path() << ": " << module.loadError();
}

void HostTest::SetUp() {
  // A fatal failure in SetUp makes the test framework skip the test body, so tests can use effect
  // without checking it.
  ASSERT_TRUE(moduleLoaded());
  // Counted before the effect is made, so that stray calls during its creation are charged to this
  // test.
  straysBefore = Host::strayCalls().size();
  effect = std::make_unique<Effect>(host, sharedEntry());
  ASSERT_TRUE(*effect) << "the entry point gave no effect";
}

void HostTest::TearDown() {
  // The effect goes first, so that anything it tells the host on its way out is in the log checked
  // below.
  effect.reset();
  for (const HostCall& call : host.log()) {
    EXPECT_NE(call.opcode, vst::audioMasterAutomate)
        << "automation reported for a host-side change: index " << call.index << ", value " << call.opt;
    EXPECT_NE(call.opcode, vst::audioMasterBeginEdit) << "edit gesture begun for index " << call.index;
    EXPECT_NE(call.opcode, vst::audioMasterEndEdit) << "edit gesture ended for index " << call.index;
  }
  const auto strays = Host::strayCalls();
  // The list of strays outlives a single test, so only the new ones are reported: with 2 before
  // and 3 now, just index 2.
  for (std::size_t i = straysBefore; i < strays.size(); ++i) {
    ADD_FAILURE() << "callback opcode " << strays[i].opcode << " named an effect no host created (" << strays[i].effect
                  << ")";
  }
}

}  // namespace vastrel::test::harness
