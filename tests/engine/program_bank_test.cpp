// What the program bank does on its own, below any front end: the range checks that the VST
// dispatcher also makes, so that a front end that forgets them cannot index past the bank.
#include "engine/program_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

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

}  // namespace
