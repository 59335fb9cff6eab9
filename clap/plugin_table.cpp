// The C side of the plug-in: the factory, the plug-in table and the extension tables. Every
// callback finds its instance through the plug-in pointer, checks it, and calls one member.
#include <cstring>
#include <new>

#include "clap/vastrel_clap.h"
#include "engine/parameters.h"

namespace vastrel::clapfront {

using namespace clap;

VastrelClap* VastrelClap::from(const clap_plugin_t* plugin) {
  return plugin ? static_cast<VastrelClap*>(plugin->plugin_data) : nullptr;
}

namespace {

/// Calls `member` on the instance, or answers `fallback` for a plug-in pointer that is none.
template <typename Result, typename Call>
Result with(const clap_plugin_t* plugin, Result fallback, Call call) {
  VastrelClap* instance = VastrelClap::from(plugin);
  return instance ? call(*instance) : fallback;
}

// ---- Extensions --------------------------------------------------------------------------------

const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t* p, bool isInput) {
      return with(p, 0u, [&](VastrelClap& v) { return v.audioPortCount(isInput); });
    },
    [](const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
      return with(p, false, [&](VastrelClap& v) { return v.audioPortInfo(index, isInput, info); });
    },
};

const clap_plugin_params_t kParams = {
    [](const clap_plugin_t* p) {
      return with(p, 0u, [](VastrelClap&) { return static_cast<std::uint32_t>(kNumParams); });
    },
    [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
      return with(p, false, [&](VastrelClap& v) { return v.paramInfo(index, info); });
    },
    [](const clap_plugin_t* p, clap_id id, double* value) {
      return with(p, false, [&](VastrelClap& v) { return v.paramValue(id, value); });
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t capacity) {
      return with(p, false, [&](VastrelClap& v) { return v.valueToText(id, value, text, capacity); });
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
      return with(p, false, [&](VastrelClap& v) { return v.textToValue(id, text, value); });
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
      with(p, 0, [&](VastrelClap& v) {
        v.flush(in, out);
        return 0;
      });
    },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) {
      return with(p, false, [&](VastrelClap& v) { return v.saveState(stream); });
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) {
      return with(p, false, [&](VastrelClap& v) { return v.loadState(stream); });
    },
};

const clap_plugin_latency_t kLatency = {
    [](const clap_plugin_t* p) { return with(p, 0u, [](VastrelClap& v) { return v.latency(); }); },
};

const clap_plugin_tail_t kTail = {
    [](const clap_plugin_t* p) { return with(p, 0u, [](VastrelClap& v) { return v.tail(); }); },
};

#if defined(_WIN32)
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

const clap_plugin_gui_t kGui = {
    [](const clap_plugin_t* p, const char* api, bool isFloating) {
      return with(p, false, [&](VastrelClap& v) { return v.guiApiSupported(api, isFloating); });
    },
    [](const clap_plugin_t* p, const char** api, bool* isFloating) {
      if (!VastrelClap::from(p) || !api || !isFloating) return false;
      *api = kWindowApi;
      *isFloating = false;
      return true;
    },
    [](const clap_plugin_t* p, const char* api, bool isFloating) {
      return with(p, false, [&](VastrelClap& v) { return v.guiCreate(api, isFloating); });
    },
    [](const clap_plugin_t* p) {
      with(p, 0, [](VastrelClap& v) {
        v.guiDestroy();
        return 0;
      });
    },
    // The editor has one size in pixels; the host scales nothing of ours.
    [](const clap_plugin_t*, double) { return false; },
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
      return with(p, false, [&](VastrelClap& v) { return v.guiSize(width, height); });
    },
    [](const clap_plugin_t*) { return false; },
    // Hints that say so, for hosts that ask before they know can_resize's answer.
    [](const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
      if (!VastrelClap::from(p) || !hints) return false;
      *hints = {false, false, false, 0, 0};
      return true;
    },
    // Not resizable: nothing to adjust to.
    [](const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return false; },
    [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
      return with(p, false, [&](VastrelClap& v) { return v.guiSetSize(width, height); });
    },
    [](const clap_plugin_t* p, const clap_window_t* window) {
      return with(p, false, [&](VastrelClap& v) { return v.guiSetParent(window); });
    },
    // Embedded only: there is no floating window to keep above another.
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    // The window lives inside the host's, which the host shows and hides.
    [](const clap_plugin_t* p) { return VastrelClap::from(p) != nullptr; },
    [](const clap_plugin_t* p) { return VastrelClap::from(p) != nullptr; },
};

const clap_plugin_timer_support_t kTimerSupport = {
    [](const clap_plugin_t* p, clap_id timer) {
      with(p, 0, [&](VastrelClap& v) {
        v.onTimer(timer);
        return 0;
      });
    },
};

#if !defined(_WIN32)
const clap_plugin_posix_fd_support_t kFdSupport = {
    [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) {
      with(p, 0, [&](VastrelClap& v) {
        v.onFd(fd, flags);
        return 0;
      });
    },
};
#endif

struct NamedExtension {
  const char* id;
  const void* table;
};

const NamedExtension kExtensions[] = {
    {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
    {CLAP_EXT_PARAMS, &kParams},
    {CLAP_EXT_STATE, &kState},
    {CLAP_EXT_LATENCY, &kLatency},
    {CLAP_EXT_TAIL, &kTail},
    {CLAP_EXT_GUI, &kGui},
    {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
#if !defined(_WIN32)
    {CLAP_EXT_POSIX_FD_SUPPORT, &kFdSupport},
#endif
};

// ---- The plug-in table -------------------------------------------------------------------------

clap_plugin_t makeTable(VastrelClap* instance) {
  clap_plugin_t table{};
  table.desc = &descriptor();
  table.plugin_data = instance;
  table.init = [](const clap_plugin_t* p) { return with(p, false, [](VastrelClap& v) { return v.init(); }); };
  table.destroy = [](const clap_plugin_t* p) { delete VastrelClap::from(p); };
  table.activate = [](const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    return with(p, false, [&](VastrelClap& v) { return v.activate(rate, minFrames, maxFrames); });
  };
  table.deactivate = [](const clap_plugin_t* p) {
    with(p, 0, [](VastrelClap& v) {
      v.deactivate();
      return 0;
    });
  };
  table.start_processing = [](const clap_plugin_t* p) {
    return with(p, false, [](VastrelClap& v) { return v.startProcessing(); });
  };
  table.stop_processing = [](const clap_plugin_t* p) {
    with(p, 0, [](VastrelClap& v) {
      v.stopProcessing();
      return 0;
    });
  };
  table.reset = [](const clap_plugin_t* p) {
    with(p, 0, [](VastrelClap& v) {
      v.reset();
      return 0;
    });
  };
  table.process = [](const clap_plugin_t* p, const clap_process_t* process) {
    return with<clap_process_status>(p, CLAP_PROCESS_ERROR, [&](VastrelClap& v) { return v.process(process); });
  };
  table.get_extension = [](const clap_plugin_t* p, const char* id) -> const void* {
    if (!VastrelClap::from(p) || !id) return nullptr;
    for (const NamedExtension& extension : kExtensions)
      if (std::strcmp(extension.id, id) == 0) return extension.table;
    return nullptr;
  };
  table.on_main_thread = [](const clap_plugin_t* p) {
    with(p, 0, [](VastrelClap& v) {
      v.onMainThread();
      return 0;
    });
  };
  return table;
}

// ---- Factory and entry -------------------------------------------------------------------------

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) { return 1u; },
    [](const clap_plugin_factory_t*, std::uint32_t index) { return index == 0 ? &descriptor() : nullptr; },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t* {
      if (!host || !id || std::strcmp(id, kClapId) != 0) return nullptr;
      // A host of another major version lays out what it hands us differently.
      if (host->clap_version.major < 1) return nullptr;
      VastrelClap* instance = new (std::nothrow) VastrelClap(host);
      return instance ? instance->table() : nullptr;
    },
};

}  // namespace

// Nothing is loaded or started before the first instance: a scan costs nothing.
bool entryInit(const char* /*pluginPath*/) { return true; }

void entryDeinit() {}

const void* entryFactory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

VastrelClap::VastrelClap(const clap_host_t* clapHost) : plugin(makeTable(this)), host(clapHost) {}

const clap_plugin_entry_t& pluginEntry() {
  static constexpr clap_plugin_entry_t kEntry = {CLAP_VERSION, entryInit, entryDeinit, entryFactory};
  return kEntry;
}

}  // namespace vastrel::clapfront
