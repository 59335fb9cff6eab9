// Host threads that set parameters and process audio while the UI thread opens and closes the
// editor: built with ThreadSanitizer, any unsynchronised access among them is a report.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/editor/editor_fixture.h"

using namespace vastrel::editortest;

TEST_F(EditorFixture, ParameterAndAudioThreadsRaceOpenAndClose) {
  std::atomic<bool> stop{false};
  std::thread automation([&] {
    for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i)
      effect->setParameter(effect, static_cast<vst::VstInt32>(i % 3), static_cast<float>(i % 100) / 100.0f);
  });
  std::thread audio([&] {
    std::vector<float> left(256, 0.1f), right(256, -0.2f);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {left.data(), right.data()};
    while (!stop.load(std::memory_order_relaxed)) effect->processReplacing(effect, inputs, outputs, 256);
  });
  for (int cycle = 0; cycle < 500; ++cycle) {
    openEditor();
    tick();
    dispatch(vst::effEditClose);
    headless::advanceClock(150);
  }
  stop.store(true);
  automation.join();
  audio.join();
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
}
