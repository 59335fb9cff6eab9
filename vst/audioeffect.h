// The effect base: owns the descriptor the host holds, turns the host's raw C calls into virtual
// calls on the effect object, and gives every request a safe default answer.
//
// Each entry point's declaration names the thread it is called on: [audio] the host's audio
// thread, [control] the host's main thread (never during a block where it says so), [ui] the
// thread that opened the editor, [any] whichever thread the host likes, the audio thread
// included. Calls without a label happen while the effect is being built.
#pragma once

#include <atomic>

#include "vst/aeffect.h"
#include "vst/aeffeditor.h"

namespace vst {

class AudioEffect {
public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  /// Deletes an attached editor, last of all the effect's parts.
  virtual ~AudioEffect();

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  /// [any] Routes one host request to the virtual below that answers it, on the caller's thread.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  /// [control] effOpen.
  virtual void open() {}
  /// [control] effClose, the last call the host makes on this instance; the entry deletes the
  /// effect afterwards.
  virtual void close() {}
  /// [control] effMainsChanged off, between blocks.
  virtual void suspend() {}
  /// [control] effMainsChanged on, before the next block.
  virtual void resume() {}

  /// [control] Never during a block.
  virtual void setSampleRate(float newRate) { sampleRate = newRate; }
  /// [control] Never during a block.
  virtual void setBlockSize(VstInt32 newSize) { blockSize = newSize; }
  /// [any]
  virtual float getSampleRate() { return sampleRate; }
  /// [any]
  virtual VstInt32 getBlockSize() { return blockSize; }

  /// [audio]
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  /// [audio] Double precision is not offered (the flag stays clear); a host that calls anyway
  /// gets nothing.
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}

  /// [any] Automation, the UI thread, sometimes the audio thread.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  /// [any]
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  /// [ui] Applies the value as a host change would, then tells the host it was the user's.
  virtual void setParameterAutomated(VstInt32 index, float value);

  /// [any]
  virtual VstInt32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
  /// [any]
  virtual void setProgram(VstInt32 program) { curProgram.store(program, std::memory_order_relaxed); }
  /// [any]
  virtual void setProgramName(char* /*name*/) {}
  /// [any]
  virtual void getProgramName(char* name) { name[0] = 0; }
  /// [any]
  virtual void getParameterLabel(VstInt32 /*index*/, char* label) { label[0] = 0; }
  /// [any]
  virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { text[0] = 0; }
  /// [any]
  virtual void getParameterName(VstInt32 /*index*/, char* text) { text[0] = 0; }
  /// [any] No chunks are offered.
  virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  /// [any]
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

  virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  virtual void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
  virtual void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
  virtual void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
  virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }

  /// Attaches the editor (owned from now on) and tells the host there is one.
  virtual void setEditor(AEffEditor* newEditor);
  /// [any]
  virtual AEffEditor* getEditor() { return editor; }
  /// [any]
  virtual AEffect* getAeffect() { return &cEffect; }

  /// [ui] Brackets a user gesture on a parameter for the host.
  virtual bool beginEdit(VstInt32 index);
  /// [ui]
  virtual bool endEdit(VstInt32 index);

  /// [any] Recovers the effect from a descriptor the host passed; null for anything that is not ours.
  static AudioEffect* fromDescriptor(AEffect* effect);

protected:
  void setFlag(VstInt32 flag, bool state);
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

  float sampleRate = 44100.0f;
  AEffEditor* editor = nullptr;
  audioMasterCallback audioMaster = nullptr;
  VstInt32 numPrograms = 0;
  VstInt32 numParams = 0;
  /// Program changes and parameter writes may come from different threads at once.
  std::atomic<VstInt32> curProgram{0};
  VstInt32 blockSize = 1024;
  AEffect cEffect{};
};

}  // namespace vst
