// The effect behind the CLAP plug-in: the engine and the program bank every front end shares,
// seen by the editor as the vst layer's AudioEffect, as in the VST build. A change made with the
// mouse goes to the listener instead of a host callback: CLAP hears of parameter changes through
// events. Host-side changes are applied here and shown by the editor at its next tick.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "engine/program_bank.h"
#include "engine/vastrel_engine.h"
#include "vst/audioeffect.h"

class AEffGUIEditor;

namespace vastrel::clapfront {

class ClapEffect : public vst::AudioEffect {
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

  /// [control] Builds the engine (44100 Hz until the host activates us) and the bank with
  /// program 0 applied; std::bad_alloc propagates with nothing leaked.
  explicit ClapEffect(Listener& listener);
  /// [control] The bank goes before the engine; the base deletes the editor last.
  ~ClapEffect() override;

  /// [control] The editor that follows every change; set once, before any audio.
  void attachEditor(AEffGUIEditor* editor) { guiEditor = editor; }

  /// [control] While no block runs: the LFO step for the rate, and the delays for it at once,
  /// since a CLAP host gives the rate with each activation.
  void setRate(float hostSampleRate);
  /// [any] A host's change: into the current program and the live state, then the editor.
  void applyParameter(int index, float value);
  /// [control] Makes `program` current (0 .. 7) and shows its values.
  void selectProgram(int program);
  /// [control] A whole bank, as a saved state holds it: the live state goes from the current
  /// program's values straight to the new current program's, never through a third program's.
  void restoreBank(const std::array<std::array<float, kNumParams>, kNumPrograms>& values,
                   const std::array<const char*, kNumPrograms>& names, int current);

  VastrelEngine& getEngine() { return *engine; }
  const VastrelEngine& getEngine() const { return *engine; }
  const ProgramBank& bank() const { return *programs; }
  ProgramBank& bank() { return *programs; }

  /// Never called: the audio goes to the engine directly.
  void processReplacing(float** /*inputs*/, float** /*outputs*/, vst::VstInt32 /*sampleFrames*/) override {}
  /// [ui] The editor's change: applied like any other, then told to the listener.
  void setParameterAutomated(vst::VstInt32 index, float value) override;
  /// [any] The live value the editor shows.
  float getParameter(vst::VstInt32 index) override { return programs->getParameter(index); }
  /// [ui]
  bool beginEdit(vst::VstInt32 index) override;
  /// [ui]
  bool endEdit(vst::VstInt32 index) override;

private:
  Listener& listener;
  std::unique_ptr<VastrelEngine> engine;
  std::unique_ptr<ProgramBank> programs;
  AEffGUIEditor* guiEditor = nullptr;
  /// The host's rate: set while no block runs, read by Size changes on any thread.
  std::atomic<float> hostRate{44100.0f};
};

}  // namespace vastrel::clapfront
