// The effect as the host sees it: three automatable parameters, a bank of eight programs, the
// identity answers, and the engine that does the audio. Everything below is reached through
// the base's dispatcher; thread labels as in vst/audioeffect.h.
#pragma once

#include <memory>

#include "engine/vastrel_engine.h"
#include "plugin/program_record.h"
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
  /// [any]
  void setProgram(vst::VstInt32 program) override;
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
  const VastrelProgram& getProgramRecord(int program) const { return programs[program]; }

protected:
  std::unique_ptr<VastrelEngine> engine;
  std::unique_ptr<VastrelProgram[]> programs;
};
