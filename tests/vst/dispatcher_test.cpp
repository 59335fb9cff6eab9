// Host numbers that reach the editor through the key requests: whatever the host puts into value
// and opt, the key code the editor gets is a defined one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "vst/audioeffectx.h"

namespace {

/// Writes down the last key code it was given.
class KeyEditor : public vst::AEffEditor {
public:
  using AEffEditor::AEffEditor;
  bool onKeyDown(vst::VstKeyCode& keyCode) override {
    last = keyCode;
    ++calls;
    return true;
  }
  // Forwards to the key-down handler, so both requests are recorded and counted alike.
  bool onKeyUp(vst::VstKeyCode& keyCode) override { return onKeyDown(keyCode); }

  // Starts with values that no row of the table expects, so a key that was never delivered cannot
  // match by chance.
  vst::VstKeyCode last{-1, 0xAA, 0xAA};
  int calls = 0;
};

class KeyEffect : public vst::AudioEffectX {
public:
  KeyEffect() : AudioEffectX(nullptr, 1, 1) {
    keys = new KeyEditor(this);
    setEditor(keys);  // the base owns it from here
  }
  void processReplacing(float**, float**, vst::VstInt32) override {}

  // Not an owner; valid only as long as the effect lives.
  KeyEditor* keys = nullptr;
};

// One request and its outcome: index, value and opt go in, while character, virt and modifier are
// what the editor must receive. The index arrives unchanged, even when negative.
struct KeyCase {
  const char* what;
  vst::VstInt32 index;
  vst::VstIntPtr value;
  float opt;
  vst::VstInt32 character;
  unsigned char virt;
  unsigned char modifier;
};

// Converting NaN, an infinity or any float out of range to an integer is undefined in C++, so
// these rows need the range settled before the conversion.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A value from 0 to 255 is kept and anything else becomes 0; opt drops its fraction, so 2.9 gives
// 2 and 255.75 gives 255, but 256.5 gives 0. Several rows tell this from keeping the low byte,
// which would turn 44000 into 224 and -1 into 255.
const KeyCase kKeyCases[] = {
    {"a plain letter", 'a', 0, 0.0f, 'a', 0, 0},
    {"a virtual key with shift and control", 0, 11, 9.0f, 0, 11, 9},
    {"the largest byte in both", 0, 255, 255.0f, 0, 255, 255},
    {"a fraction below the top", 0, 1, 255.75f, 0, 1, 255},
    {"a fractional modifier", 0, 1, 2.9f, 0, 1, 2},
    {"one past a byte", 0, 256, 256.0f, 0, 0, 0},
    {"a fraction past a byte", 0, 1, 256.5f, 0, 1, 0},
    {"a sample rate for a modifier", 0, 44000, 44000.0f, 0, 0, 0},
    {"negative", -5, -1, -1.0f, -5, 0, 0},
    {"a small negative fraction", 0, 2, -0.5f, 0, 2, 0},
    {"just below minus one", 0, 2, -1.0001f, 0, 2, 0},
    {"NaN", 0, 3, kNaN, 0, 3, 0},
    {"infinity", 0, 3, kInf, 0, 3, 0},
    {"minus infinity", 0, 3, -kInf, 0, 3, 0},
    {"far beyond any integer", 0, 3, 1e30f, 0, 3, 0},
    {"a pointer-sized value", 0, static_cast<vst::VstIntPtr>(INTPTR_MAX), 0.0f, 0, 0, 0},
    {"a pointer-sized negative", 0, static_cast<vst::VstIntPtr>(INTPTR_MIN), 0.0f, 0, 0, 0},
};

TEST(KeyRequests, ValueAndOptionOutsideAByteReachTheEditorAsNoKeyAndNoModifier) {
  for (const vst::VstInt32 opcode : {vst::effEditKeyDown, vst::effEditKeyUp}) {
    for (const KeyCase& c : kKeyCases) {
      SCOPED_TRACE(testing::Message() << c.what << (opcode == vst::effEditKeyDown ? " (down)" : " (up)"));
      // A new effect for each row keeps the call count at exactly 1 and leaves no key from the row
      // before.
      KeyEffect effect;
      vst::AEffect* descriptor = effect.getAeffect();
      EXPECT_EQ(descriptor->dispatcher(descriptor, opcode, c.index, c.value, nullptr, c.opt), 1);
      // Stops the whole test, remaining rows included, since without exactly one call the recorded
      // key proves nothing.
      ASSERT_EQ(effect.keys->calls, 1);
      EXPECT_EQ(effect.keys->last.character, c.character);
      EXPECT_EQ(effect.keys->last.virt, c.virt);
      EXPECT_EQ(effect.keys->last.modifier, c.modifier);
    }
  }
}

}  // namespace
