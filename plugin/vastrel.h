// The effect as the host sees it: three automatable parameters, a bank of eight programs, the
// identity answers, and the engine that does the audio. Everything below is reached through
// the base's dispatcher.
#pragma once

#include <memory>

#include "engine/vastrel_engine.h"
#include "plugin/vastrel_program.h"
#include "vst/audioeffectx.h"

class Vastrel : public vst::AudioEffectX {
public:
  /// Builds the engine and the bank and applies program 0; std::bad_alloc leaves nothing behind.
  explicit Vastrel(vst::audioMasterCallback audioMaster);
  ~Vastrel() override;

  void suspend() override;
  void resume() override;
  void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) override;

  void setParameter(vst::VstInt32 index, float value) override;
  float getParameter(vst::VstInt32 index) override;
  void setProgram(vst::VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(vst::VstInt32 index, char* label) override;
  void getParameterDisplay(vst::VstInt32 index, char* text) override;
  void getParameterName(vst::VstInt32 index, char* text) override;
  bool getProgramNameIndexed(vst::VstInt32 category, vst::VstInt32 index, char* text) override;

  vst::VstInt32 processEvents(vst::VstEvents* events) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::VstInt32 getVendorVersion() override;
  vst::VstInt32 canDo(char* text) override;
  vst::VstInt32 getPlugCategory() override;

  /// The engine, for tests and tools that look at the audio state directly.
  const VastrelEngine& getEngine() const { return *engine; }
  /// A program record of the bank (0..7), for tests.
  const VastrelProgram& getProgramRecord(int program) const { return programs[program]; }

protected:
  std::unique_ptr<VastrelEngine> engine;
  std::unique_ptr<VastrelProgram[]> programs;
};
