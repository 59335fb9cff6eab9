#include "vst/audioeffectx.h"

namespace vst {

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput) {
  if (pluginInput) *pluginInput = nullptr;
  if (pluginOutput) *pluginOutput = nullptr;
  return false;
}

bool AudioEffectX::setBlockSizeAndSampleRate(VstInt32 newBlockSize, float newSampleRate) {
  blockSize = newBlockSize;
  sampleRate = newSampleRate;
  return true;
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  auto* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effIdentify:  // control thread; an old handshake every host still sends
      return fourCharCode('N', 'v', 'E', 'f');
    case effProcessEvents:  // audio thread
      return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:  // any host thread
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:  // any host thread
      return text && string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:  // any host thread; the category travels in value
      return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetInputProperties:  // control thread
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:  // control thread
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:  // control thread
      return getPlugCategory();
    case effSetSpeakerArrangement:  // control thread
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effSetBlockSizeAndSampleRate:  // control thread, never during a block
      return setBlockSizeAndSampleRate(static_cast<VstInt32>(value), opt) ? 1 : 0;
    case effSetBypass:  // control thread
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:  // any host thread
      return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:  // any host thread
      return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:  // any host thread
      return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:  // any host thread
      return getVendorVersion();
    case effVendorSpecific:  // any host thread
      return vendorSpecific(index, value, ptr, opt);
    case effCanDo:  // any host thread; a missing text is no capability
      return text ? canDo(text) : -1;
    case effGetTailSize:  // control thread
      return getGetTailSize();
    case effGetParameterProperties:  // control thread
      return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effKeysRequired:  // UI thread; the request asks the opposite of the virtual
      return keysRequired() ? 0 : 1;
    case effGetVstVersion:  // control thread
      return getVstVersion();
    case effEditKeyDown:  // UI thread
    case effEditKeyUp: {
      if (!editor) return 0;
      VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
      const bool handled = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
      return handled ? 1 : 0;
    }
    case effSetEditKnobMode:  // UI thread; the editor keeps the mode it sets itself
      return 0;
    case effBeginSetProgram:  // any host thread
      return beginSetProgram();
    case effEndSetProgram:  // any host thread
      return endSetProgram();
    case effGetSpeakerArrangement:  // control thread; value and ptr each point at the host's pointer
      return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                   static_cast<VstSpeakerArrangement**>(ptr))
                 ? 1
                 : 0;
    case effSetProcessPrecision:  // control thread
      return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

}  // namespace vst
