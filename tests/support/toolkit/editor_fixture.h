// An open editor on the headless backend, ready for controls to be added and input injected.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/toolkit/recording_editor.h"
#include "toolkit/platform/headless.h"

namespace vastrel::test::toolkit {

class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override;
  /// Closes the editor, deletes the effect (and with it the editor) and checks nothing is left open.
  void TearDown() override;

  /// Adds `view` to the open frame and returns it.
  template <typename View>
  View* add(View* view) {
    frame()->addView(view);
    return view;
  }
  CFrame* frame() const { return editor->frameOrNull(); }
  vastrel::toolkit::platform::Window* window() const;
  /// Paints the window and reads pixel x, y.
  std::uint32_t paintedPixel(int x, int y);

  void press(int x, int y, std::uint32_t bits = vastrel::toolkit::platform::kLeftButton);
  void drag(int x, int y, std::uint32_t bits = vastrel::toolkit::platform::kLeftButton);
  void release(int x, int y, std::uint32_t bits = 0);

  int hostWindow = 0;  // stands in for the host's window; only its address is used
  std::unique_ptr<FakeEffect> effect;
  RecordingEditor* editor = nullptr;  // owned by the effect
};

}  // namespace vastrel::test::toolkit
