#pragma once

#include "vst/aeffect.h"

#if defined(_WIN32)
#define VASTREL_EXPORT
#else
#define VASTREL_EXPORT __attribute__((visibility("default")))
#endif

/// [control] The host thread that loads the plug-in, once per instance (also under the old name
/// main). Thread labels as in vst/audioeffect.h.
extern "C" VASTREL_EXPORT vst::AEffect* VSTCALLBACK VSTPluginMain(vst::audioMasterCallback audioMaster);
