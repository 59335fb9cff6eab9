// The effect behind the CLAP plug-in: the parameters, the bank and the engine, as every front
// end has them, plus what the editor needs of an effect. The editor reaches it through the vst
// layer's AudioEffect as it does in the VST build; a change made with the mouse goes to the
// listener instead of a host callback, because CLAP hears of parameter changes through events.
#pragma once

#include "plugin/vastrel.h"

class AEffGUIEditor;

namespace vastrel::clapfront {

class ClapEffect : public Vastrel {
public:
  /// What the editor did, for the host: the plug-in queues it as output events.
  class Listener {
  public:
    virtual ~Listener() = default;
    /// [ui] The value the effect now holds for `index` after a change made with the mouse.
    virtual void editorChanged(int index, float value) = 0;
    /// [ui] A drag on `index` begins or ends.
    virtual void editorGesture(int index, bool begin) = 0;
  };

  /// [control] Builds the engine and the bank; std::bad_alloc propagates with nothing leaked.
  explicit ClapEffect(Listener& listener);

  /// [control] The editor that follows every change; set once, before any audio.
  void attachEditor(AEffGUIEditor* editor) { guiEditor = editor; }

  /// [ui] The editor's change: applied like any other, then told to the listener.
  void setParameterAutomated(vst::VstInt32 index, float value) override;
  /// [ui]
  bool beginEdit(vst::VstInt32 index) override;
  /// [ui]
  bool endEdit(vst::VstInt32 index) override;

protected:
  /// [any] The editor follows, as in the VST build.
  void showParameter(vst::VstInt32 index, float value) override;

private:
  Listener& listener;
  AEffGUIEditor* guiEditor = nullptr;
};

}  // namespace vastrel::clapfront
