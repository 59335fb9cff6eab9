// The bank restored program by program, as from a saved state: a program that is not current
// takes its values and name without a sound of it reaching the engine; the current one goes
// live at once.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "engine/program_bank.h"
#include "engine/vastrel_engine.h"

namespace {

using vastrel::ProgramBank;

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
