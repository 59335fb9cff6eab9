// The effect as the host sees it: three automatable parameters, a bank of eight programs, the
// identity answers, and the engine that does the audio. Everything below is reached through
// the base's dispatcher; thread labels as in vst/audioeffect.h.
#pragma once

#include <memory>

#include "engine/program_bank.h"
#include "engine/vastrel_engine.h"
#include "vst/audioeffectx.h"

class Vastrel : public vst::AudioEffectX {
public:
  /// [control] Builds the engine and the bank and applies program 0; std::bad_alloc leaves
  /// nothing behind.
  explicit Vastrel(vst::audioMasterCallback audioMaster);
  /// [control]
  ~Vastrel() override;

  /// [control] Between blocks.
  void suspend() override;
  /// [control] Nothing is cleared, so the delay history carries on.
  void resume() override;
  /// [audio]
  void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) override;

  /// [any] Every change, whatever its source, ends here.
  void setParameter(vst::VstInt32 index, float value) override;
  /// [any]
  float getParameter(vst::VstInt32 index) override;
  /// [any] A number outside 0 .. 7 changes nothing.
  void setProgram(vst::VstInt32 program) override;
  /// [any]
  vst::VstInt32 getProgram() override;
  /// [any]
  void setProgramName(char* name) override;
  /// [any]
  void getProgramName(char* name) override;
  /// [any]
  void getParameterLabel(vst::VstInt32 index, char* label) override;
  /// [any]
  void getParameterDisplay(vst::VstInt32 index, char* text) override;
  /// [any]
  void getParameterName(vst::VstInt32 index, char* text) override;
  /// [any]
  bool getProgramNameIndexed(vst::VstInt32 category, vst::VstInt32 index, char* text) override;

  /// [audio] Events are not looked at; -1 tells the host so.
  vst::VstInt32 processEvents(vst::VstEvents* events) override;
  /// [any]
  bool getEffectName(char* name) override;
  /// [any]
  bool getVendorString(char* text) override;
  /// [any]
  bool getProductString(char* text) override;
  /// [any]
  vst::VstInt32 getVendorVersion() override;
  /// [any]
  vst::VstInt32 canDo(char* text) override;
  /// [control]
  vst::VstInt32 getPlugCategory() override;

  /// [any] The engine, for tests and tools that look at the audio state directly.
  const VastrelEngine& getEngine() const { return *engine; }
  /// [any] A program record of the bank (0..7), for tests.
  const VastrelProgram& getProgramRecord(int program) const { return programs->record(program); }

protected:
  /// [any] Called after every parameter change and for each value a program change applies,
  /// with the value as the caller passed it (any index); a front that shows the parameters
  /// follows from here. The effect alone shows nothing, and while it is being built no
  /// override is reached.
  virtual void showParameter(vst::VstInt32 /*index*/, float /*value*/) {}

  std::unique_ptr<VastrelEngine> engine;
  std::unique_ptr<vastrel::ProgramBank> programs;
};
