#include "host/plugin_module.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace vastrel::host {

namespace {

#if defined(_WIN32)
/// CMake hands over the build tree's path. Under wine that is a Unix path, which the loader
/// only understands through wine's Z: drive; a native Windows path passes unchanged.
std::wstring toLoaderPath(const std::string& path) {
  std::string native = path;
  if (!native.empty() && native.front() == '/') native = "Z:" + native;
  std::replace(native.begin(), native.end(), '/', '\\');
  const int length = MultiByteToWideChar(CP_UTF8, 0, native.c_str(), -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, native.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}
#endif

}  // namespace

PluginModule::PluginModule(std::string path) : filePath(std::move(path)) {
#if defined(_WIN32)
  handle = LoadLibraryW(toLoaderPath(filePath).c_str());
  if (handle == nullptr) error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
#else
  handle = dlopen(filePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
  }
#endif
}

PluginModule::~PluginModule() { unload(); }

void PluginModule::unload() {
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
  handle = nullptr;
}

void* PluginModule::symbol(const char* name) const {
  if (handle == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

EntryProc PluginModule::entry(const char* name) const { return reinterpret_cast<EntryProc>(symbol(name)); }

bool PluginModule::containsAddress(const void* address) const {
  if (handle == nullptr || address == nullptr) return false;
#if defined(_WIN32)
  HMODULE owner = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &owner)) return false;
  return owner == static_cast<HMODULE>(handle);
#else
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return false;
  return std::strcmp(info.dli_fname, map->l_name) == 0;
#endif
}

vst::AEffect* callEntry(EntryProc entry, vst::audioMasterCallback callback) {
  return entry != nullptr ? entry(callback) : nullptr;
}

}  // namespace vastrel::host
