// The 2.x extension of the effect base: identity, capabilities and the later requests, each
// with the answer a plug-in gives when it does not override it. Thread labels as in
// audioeffect.h.
#pragma once

#include "vst/audioeffect.h"

namespace vst {

struct VstEvents;
struct VstPinProperties;
struct VstParameterProperties;
struct VstSpeakerArrangement;

class AudioEffectX : public AudioEffect {
public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

  /// [any] The 2.x requests; everything else goes to the base.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  /// [audio] effProcessEvents.
  virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
  /// [any]
  virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
  /// [any]
  virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
  /// [any] The category travels in the request's value.
  virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) { return false; }
  /// [control]
  virtual bool getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
  /// [control]
  virtual bool getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
  /// [control]
  virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
  /// [control]
  virtual bool setBypass(bool /*onOff*/) { return false; }
  /// [any]
  virtual bool getEffectName(char* /*name*/) { return false; }
  /// [any]
  virtual bool getVendorString(char* /*text*/) { return false; }
  /// [any]
  virtual bool getProductString(char* /*text*/) { return false; }
  /// [any]
  virtual VstInt32 getVendorVersion() { return 0; }
  /// [any]
  virtual VstIntPtr vendorSpecific(VstInt32, VstIntPtr, void*, float) { return 0; }
  /// [any] A missing text is no capability.
  virtual VstInt32 canDo(char* /*text*/) { return 0; }
  /// [control]
  virtual VstInt32 getGetTailSize() { return 0; }
  /// [control]
  virtual bool getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*p*/) { return false; }
  /// [control]
  virtual VstInt32 getVstVersion() { return kVstVersion; }
  /// [ui] True when the editor wants the keyboard; effKeysRequired asks the opposite.
  virtual bool keysRequired() { return false; }
  /// [any]
  virtual VstInt32 beginSetProgram() { return 0; }
  /// [any]
  virtual VstInt32 endSetProgram() { return 0; }
  /// [control] No arrangement is offered: both of the host's pointers are cleared.
  virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput);
  /// [control]
  virtual bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
  /// [control] Never during a block.
  virtual bool setBlockSizeAndSampleRate(VstInt32 newBlockSize, float newSampleRate);
  /// [control]
  virtual bool setProcessPrecision(VstInt32 /*precision*/) { return false; }
};

}  // namespace vst
