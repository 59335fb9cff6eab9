#pragma once

#include "vst/aeffect.h"

#if defined(_WIN32)
#define VASTREL_EXPORT
#else
#define VASTREL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VASTREL_EXPORT vst::AEffect* VSTCALLBACK VSTPluginMain(vst::audioMasterCallback audioMaster);
