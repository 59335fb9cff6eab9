// The editor as an LV2 UI. ADEditor talks to an effect through the vst layer's AudioEffect
// (getParameter, setParameterAutomated, the edit brackets); here that effect is a stand-in that
// holds the last value of each control port and turns the editor's changes into port writes to
// the host. The UI never sees the plug-in instance, so it works where hosts run UIs in a
// process of their own.
#pragma once

#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>

#include "engine/parameters.h"
#include "vst/audioeffect.h"

class ADEditor;

namespace vastrel::lv2 {

/// What the UI needs of its host: the port write function and, if offered, the touch feature.
struct UiHost {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch* touch = nullptr;
};

class VastrelLv2Ui : public vst::AudioEffect {
public:
  /// [ui] Creates the editor (its pictures and timer); std::bad_alloc propagates.
  explicit VastrelLv2Ui(const UiHost& host);
  /// [ui] Closes the window if it is open; the base deletes the editor.
  ~VastrelLv2Ui() override;

  /// [ui] Opens the editor's window inside the host's `parent` (an X window id on X11).
  bool open(void* parent);
  /// [ui] The editor's own window, for the host to embed; null while none is open.
  void* widget();
  /// [ui] The window's size in pixels.
  int width();
  int height();

  /// [ui] A value the host has for a control port; the control shows it at the editor's next
  /// tick. Anything but a float for one of our control ports is ignored.
  void portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);
  /// [ui] The host's idle call: input, timer ticks and painting happen here. 0 while the window
  /// is open, 1 once it is gone.
  int idle();

  ADEditor* getAdEditor() const { return adEditor; }

  /// Never called: the UI has no audio.
  void processReplacing(float** /*inputs*/, float** /*outputs*/, vst::VstInt32 /*sampleFrames*/) override {}
  /// [ui] The editor's change of a control: remembered and written to the host's port.
  void setParameter(vst::VstInt32 index, float value) override;
  /// [ui] The value the editor shows when its window opens.
  float getParameter(vst::VstInt32 index) override;
  /// [ui] A drag starts or ends: the host hears of it through the touch feature, if it has one.
  bool beginEdit(vst::VstInt32 index) override;
  bool endEdit(vst::VstInt32 index) override;

private:
  static bool isControl(vst::VstInt32 index) { return index >= 0 && index < kNumParams; }

  UiHost host;
  ADEditor* adEditor = nullptr;  // owned by the base, as an effect owns its editor
  std::array<float, kNumParams> values{kParameterDefaults[0], kParameterDefaults[1], kParameterDefaults[2]};
};

}  // namespace vastrel::lv2
