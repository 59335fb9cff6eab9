// The module's front door: the host calls VSTPluginMain (or its old name main) once per instance.
#include "plugin/entry.h"

#include "plugin/vastrel_edit.h"

extern "C" VASTREL_EXPORT vst::AEffect* VSTCALLBACK VSTPluginMain(vst::audioMasterCallback audioMaster) {
  // A host that cannot say its version is not one we serve.
  if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  vst::AudioEffect* effect = createEffectInstance(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}

#if VASTREL_MODULE && !defined(_WIN32)
// Older hosts look for "main". C++ reserves that name, so the alias gets it through the
// assembler; on Windows the module definition file exports the same function under both names.
// Only the module has it: a test program linking the plug-in has a main of its own.
extern "C" VASTREL_EXPORT vst::AEffect* vastrelMainAlias(vst::audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
