// What the program bank does on its own, below any front end: the range checks that the VST
// dispatcher also makes, so that a front end that forgets them cannot index past the bank; and
// the bank restored program by program, as from a saved state: a program that is not current
// takes its values and name without a sound of it reaching the engine; the current one goes
// live at once.
#include "engine/program_bank.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/vastrel_engine.h"
#include "reference/reference_engine.h"

namespace {

using vastrel::kParamDryWet;
using vastrel::kParamSize;
using vastrel::ProgramBank;

class ProgramOutsideTheBank : public ::testing::TestWithParam<int> {};

TEST_P(ProgramOutsideTheBank, ChangesNothingAndAnswersNothing) {
  VastrelEngine engine(44100.0f);
  ProgramBank bank(engine);
  ASSERT_TRUE(bank.setProgram(3, 44100.0f));
  bank.setParameter(kParamSize, 0.8f, 44100.0f);
  bank.setProgramName("Wide");

  EXPECT_FALSE(bank.setProgram(GetParam(), 44100.0f));
  EXPECT_EQ(bank.getProgram(), 3);
  EXPECT_EQ(engine.getSize(), 0.8f);
  EXPECT_EQ(bank.record(3).size, 0.8f);
  char text[vastrel::kProgramNameSize];
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(bank.getProgramNameIndexed(GetParam(), text));
  EXPECT_EQ(text[0], 'x') << "a name was written for a program the bank does not have";
  bank.getProgramName(text);
  EXPECT_STREQ(text, "Wide");
}

INSTANTIATE_TEST_SUITE_P(Numbers, ProgramOutsideTheBank,
                         ::testing::Values(-1, vastrel::kNumPrograms, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max()));

TEST(ProgramBank, ASelectedProgramIsAppliedAndReturnedWithTheRateGiven) {
  VastrelEngine engine(44100.0f);
  ProgramBank bank(engine);
  ASSERT_TRUE(bank.setProgram(5, 44100.0f));
  bank.setParameter(vastrel::kParamOnOff, -0.5f, 44100.0f);
  bank.setParameter(kParamSize, 0.25f, 44100.0f);
  bank.setParameter(kParamDryWet, 0.75f, 44100.0f);
  ASSERT_TRUE(bank.setProgram(0, 44100.0f));
  ASSERT_EQ(engine.getSize(), 0.5f);

  const auto applied = bank.setProgram(5, 96000.0f);
  ASSERT_TRUE(applied);
  EXPECT_EQ((*applied)[vastrel::kParamOnOff], 1.0f) << "on/off is kept reduced";
  EXPECT_EQ((*applied)[kParamSize], 0.25f);
  EXPECT_EQ((*applied)[kParamDryWet], 0.75f);
  EXPECT_TRUE(engine.getOn());
  EXPECT_EQ(engine.getDryWet(), 0.75f);
  reference::ReferenceEngine atNewRate(96000.0f);
  atNewRate.setSize(0.25f, 96000.0f);
  for (int line = 0; line < VastrelEngine::kNumLines; ++line) {
    EXPECT_EQ(engine.getDelayLength(line), atNewRate.getDelayLength(line)) << "line " << line;
  }
}

TEST(ProgramBankStore, OnlyTheCurrentProgramGoesLive) {
  auto engine = std::make_unique<VastrelEngine>(48000.0f);
  ProgramBank bank(*engine);
  bank.setProgram(2, 48000.0f);
  bank.setParameter(vastrel::kParamSize, 0.25f, 48000.0f);

  ASSERT_TRUE(bank.storeProgram(5, {0.3f, 0.9f, 0.1f}, "Five", 48000.0f));
  EXPECT_EQ(bank.getProgram(), 2);
  EXPECT_EQ(bank.getParameter(vastrel::kParamSize), 0.25f);
  EXPECT_EQ(engine->getSize(), 0.25f);
  EXPECT_EQ(bank.getParameter(vastrel::kParamOnOff), 1.0f);
  // The record holds on/off reduced, the rest as given, and the name.
  EXPECT_EQ(*bank.programValues(5), (std::array<float, 3>{1.0f, 0.9f, 0.1f}));
  char name[vastrel::kProgramNameSize];
  ASSERT_TRUE(bank.getProgramNameIndexed(5, name));
  EXPECT_STREQ(name, "Five");

  // The current program: live at once, the delays with it.
  ASSERT_TRUE(bank.storeProgram(2, {0.0f, 1.0f, 0.75f}, "A name longer than twenty-three", 48000.0f));
  EXPECT_EQ(bank.getParameter(vastrel::kParamOnOff), 0.0f);
  EXPECT_EQ(engine->getSize(), 1.0f);
  EXPECT_EQ(bank.getParameter(vastrel::kParamDryWet), 0.75f);
  bank.getProgramName(name);
  EXPECT_EQ(std::strlen(name), 23u);

  // And program 5 sounds as stored once chosen.
  bank.setProgram(5, 48000.0f);
  EXPECT_EQ(engine->getSize(), 0.9f);
  for (int bad : {-1, 8}) {
    EXPECT_FALSE(bank.storeProgram(bad, {1.0f, 0.5f, 0.5f}, "x", 48000.0f));
    EXPECT_FALSE(bank.programValues(bad).has_value());
  }
}

}  // namespace
