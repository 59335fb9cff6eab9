// The module's front door: the host calls VSTPluginMain (or its old name main, which the module
// gets from its link: see plugin/CMakeLists.txt) once per instance.
#include "plugin/entry.h"

#include "plugin/vastrel_edit.h"
#include "resources/embedded.h"
#include "toolkit/platform/platform.h"

extern "C" VASTREL_EXPORT vst::AEffect* VSTCALLBACK VSTPluginMain(vst::audioMasterCallback audioMaster) {
  // A host that cannot say its version is not one we serve.
  if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  // The editor's pictures, where the backend has no module resources to find them in.
  vastrel::toolkit::platform::setResourceLookup(&vastrel::findEmbeddedPicture);
  vst::AudioEffect* effect = createEffectInstance(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}
