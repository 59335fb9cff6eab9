#include "tests/support/toolkit/editor_fixture.h"

namespace headless = vastrel::toolkit::headless;

namespace vastrel::test::toolkit {

void EditorFixture::SetUp() {
  effect = std::make_unique<FakeEffect>();
  editor = new RecordingEditor(effect.get());
  editor->open(&hostWindow);
  editor->setKnobMode(kLinearMode);
  ASSERT_NE(window(), nullptr);
}

void EditorFixture::TearDown() {
  editor->close();
  effect.reset();
  EXPECT_EQ(headless::liveWindowCount(), 0);
}

vastrel::toolkit::platform::Window* EditorFixture::window() const {
  return frame() ? headless::windowFromHandle(frame()->getSystemWindow()) : nullptr;
}

std::uint32_t EditorFixture::paintedPixel(int x, int y) { return headless::pixelAt(headless::paint(window()), x, y); }

void EditorFixture::press(int x, int y, std::uint32_t bits) { headless::mouseDown(window(), x, y, bits); }
void EditorFixture::drag(int x, int y, std::uint32_t bits) { headless::mouseMove(window(), x, y, bits); }
void EditorFixture::release(int x, int y, std::uint32_t bits) { headless::mouseUp(window(), x, y, bits); }

}  // namespace vastrel::test::toolkit
