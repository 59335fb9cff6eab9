// The LV2 UI's descriptor and its stand-in effect on the headless backend: what the host passes
// at instantiate, port writes from a drag, touch brackets, and port events that reach the knobs
// at the editor's next tick. The real window on X11 is lv2_ui_x11_test's business.
#include <gtest/gtest.h>

#include <lv2/ui/ui.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/adeditor.h"
#include "engine/parameters.h"
#include "identity/identity.h"
#include "lv2/ports.h"
#include "lv2/vastrel_lv2_ui.h"
#include "toolkit/platform/headless.h"

// Drives the UI through its C descriptor as a host would and checks traffic both ways. What the UI
// sends lands, through three recorder callbacks, in one HostRecord that the fixture owns; what the
// host sends goes in through port_event and is read back off the editor's controls. The fixture's
// handle ties the steps together: a test stores the result of instantiate there, the helpers use
// it and TearDown cleans it up. The controls take up port events only once the test has advanced
// the headless clock.
extern "C" const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index);

namespace {

namespace headless = vastrel::toolkit::headless;
using vastrel::toolkit::platform::kLeftButton;

/// Drawing order of the editor's controls in its frame.
enum ViewIndex { kCredits = 0, kSizeKnob, kDryWetKnob, kSizeLabel, kDryWetLabel, kOnOffButton };

/// Everything the UI told its host, in order.
struct HostRecord {
  // Size and format are kept beside the value so a test can check that the UI sent a plain float
  // under protocol 0.
  struct Write {
    std::uint32_t port;
    std::uint32_t size;
    std::uint32_t format;
    float value;
  };
  // Comparable, so a test can match the whole sequence of grabs and releases at once, order and
  // count included.
  struct Touch {
    std::uint32_t port;
    bool grabbed;
    bool operator==(const Touch&) const = default;
  };
  std::vector<Write> writes;
  std::vector<Touch> touches;
  std::vector<std::pair<int, int>> sizes;
};

// The controller is the fixture's record, handed over at instantiate. A write of any size other
// than a float's is still recorded, with value 0 and its real size, and its buffer is not read.
void recordWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  float value = 0.0f;
  if (size == sizeof value) std::memcpy(&value, buffer, sizeof value);
  static_cast<HostRecord*>(controller)->writes.push_back({port, size, format, value});
}

// The handle here is the one stored in the LV2UI_Touch struct, which points at the record; it is
// not the UI's own handle.
void recordTouch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
  static_cast<HostRecord*>(handle)->touches.push_back({port, grabbed});
}

// Returning 0 tells the UI that the resize was accepted.
int recordResize(LV2UI_Feature_Handle handle, int width, int height) {
  static_cast<HostRecord*>(handle)->sizes.emplace_back(width, height);
  return 0;
}

class Lv2UiGlue : public ::testing::Test {
protected:
  void SetUp() override {
    // The counts are compared with this baseline rather than with zero, so windows or timers alive
    // before the test do not fail it.
    windowsBefore = headless::liveWindowCount();
    timersBefore = headless::liveTimerCount();
  }
  void TearDown() override {
    // Cleanup has to run before the counts are read. A test whose instantiate was refused leaves
    // handle null and skips it.
    if (handle) descriptor->cleanup(handle);
    EXPECT_EQ(headless::liveWindowCount(), windowsBefore) << "a window outlived its UI";
    EXPECT_EQ(headless::liveTimerCount(), timersBefore) << "a timer outlived its UI";
  }

  /// Instantiates as a host would, with the features in `uris` (parent, touch, resize).
  LV2UI_Handle instantiate(const std::vector<const char*>& uris, const char* pluginUri = vastrel::kPluginUri) {
    // Both vectors die when this call returns, but the data the features point at are fixture
    // members and live on. The returned handle is not stored here; the caller must assign it, or
    // TearDown will not clean it up.
    std::vector<LV2_Feature> features;
    for (const char* uri : uris) {
      if (std::strcmp(uri, LV2_UI__parent) == 0) features.push_back({uri, &parentWindow});
      if (std::strcmp(uri, LV2_UI__touch) == 0) features.push_back({uri, &touch});
      if (std::strcmp(uri, LV2_UI__resize) == 0) features.push_back({uri, &resize});
      if (std::strcmp(uri, LV2_UI__idleInterface) == 0) features.push_back({uri, nullptr});
    }
    // Pointers are taken only after features is complete, because a later push_back could
    // reallocate it and leave them dangling.
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature& f : features) list.push_back(&f);
    // LV2 feature arrays end with a null pointer.
    list.push_back(nullptr);
    // Cleared so that a refused call cannot leave the previous window's widget in place.
    widget = nullptr;
    return descriptor->instantiate(descriptor, pluginUri, "/nowhere/", recordWrite, &record, &widget, list.data());
  }

  vastrel::lv2::VastrelLv2Ui* ui() const { return static_cast<vastrel::lv2::VastrelLv2Ui*>(handle); }
  headless::Window* window() const { return headless::windowFromHandle(widget); }
  // Takes a ViewIndex and needs an open editor. The cast gives null if the view at that index is
  // not a control.
  CControl* control(int index) const {
    return dynamic_cast<CControl*>(ui()->getAdEditor()->getFrame()->getView(index));
  }
  void portEvent(std::uint32_t port, float value) { descriptor->port_event(handle, port, sizeof value, 0, &value); }
  int idle() const {
    const auto* idleInterface =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    return idleInterface->idle(handle);
  }

  const LV2UI_Descriptor* descriptor = lv2ui_descriptor(0);
  HostRecord record;
  LV2UI_Touch touch{&record, recordTouch};
  LV2UI_Resize resize{&record, recordResize};
  int parentWindow = 0;  // any address stands for the host's window on the headless backend
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle handle = nullptr;
  int windowsBefore = 0;
  int timersBefore = 0;
};

TEST_F(Lv2UiGlue, DescriptorNamesTheEditorAndOffersOnlyTheIdleInterface) {
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(descriptor->URI, vastrel::kEditorUri);
  EXPECT_EQ(lv2ui_descriptor(1), nullptr);
  EXPECT_EQ(lv2ui_descriptor(0xFFFFFFFFu), nullptr);
  EXPECT_NE(descriptor->extension_data(LV2_UI__idleInterface), nullptr);
  EXPECT_EQ(descriptor->extension_data(LV2_UI__showInterface), nullptr);
  EXPECT_EQ(descriptor->extension_data("urn:nothing"), nullptr);
}

TEST_F(Lv2UiGlue, OpensInTheParentAndTellsTheHostItsSize) {
  handle = instantiate({LV2_UI__parent, LV2_UI__idleInterface, LV2_UI__resize});
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(window(), nullptr) << "the widget should be the editor's own window";
  EXPECT_EQ(headless::parentOf(window()), &parentWindow);
  EXPECT_EQ(headless::widthOf(window()), 171);
  EXPECT_EQ(headless::heightOf(window()), 149);
  // Exactly one resize request: a repeated one would fail here too.
  EXPECT_EQ(record.sizes, (std::vector<std::pair<int, int>>{{171, 149}}));
  EXPECT_EQ(idle(), 0);
  // Before the host says anything, the controls show the defaults.
  EXPECT_FLOAT_EQ(control(kOnOffButton)->getValue(), vastrel::kParameterDefaults[0]);
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), vastrel::kParameterDefaults[1]);
  EXPECT_FLOAT_EQ(control(kDryWetKnob)->getValue(), vastrel::kParameterDefaults[2]);
}

// Refused results are compared directly and never stored in handle, so only the last, successful
// instance is left for TearDown.
TEST_F(Lv2UiGlue, WithoutAParentOrForAnotherPluginThereIsNoUi) {
  EXPECT_EQ(instantiate({LV2_UI__idleInterface}), nullptr);
  EXPECT_EQ(instantiate({LV2_UI__parent}, "urn:another:plugin"), nullptr);
  // Null plug-in URI, bundle path and feature list all at once.
  EXPECT_EQ(descriptor->instantiate(descriptor, nullptr, nullptr, recordWrite, &record, &widget, nullptr), nullptr);
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
  // No resize feature is no reason to fail.
  handle = instantiate({LV2_UI__parent});
  EXPECT_NE(handle, nullptr);
  EXPECT_TRUE(record.sizes.empty());
}

TEST_F(Lv2UiGlue, DraggingAKnobWritesItsPortInsideATouch) {
  handle = instantiate({LV2_UI__parent, LV2_UI__touch});
  ASSERT_NE(handle, nullptr);
  headless::Window* w = window();
  // The press is on the middle of the Size knob. The pointer then climbs from y = 44 to y = 30 in
  // steps of 2, which makes eight moves.
  headless::mouseDown(w, 126, 46, kLeftButton);
  for (int y = 44; y >= 30; y -= 2) headless::mouseMove(w, 126, y, kLeftButton);
  headless::mouseUp(w, 126, 30, 0);

  ASSERT_GE(record.writes.size(), 2u);
  // Starts at the default, so the first write must already exceed it; each later one must exceed
  // the write before, and a repeated value fails.
  float last = vastrel::kParameterDefaults[1];
  for (const HostRecord::Write& write : record.writes) {
    EXPECT_EQ(write.port, vastrel::lv2::kPortSize);
    EXPECT_EQ(write.size, sizeof(float));
    EXPECT_EQ(write.format, 0u);
    EXPECT_GT(write.value, last) << "an upward drag step that did not raise the value";
    last = write.value;
  }
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), last);
  EXPECT_EQ(record.touches,
            (std::vector<HostRecord::Touch>{{vastrel::lv2::kPortSize, true}, {vastrel::lv2::kPortSize, false}}));
}

TEST_F(Lv2UiGlue, ClickingTheButtonWritesTheOnOffPort) {
  handle = instantiate({LV2_UI__parent});  // no touch feature: the writes go out all the same
  ASSERT_NE(handle, nullptr);
  headless::mouseDown(window(), 35, 100, kLeftButton);
  headless::mouseUp(window(), 35, 100, 0);
  // Press and release together make one write. The button starts at 1, so a single click sends 0.
  ASSERT_EQ(record.writes.size(), 1u);
  EXPECT_EQ(record.writes[0].port, vastrel::lv2::kPortOnOff);
  EXPECT_EQ(record.writes[0].value, 0.0f);
}

TEST_F(Lv2UiGlue, PortEventsReachTheControlsAtTheNextTick) {
  handle = instantiate({LV2_UI__parent});
  ASSERT_NE(handle, nullptr);
  portEvent(vastrel::lv2::kPortSize, 0.9f);
  portEvent(vastrel::lv2::kPortDryWet, 0.2f);
  portEvent(vastrel::lv2::kPortOnOff, 0.0f);
  // The Size event has already been delivered, yet the knob must still show its default.
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.5f) << "a port event moved a control outside a tick";
  headless::advanceClock(50);
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.9f);
  EXPECT_FLOAT_EQ(control(kDryWetKnob)->getValue(), 0.2f);
  EXPECT_FLOAT_EQ(control(kOnOffButton)->getValue(), 0.0f);
  EXPECT_TRUE(record.writes.empty()) << "the host's own values were written back to it";
  // And the editor reads them again if it is opened once more.
  EXPECT_FLOAT_EQ(ui()->getParameter(vastrel::kParamSize), 0.9f);
}

// The values sent differ from all three defaults (0.5, 0.5 and 1), so one that slipped through to
// a control would show.
TEST_F(Lv2UiGlue, PortEventsThatAreNotOurControlsAreIgnored) {
  handle = instantiate({LV2_UI__parent});
  ASSERT_NE(handle, nullptr);
  const float value = 0.9f;
  const double wide = 0.9;
  descriptor->port_event(handle, vastrel::lv2::kPortSize, sizeof value, 1, &value);  // an atom protocol
  descriptor->port_event(handle, vastrel::lv2::kPortSize, sizeof wide, 0, &wide);    // not a float
  descriptor->port_event(handle, vastrel::lv2::kPortSize, sizeof value, 0, nullptr);
  for (std::uint32_t port : {static_cast<std::uint32_t>(vastrel::lv2::kPortInLeft),
                             static_cast<std::uint32_t>(vastrel::lv2::kPortOutRight), 7u, 0xFFFFFFFFu})
    descriptor->port_event(handle, port, sizeof value, 0, &value);
  descriptor->port_event(nullptr, vastrel::lv2::kPortSize, sizeof value, 0, &value);
  // Accepted events show only after a tick, so without this step the checks below would pass even
  // if the events had been taken.
  headless::advanceClock(100);
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.5f);
  EXPECT_FLOAT_EQ(control(kDryWetKnob)->getValue(), 0.5f);
  EXPECT_FLOAT_EQ(control(kOnOffButton)->getValue(), 1.0f);
}

}  // namespace
