// How the effect introduces itself to a host: names, versions, category, capabilities, and the
// requests it declines without side effects.
#include <cstring>
#include <vector>

#include "tests/host/host_test_support.h"

namespace vastrel::test::harness {
namespace {

using namespace vst;

using Identity = HostTest;

TEST_F(Identity, TextAnswersFitTheirBuffers) {
  struct Case {
    VstInt32 opcode;
    std::size_t capacity;
    const char* text;
  };
  const Case cases[] = {
      {effGetEffectName, kVstMaxEffectNameLen, kEffectName},
      {effGetProductString, kVstMaxProductStrLen, kEffectName},
      {effGetVendorString, kVstMaxVendorStrLen, kVendorName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "opcode " << c.opcode);
    VstIntPtr answer = 0;
    EXPECT_EQ(readText(*effect, c.opcode, 0, c.capacity, 0, &answer), c.text);
    EXPECT_EQ(answer, 1);
  }
}

// The requests go to one effect in table order, so the end of a program change follows its
// beginning. Both knob modes must give 0, whatever mode the value asks for. A failed case is
// reported under its name and the remaining ones still run.
TEST_F(Identity, NumericAnswers) {
  struct Case {
    const char* what;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    VstIntPtr expected;
  };
  const Case cases[] = {
      {"vendor version", effGetVendorVersion, 0, 0, kVendorVersion},
      {"interface version", effGetVstVersion, 0, 0, 2400},
      {"category", effGetPlugCategory, 0, 0, kPlugCategEffect},
      {"identify", effIdentify, 0, 0, fourCharCode('N', 'v', 'E', 'f')},
      {"tail size", effGetTailSize, 0, 0, 0},
      {"keys required", effKeysRequired, 0, 0, 1},
      {"knob mode 0", effSetEditKnobMode, 0, 0, 0},
      {"knob mode 2", effSetEditKnobMode, 0, 2, 0},
      {"begin set program", effBeginSetProgram, 0, 0, 0},
      {"end set program", effEndSetProgram, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect->dispatch(c.opcode, c.index, c.value), c.expected) << c.what;
  }
}

// The name is matched exactly: another case or a trailing space turns the 1 into -1. The answer -1
// is a firm no; 0 would tell the host that the effect does not know.
TEST_F(Identity, OnlyChannelInsertIsACapability) {
  struct Case {
    const char* name;
    VstIntPtr expected;
  };
  const Case cases[] = {
      {"plugAsChannelInsert", 1},
      {"plugaschannelinsert", -1},
      {"PLUGASCHANNELINSERT", -1},
      {"plugAsChannelInsert ", -1},
      {"receiveVstEvents", -1},
      {"receiveVstMidiEvent", -1},
      {"receiveVstTimeInfo", -1},
      {"sendVstEvents", -1},
      {"offline", -1},
      {"bypass", -1},
      {"plugAsSend", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    // The dispatcher takes a writable pointer, so the literal is copied together with its NUL. For
    // the empty name that leaves a buffer of one byte, still a valid string.
    std::vector<char> text(c.name, c.name + std::strlen(c.name) + 1);
    EXPECT_EQ(effect->dispatch(effCanDo, 0, 0, text.data()), c.expected) << '"' << c.name << '"';
  }
}

// The answer does not depend on the index: 3, -1 and 100 name no parameter and still get 1.
TEST_F(Identity, EveryParameterCanBeAutomated) {
  for (VstInt32 index : {0, 1, 2, 3, -1, 100}) {
    EXPECT_EQ(effect->dispatch(effCanBeAutomated, index), 1) << "index " << index;
  }
}

// Requests the effect declines: each answers 0 or -1 and the host can see no change afterwards.
TEST_F(Identity, DeclinedRequestsChangeNothing) {
  effect->setProgram(2);
  effect->setParameter(kParamSize, 0.25f);
  const ObservedState before = observe(*effect);

  EXPECT_EQ(effect->dispatch(effSetBypass, 0, 1), 0);
  EXPECT_EQ(effect->getParameter(kParamOnOff), 1.0f) << "a bypass request switched the effect off";
  EXPECT_EQ(effect->dispatch(effSetBypass, 0, 0), 0);

  void* chunk = nullptr;
  EXPECT_EQ(effect->dispatch(effGetChunk, 0, 0, &chunk), 0);
  EXPECT_EQ(effect->dispatch(effGetChunk, 1, 0, &chunk), 0);
  char someChunk[16] = "not a chunk";
  EXPECT_EQ(effect->dispatch(effSetChunk, 0, sizeof someChunk, someChunk), 0);
  EXPECT_EQ(effect->dispatch(effSetChunk, 1, sizeof someChunk, someChunk), 0);

  char number[] = "0.75";
  EXPECT_EQ(effect->dispatch(effString2Parameter, 1, 0, number), 0);

  for (VstInt32 index : {0, 1, 2}) {
    GuardedBuffer properties(128);
    EXPECT_EQ(effect->dispatch(effGetParameterProperties, index, 0, properties.data()), 0) << "index " << index;
  }

  // A list with one MIDI note-on, laid out as hosts send it; the effect must not act on it.
  struct MidiEvent {
    VstInt32 type, byteSize, deltaFrames, flags, noteLength, noteOffset;
    char midiData[4];
    char detune, noteOffVelocity, reserved1, reserved2;
  } note{1, static_cast<VstInt32>(sizeof(MidiEvent)), 0, 0, 0, 0, {'\x90', 60, 100, 0}, 0, 0, 0, 0};
  struct Events {
    VstInt32 numEvents;
    VstIntPtr reserved;
    void* events[2];
  } events{1, 0, {&note, nullptr}};
  const MidiEvent noteCopy = note;
  const Events eventsCopy = events;
  EXPECT_EQ(effect->dispatch(effProcessEvents, 0, 0, &events), -1);
  EXPECT_EQ(effect->dispatch(effProcessEvents, 0, 0, nullptr), -1);
  EXPECT_EQ(std::memcmp(&note, &noteCopy, sizeof note), 0);
  EXPECT_EQ(std::memcmp(&events, &eventsCopy, sizeof events), 0);

  EXPECT_EQ(observe(*effect), before);
}

TEST_F(Identity, PinPropertiesAreLeftToTheHost) {
  // The record the host offers is 128 bytes; any write at all shows in the guard pattern.
  for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
    for (VstInt32 pin : {0, 1, 5}) {
      GuardedBuffer record(128);
      EXPECT_EQ(effect->dispatch(opcode, pin, 0, record.data()), 0) << "opcode " << opcode << ", pin " << pin;
      // An answer of 0 is not enough: a host may have filled the record beforehand, so its usable
      // bytes must be unchanged too, not just the guard behind them.
      EXPECT_TRUE(record.untouched()) << "opcode " << opcode << ", pin " << pin << ": " << record.dump();
    }
  }
}

TEST_F(Identity, SpeakerArrangementQueryClearsBothPointers) {
  // The host passes the addresses of its own two pointers; stale values must not survive.
  int inputMarker = 0;
  int outputMarker = 0;
  // Both pointers start non-null, so finding null afterwards proves that the effect wrote to them.
  void* input = &inputMarker;
  void* output = &outputMarker;
  // The address of the first pointer travels as an integer in the value argument and that of the
  // second in the pointer argument. Swapping or dropping one would leave a marker address behind.
  const VstIntPtr answer = effect->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(output, nullptr);
}

}  // namespace
}  // namespace vastrel::test::harness
