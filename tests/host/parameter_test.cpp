// The parameter and program model as a host reaches it: values, texts, names and the bank of
// programs, all through the descriptor and the dispatcher.
#include <cmath>
#include <limits>
#include <string>

#include "tests/host/host_test_support.h"

namespace vastrel::test::harness {
namespace {

using namespace vst;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Parameters = HostTest;
using Programs = HostTest;

// The label is read through the same guarded buffer size as parameter names and displays, so every
// label check is also a bounds check.
std::string label(Effect& effect, VstInt32 index) {
  return readText(effect, effGetParamLabel, index, kVstMaxParamStrLen);
}

TEST_F(Parameters, StartInProgramOneWithDefaults) {
  EXPECT_EQ(effect->program(), 0);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.5f);
  EXPECT_EQ(effect->getParameter(kParamDryWet), 0.5f);
  EXPECT_EQ(programName(*effect), "Init 1");
  EXPECT_EQ(parameterDisplay(*effect, kParamOnOff), "on");
}

TEST_F(Parameters, NamesAndLabels) {
  for (VstInt32 index = 0; index < kNumParams; ++index) {
    EXPECT_EQ(readText(*effect, effGetParamName, index, kVstMaxParamStrLen), kParameterNames[index]);
  }
  struct Case {
    VstInt32 index;
    const char* label;
  };
  for (const Case& c : {Case{kParamSize, "%"}, Case{kParamOnOff, "  "}, Case{kParamDryWet, "  "},
                        Case{kNumParams, "  "}, Case{-1, "  "}}) {
    EXPECT_EQ(label(*effect, c.index), c.label) << "index " << c.index;
  }
}

TEST_F(Parameters, OnOffCountsEveryNonZeroValueAsOn) {
  struct Case {
    float value;
    float stored;
    const char* display;
  };
  const Case cases[] = {
      {0.3f, 1.0f, "on"},   {0.0f, 0.0f, "off"}, {1.0f, 1.0f, "on"}, {-0.0f, 0.0f, "off"},
      {-1.0f, 1.0f, "on"},  {0.0f, 0.0f, "off"}, {kNaN, 1.0f, "on"}, {0.0f, 0.0f, "off"},
      {0.001f, 1.0f, "on"}, {0.0f, 0.0f, "off"}, {kInf, 1.0f, "on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value " << c.value);
    effect->setParameter(kParamOnOff, c.value);
    EXPECT_EQ(effect->getParameter(kParamOnOff), c.stored);
    EXPECT_FALSE(std::signbit(effect->getParameter(kParamOnOff)));
    EXPECT_EQ(parameterDisplay(*effect, kParamOnOff), c.display);
  }
}

TEST_F(Parameters, SizeAndDryWetKeepTheValueAndShowPercent) {
  struct Case {
    VstInt32 index;
    float value;
    const char* display;
  };
  const Case cases[] = {
      {kParamSize, 0.5f, "50.00"},     {kParamSize, 1.0f, "100.00"},  {kParamSize, 0.0f, "0.00"},
      {kParamSize, 1.5f, "150.00"},    {kParamSize, 0.333f, "33.30"}, {kParamDryWet, 0.5f, "50.00"},
      {kParamDryWet, 1.0f, "100.00"},  {kParamDryWet, 0.0f, "0.00"},  {kParamDryWet, 1.5f, "150.00"},
      {kParamDryWet, 0.333f, "33.30"}, {kParamSize, -0.5f, "-50.00"}, {kParamDryWet, -0.5f, "-50.00"},
      {kParamSize, 0.1234f, "12.34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << ", value " << c.value);
    effect->setParameter(c.index, c.value);
    EXPECT_EQ(effect->getParameter(c.index), c.value) << "the value was clamped or quantized";
    EXPECT_EQ(parameterDisplay(*effect, c.index), c.display);
  }
  // The other parameters are not disturbed by these writes.
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f);
}

// A value far outside 0..1 prints longer than the 8 bytes a host gives for a parameter text;
// whatever the effect shows, it must end inside those 8 bytes.
TEST_F(Parameters, ExtremeValuesDisplayWithinEightBytes) {
  const float values[] = {1e30f, -1e30f, kInf, -kInf, kNaN, 1e6f, -1e6f, 12345.678f, -0.5f};
  for (VstInt32 index : {kParamSize, kParamDryWet}) {
    for (float value : values) {
      SCOPED_TRACE(::testing::Message() << "index " << index << ", value " << value);
      effect->setParameter(index, value);
      GuardedBuffer text(kVstMaxParamStrLen);
      effect->dispatch(effGetParamDisplay, index, 0, text.data());
      EXPECT_TRUE(endsWithin(text));
    }
  }
}

TEST_F(Parameters, OutOfRangeIndicesChangeAndWriteNothing) {
  const ObservedState before = observe(*effect);
  // 3 is the first index past the last parameter, and the smallest integer catches a check that
  // negates the index or tests only the upper end.
  for (VstInt32 index : {3, -1, 100, std::numeric_limits<VstInt32>::min()}) {
    SCOPED_TRACE(::testing::Message() << "index " << index);
    effect->setParameter(index, 0.7f);
    for (VstInt32 opcode : {effGetParamName, effGetParamDisplay}) {
      GuardedBuffer text(kVstMaxParamStrLen);
      effect->dispatch(opcode, index, 0, text.data());
      // The whole buffer must keep its pattern, so even an empty string, a single NUL at the
      // start, counts as a write.
      EXPECT_TRUE(text.untouched()) << "opcode " << opcode << ": " << text.dump();
    }
  }
  EXPECT_EQ(observe(*effect), before);
}

// Automation reports are for changes the host did not make itself (the editor's); the fixture
// checks this after every test, this one makes it the point.
TEST_F(Parameters, HostSideChangesAreNotReportedBack) {
  host.clearLog();
  for (VstInt32 index = 0; index < kNumParams; ++index) effect->setParameter(index, 0.25f);
  for (VstInt32 p : {4, 0, 7}) effect->setProgram(p);
  effect->setParameter(kParamSize, 0.75f);
  EXPECT_EQ(host.count(audioMasterAutomate), 0u);
  EXPECT_TRUE(host.log().empty()) << host.log().size() << " callbacks for host-side changes";
}

// A name can be read in two ways. The current program's name is shown with its number, so program
// 0 gives "Init 1", while the indexed request returns the stored "Init" without one. The category
// in the value argument makes no difference.
TEST_F(Programs, EachProgramShowsItsNumberUntilRenamed) {
  for (VstInt32 p = 0; p < kNumPrograms; ++p) {
    effect->setProgram(p);
    ASSERT_EQ(effect->program(), p);
    EXPECT_EQ(programName(*effect), "Init " + std::to_string(p + 1));
  }
  for (VstIntPtr category : {0, -1, 5}) {
    for (VstInt32 p = 0; p < kNumPrograms; ++p) {
      VstIntPtr answer = 0;
      EXPECT_EQ(readText(*effect, effGetProgramNameIndexed, p, kVstMaxProgNameLen, category, &answer), "Init")
          << "program " << p << ", category " << category;
      EXPECT_EQ(answer, 1);
    }
  }
  // 8 is the first number past the bank. A refused request answers 0 and leaves the buffer alone,
  // so the host can tell it from a program whose name is empty, which is delivered with 1.
  for (VstInt32 p : {8, -1, 1000}) {
    GuardedBuffer text(kVstMaxProgNameLen);
    EXPECT_EQ(effect->dispatch(effGetProgramNameIndexed, p, 0, text.data()), 0) << "program " << p;
    EXPECT_TRUE(text.untouched()) << "program " << p << ": " << text.dump();
  }
}

// The number is added on reading and only when the stored name equals "Init" exactly, so "init",
// "INIT" and "Init " with a trailing space come back as written. Program 6 named "Init" shows
// "Init 7", yet its stored name remains "Init".
TEST_F(Programs, OnlyTheExactNameInitIsNumbered) {
  struct Case {
    VstInt32 program;
    const char* written;
    const char* shown;
  };
  const Case cases[] = {
      {3, "Wide", "Wide"},
      {3, "init", "init"},
      {0, "Init 4", "Init 4"},
      {5, "Init ", "Init "},
      {6, "Init", "Init 7"},
      {1, "", ""},
      {7, "INIT", "INIT"},
      // The longest name a record holds comes back whole.
      {2, "ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRSTUVW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "program " << c.program << ", name \"" << c.written << '"');
    effect->setProgram(c.program);
    std::string name = c.written;
    EXPECT_EQ(effect->dispatch(effSetProgramName, 0, 0, name.data()), 0);
    EXPECT_EQ(programName(*effect), c.shown);
    EXPECT_EQ(indexedProgramName(*effect, c.program), c.written);
  }
  // The other programs keep their default name.
  EXPECT_EQ(indexedProgramName(*effect, 4), "Init");
}

// Once "Init 4" is written it no longer equals "Init", so no second number is added and it does
// not grow to "Init 4 4" with every save and restore.
TEST_F(Programs, ShownInitNameWrittenBackStaysAsWritten) {
  // A host that saves what it was shown and restores it must get the same text back.
  effect->setProgram(3);
  std::string shown = programName(*effect);
  ASSERT_EQ(shown, "Init 4");
  effect->dispatch(effSetProgramName, 0, 0, shown.data());
  EXPECT_EQ(programName(*effect), "Init 4");
  EXPECT_EQ(indexedProgramName(*effect, 3), "Init 4");
}

// A name longer than a program record holds must be cut, not written over the next record.
TEST_F(Programs, LongNameIsCutInsideTheRecord) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += static_cast<char>('A' + i % 26);
  for (VstInt32 p : {3, 7}) {
    SCOPED_TRACE(::testing::Message() << "program " << p);
    effect->setProgram(p);
    effect->setParameter(kParamOnOff, 0.0f);
    effect->setParameter(kParamSize, 0.25f);
    effect->setParameter(kParamDryWet, 0.75f);
    std::string name = longName;
    effect->dispatch(effSetProgramName, 0, 0, name.data());

    for (const std::string& shown : {programName(*effect), indexedProgramName(*effect, p)}) {
      EXPECT_LE(shown.size(), 23u);
      EXPECT_FALSE(shown.empty());
      EXPECT_EQ(longName.compare(0, shown.size(), shown), 0) << "\"" << shown << "\" is not the start of the name";
    }
    EXPECT_EQ(effect->getParameter(kParamOnOff), 0.0f);
    EXPECT_EQ(effect->getParameter(kParamSize), 0.25f);
    EXPECT_EQ(effect->getParameter(kParamDryWet), 0.75f);
  }
  // Program 4 follows program 3 in the bank: its record must be intact.
  EXPECT_EQ(indexedProgramName(*effect, 4), "Init");
  effect->setProgram(4);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.5f);
  EXPECT_EQ(effect->getParameter(kParamDryWet), 0.5f);
  EXPECT_EQ(programName(*effect), "Init 5");
}

TEST_F(Programs, ValuesTravelWithTheirProgram) {
  effect->setProgram(2);
  effect->setParameter(kParamSize, 0.8f);
  effect->setProgram(5);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.5f) << "program 5 shows program 2's Size";

  effect->setParameter(kParamOnOff, 0.0f);
  effect->setParameter(kParamSize, 0.1f);
  effect->setParameter(kParamDryWet, 0.9f);
  effect->setProgram(2);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.8f);
  EXPECT_EQ(effect->getParameter(kParamDryWet), 0.5f);

  effect->setProgram(5);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 0.0f);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.1f);
  EXPECT_EQ(effect->getParameter(kParamDryWet), 0.9f);
  EXPECT_EQ(parameterDisplay(*effect, kParamOnOff), "off");
  EXPECT_EQ(parameterDisplay(*effect, kParamSize), "10.00");

  // Programs never touched keep their defaults after all this switching.
  effect->setProgram(0);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f);
  EXPECT_EQ(effect->getParameter(kParamSize), 0.5f);
  EXPECT_EQ(effect->getParameter(kParamDryWet), 0.5f);
}

TEST_F(Programs, OutOfRangeProgramIsIgnored) {
  effect->setProgram(3);
  effect->setParameter(kParamSize, 0.9f);
  const ObservedState before = observe(*effect);
  std::vector<VstIntPtr> values = {
      8, -1, 9, 100, std::numeric_limits<VstInt32>::max(), std::numeric_limits<VstInt32>::min()};
  if constexpr (sizeof(VstIntPtr) == 8) {
    // A 64-bit value whose low 32 bits name a valid program.
    values.push_back(static_cast<VstIntPtr>((std::int64_t{1} << 32) + 2));
  }
  for (VstIntPtr value : values) {
    EXPECT_EQ(effect->dispatch(effSetProgram, 0, value), 0) << "program " << value;
    EXPECT_EQ(observe(*effect), before) << "program " << value;
  }
}

}  // namespace
}  // namespace vastrel::test::harness
