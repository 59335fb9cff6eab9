// Host threads that set parameters, change programs and process audio while the UI thread opens,
// ticks and closes the editor: built with ThreadSanitizer, any unsynchronised access among them
// is a report.
#include <atomic>
#include <thread>
#include <vector>

#include "engine/parameters.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/lockstep.h"

using namespace vastrel::test::editor;

TEST_F(EditorFixture, ParameterAndAudioThreadsRaceOpenAndClose) {
  std::atomic<bool> stop{false};
  // 3 and 100 share no factor, so 300 writes give each parameter each of the hundred values.
  std::thread automation([&] {
    for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i)
      effect->setParameter(effect, static_cast<vst::VstInt32>(i % 3), static_cast<float>(i % 100) / 100.0f);
  });
  std::thread audio([&] {
    std::vector<float> left(256, 0.1f), right(256, -0.2f);
    float* inputs[] = {left.data(), right.data()};
    // Input and output are the same buffers, so every block is processed in place.
    float* outputs[] = {left.data(), right.data()};
    while (!stop.load(std::memory_order_relaxed)) effect->processReplacing(effect, inputs, outputs, 256);
  });
  for (int cycle = 0; cycle < 500; ++cycle) {
    openEditor();
    tick();
    dispatch(vst::effEditClose);
    headless::advanceClock(150);
  }
  // An ASSERT failing in openEditor leaves only that helper, so both threads are still joined
  // here; destroying a running std::thread would end the program.
  stop.store(true);
  automation.join();
  audio.join();
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
}

TEST_F(EditorFixture, AfterAutomationRacesAProgramChangeTheKnobsShowTheEffectsValues) {
  openEditor();
  tick();
  auto automate = [&](int r) { effect->setParameter(effect, 1 + r % 2, 0.001f * static_cast<float>(r % 997)); };
  auto selectProgram = [&](int r) { dispatch(vst::effSetProgram, 0, r % 8); };
  int stale = 0;
  auto check = [&](int) {
    tick();
    const bool sizeShown = control(kSizeKnob)->getValue() == effect->getParameter(effect, vastrel::kParamSize);
    const bool dryWetShown = control(kDryWetKnob)->getValue() == effect->getParameter(effect, vastrel::kParamDryWet);
    if (!sizeShown || !dryWetShown) {
      ++stale;
      dispatch(vst::effSetProgram, 0, dispatch(vst::effGetProgram));  // back in step for the next round
      tick();
    }
  };
  vastrel::test::support::runInLockstep(4000, {automate, selectProgram}, check);
  EXPECT_EQ(stale, 0) << "rounds after which a knob showed another value than the effect held";
  dispatch(vst::effEditClose);
}
