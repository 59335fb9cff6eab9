// A plug-in binary opened at run time the way a host opens it (dlopen, LoadLibrary), the
// symbols it exports, and the call of its entry point. Only the binary interface header is seen
// here: nothing of the plug-in's own classes. Every program that loads the plug-in (the
// renderer, the benchmark host, the black-box tests) opens it through this.
#pragma once

#include <string>

#include "vst/aeffect.h"

namespace vastrel::host {

/// The entry point's signature: VSTPluginMain, or its old name main.
using EntryProc = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback);

/// [control] The plug-in file, opened on construction and released on destruction (or by unload).
class PluginModule {
public:
  /// A path as the build names it; under wine a Unix path is reached through the Z: drive.
  explicit PluginModule(std::string path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool isLoaded() const { return handle != nullptr; }
  const std::string& path() const { return filePath; }
  /// Why loading failed, in the loader's words; empty when it succeeded.
  const std::string& loadError() const { return error; }
  /// The loader's handle (an HMODULE on Windows), null when not loaded.
  void* nativeHandle() const { return handle; }

  /// The exported symbol of that name, or null.
  void* symbol(const char* name) const;
  /// The exported entry point of that name, or null.
  EntryProc entry(const char* name = "VSTPluginMain") const;
  /// True when the address lies inside this module's image (not the test program's, not libc's).
  bool containsAddress(const void* address) const;
  /// Releases the module now; the destructor then does nothing.
  void unload();

private:
  std::string filePath;
  std::string error;
  void* handle = nullptr;
};

/// [control] Calls the entry point with the host's callback, as a host does once per instance:
/// the effect's descriptor, or null when there is no entry point or it made no effect.
vst::AEffect* callEntry(EntryProc entry, vst::audioMasterCallback callback);

}  // namespace vastrel::host
