// Host automation on one thread and program changes on another, at the same moment: once both
// have returned, what getParameter answers must be what the current program holds. Built with
// ThreadSanitizer (the threads label), an unsynchronised access to the bank is a report too.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/parameters.h"
#include "plugin/vastrel_edit.h"
#include "tests/support/lockstep.h"

namespace {

vst::VstIntPtr VSTCALLBACK host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

/// What the record holds for a parameter, in getParameter's terms.
float recordValue(const VastrelProgram& record, int index) {
  switch (index) {
    case vastrel::kParamOnOff:
      return record.onOff;
    case vastrel::kParamSize:
      return record.size;
    default:
      return record.dryWet;
  }
}

TEST(ProgramThreads, AfterAutomationRacesAProgramChangeTheParametersAreTheCurrentProgramsValues) {
  std::unique_ptr<vst::AudioEffect> owner(createEffectInstance(host));
  ASSERT_NE(owner, nullptr);
  auto& effect = dynamic_cast<Vastrel&>(*owner);
  vst::AEffect* descriptor = effect.getAeffect();

  // Each round one thread sets a parameter to a value no program holds yet while the other
  // selects the next program.
  auto automate = [&](int r) {
    const int index = r % vastrel::kNumParams;
    const float value =
        index == vastrel::kParamOnOff ? static_cast<float>(r / 3 % 2) : 0.001f * static_cast<float>(r % 997);
    descriptor->setParameter(descriptor, index, value);
  };
  auto selectProgram = [&](int r) {
    descriptor->dispatcher(descriptor, vst::effSetProgram, 0, r % vastrel::kNumPrograms, nullptr, 0.0f);
  };
  int disagreements = 0;
  int firstBad = 0;
  auto check = [&](int r) {
    const int current = static_cast<int>(descriptor->dispatcher(descriptor, vst::effGetProgram, 0, 0, nullptr, 0.0f));
    const VastrelProgram& record = effect.getProgramRecord(current);
    for (int index = 0; index < vastrel::kNumParams; ++index) {
      if (effect.getParameter(index) != recordValue(record, index)) {
        if (disagreements++ == 0) firstBad = r;
        // Put them back in step, so each round counts only its own disagreement.
        descriptor->dispatcher(descriptor, vst::effSetProgram, 0, current, nullptr, 0.0f);
        break;
      }
    }
  };
  vastrel::test::support::runInLockstep(20000, {automate, selectProgram}, check);
  EXPECT_EQ(disagreements, 0) << "rounds after which getParameter and the current program differed, the first "
                              << firstBad;
}

TEST(ProgramThreads, RenamesRacingEachOtherAndAReaderGiveWholeNames) {
  std::unique_ptr<vst::AudioEffect> owner(createEffectInstance(host));
  ASSERT_NE(owner, nullptr);
  vst::AEffect* descriptor = owner->getAeffect();
  auto dispatch = [&](vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr) {
    return descriptor->dispatcher(descriptor, opcode, index, value, ptr, 0.0f);
  };
  // Different lengths, so that a mix of the two is never one of them; the long one fills the record.
  const std::string shortName = "Wide";
  const std::string longName = "Twenty-three characters";
  auto isWhole = [&](const std::string& name) { return name == shortName || name == longName; };
  auto renamer = [&](const std::string& name) {
    return [&, name](int) {
      std::string text = name;
      dispatch(vst::effSetProgramName, 0, 0, text.data());
    };
  };
  char shown[vst::kVstMaxProgNameLen] = {};
  char indexed[vst::kVstMaxProgNameLen] = {};
  auto reader = [&](int) {
    dispatch(vst::effGetProgramName, 0, 0, shown);
    dispatch(vst::effGetProgramNameIndexed, 0, 0, indexed);
  };
  dispatch(vst::effSetProgramName, 0, 0, std::string(shortName).data());
  int broken = 0;
  auto check = [&](int) {
    char stored[vst::kVstMaxProgNameLen] = {};
    dispatch(vst::effGetProgramNameIndexed, 0, 0, stored);
    broken += !isWhole(shown) + !isWhole(indexed) + !isWhole(stored);
  };
  vastrel::test::support::runInLockstep(20000, {renamer(shortName), renamer(longName), reader}, check);
  EXPECT_EQ(broken, 0) << "names read or left behind that were neither of the two written";
}

}  // namespace
