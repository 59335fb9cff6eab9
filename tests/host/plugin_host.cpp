/*
 * Loads the plug-in binary, plays the host towards it and supplies the buffers that reveal stray
 * writes. An Effect obtains its descriptor through Host::callEntry, which runs the module's entry
 * point and records which host owns the result; from then on requests go out through the
 * descriptor's function pointers, and callbacks come back through one static function that finds
 * the host and logs the call. The table of owners and the list of unclaimed calls share one mutex,
 * while each host's log has its own. The guarded buffers are filled with a known pattern before a
 * call and compared with it afterwards.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#ifndef VASTREL_PLUGIN_PATH
#error "VASTREL_PLUGIN_PATH must name the plug-in binary under test"
#endif

namespace vastrel::testhost {

namespace {

#if defined(_WIN32)
/// CMake hands over the build tree's path. Under wine that is a Unix path, which the loader
/// only understands through wine's Z: drive; a native Windows path passes unchanged.
std::wstring toLoaderPath(const std::string& path) {
  std::string native = path;
  if (!native.empty() && native.front() == '/') native = "Z:" + native;
  std::replace(native.begin(), native.end(), '/', '\\');
  // The first call only measures, and its length includes the NUL. "/b/p.dll" becomes
  // "Z:\b\p.dll", 10 characters, so length is 11 and the final resize drops the NUL. If the
  // conversion fails, length is 0, the buffer still gets one element and the result is an empty
  // path.
  const int length = MultiByteToWideChar(CP_UTF8, 0, native.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 1)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, native.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}
#endif

// The callback carries no host pointer, so effects are mapped to their hosts here. During an
// entry call the effect does not exist yet (the version query names none): such calls go to
// the host that is inside the entry call on this thread.
std::mutex registryMutex;
// The caller must hold registryMutex for as long as it uses the returned map. The same goes for
// strays() below.
std::map<const vst::AEffect*, Host*>& registry() {
  static std::map<const vst::AEffect*, Host*> hosts;
  return hosts;
}
std::vector<HostCall>& strays() {
  static std::vector<HostCall> calls;
  return calls;
}
thread_local Host* enteringHost = nullptr;

// A registered effect wins over the host inside an entry call, so an older effect calling back
// meanwhile still reaches its own host. The result is null when the effect is unknown and this
// thread is in no entry call.
Host* hostFor(const vst::AEffect* effect) {
  std::lock_guard lock(registryMutex);
  if (effect != nullptr) {
    const auto found = registry().find(effect);
    if (found != registry().end()) return found->second;
  }
  return enteringHost;
}

constexpr std::uint32_t kGuardSampleBits = 0x7FA5A5A5u;  // a quiet NaN no arithmetic produces

float guardSample() {
  float sample;
  std::memcpy(&sample, &kGuardSampleBits, sizeof sample);
  return sample;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PluginModule

PluginModule& PluginModule::shared() {
  // The module is loaded on the first call and unloaded at program exit, so all hosts and effects
  // work with one copy.
  static PluginModule module(VASTREL_PLUGIN_PATH);
  return module;
}

PluginModule::PluginModule(std::string path) : filePath(std::move(path)) {
#if defined(_WIN32)
  handle = LoadLibraryW(toLoaderPath(filePath).c_str());
  if (handle == nullptr) error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
#else
  // RTLD_NOW resolves all function references at once, so a missing symbol is reported here as a
  // load error rather than in the middle of a test. A failure leaves the handle null, which the
  // other methods check for.
  handle = dlopen(filePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
  }
#endif
}

PluginModule::~PluginModule() {
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

void* PluginModule::symbol(const char* name) const {
  if (handle == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

PluginModule::EntryProc PluginModule::entry(const char* name) const {
  return reinterpret_cast<EntryProc>(symbol(name));
}

// The loader is asked which module an address lies in, and the answer is compared with this
// module. A null address or a module that did not load gives false.
bool PluginModule::containsAddress(const void* address) const {
  if (handle == nullptr || address == nullptr) return false;
#if defined(_WIN32)
  HMODULE owner = nullptr;
  // Without the unchanged-refcount flag each query would add a reference, and the module would
  // stay loaded after FreeLibrary.
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &owner)) return false;
  return owner == static_cast<HMODULE>(handle);
#else
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return false;
  // Both names come from the loader itself, so it does not matter how filePath was spelled.
  return std::strcmp(info.dli_fname, map->l_name) == 0;
#endif
}

// ---------------------------------------------------------------------------------------------
// Host

Host::Host(vst::VstIntPtr versionAnswer) : versionAnswer(versionAnswer) {}

// Effects still mapped to this host are dropped, so that a late callback ends up among the strays
// instead of reaching a destroyed object.
Host::~Host() {
  std::lock_guard lock(registryMutex);
  for (auto it = registry().begin(); it != registry().end();) {
    it = it->second == this ? registry().erase(it) : std::next(it);
  }
}

vst::AEffect* Host::callEntry(const char* entryName) {
  const PluginModule::EntryProc entry = PluginModule::shared().entry(entryName);
  if (entry == nullptr) return nullptr;
  // The previous host is put back afterwards, so an entry call made inside another one returns
  // callbacks to the outer host. The effect can be registered only once the entry has returned its
  // address.
  Host* const outer = enteringHost;
  enteringHost = this;
  vst::AEffect* const effect = entry(&Host::callback);
  enteringHost = outer;
  if (effect != nullptr) {
    std::lock_guard lock(registryMutex);
    registry()[effect] = this;
  }
  return effect;
}

void Host::forget(const vst::AEffect* effect) {
  std::lock_guard lock(registryMutex);
  const auto found = registry().find(effect);
  // An entry that meanwhile belongs to another host stays, since the same address may have been
  // registered again.
  if (found != registry().end() && found->second == this) registry().erase(found);
}

std::vector<HostCall> Host::log() const {
  std::lock_guard lock(logMutex);
  return calls;
}

std::size_t Host::count(vst::VstInt32 opcode) const {
  std::lock_guard lock(logMutex);
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

void Host::clearLog() {
  std::lock_guard lock(logMutex);
  calls.clear();
}

std::vector<HostCall> Host::strayCalls() {
  std::lock_guard lock(registryMutex);
  return strays();
}

// The call is logged before it is answered, and the lock is released before returning. The version
// query is logged like any other call.
vst::VstIntPtr Host::answer(const HostCall& call) {
  {
    std::lock_guard lock(logMutex);
    calls.push_back(call);
  }
  // A host that knows nothing else answers 0 ("not supported") to every other request.
  return call.opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

vst::VstIntPtr VSTCALLBACK Host::callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                          vst::VstIntPtr value, void* ptr, float opt) {
  const HostCall call{effect, opcode, index, value, ptr, opt};
  // hostFor has released registryMutex by the time it returns. That matters because the mutex is
  // not recursive and is locked again below for a call without a host.
  if (Host* host = hostFor(effect)) return host->answer(call);
  std::lock_guard lock(registryMutex);
  strays().push_back(call);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Effect

Effect::Effect(Host& host, const char* entryName) : owner(host), aeffect(host.callEntry(entryName)) {}

Effect::~Effect() {
  if (aeffect != nullptr) close();
}

// This needs a live descriptor: after close(), or when the entry point gave none, aeffect is null
// and must not be used.
vst::VstIntPtr Effect::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
  return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

vst::VstIntPtr Effect::close() {
  // The effect is still registered while it closes, so callbacks it makes then are logged by its
  // host. Clearing the pointer last keeps the destructor from closing it a second time.
  const vst::VstIntPtr result = dispatch(vst::effClose);
  owner.forget(aeffect);
  aeffect = nullptr;
  return result;
}

void Effect::setParameter(vst::VstInt32 index, float value) { aeffect->setParameter(aeffect, index, value); }

float Effect::getParameter(vst::VstInt32 index) const { return aeffect->getParameter(aeffect, index); }

void Effect::process(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  aeffect->processReplacing(aeffect, inputs, outputs, sampleFrames);
}

// The sample rate and block size are set while processing is off, and the switch to on comes last,
// so the effect starts with both known.
void Effect::startAsHost(float sampleRate, vst::VstIntPtr blockSize) {
  dispatch(vst::effOpen);
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(vst::effSetBlockSize, 0, blockSize);
  dispatch(vst::effMainsChanged, 0, 0);
  dispatch(vst::effMainsChanged, 0, 1);
}

// ---------------------------------------------------------------------------------------------
// GuardedBuffer

GuardedBuffer::GuardedBuffer(std::size_t capacity) : usable(capacity), bytes(capacity + kGuardLength) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternAt(i);
}

// The bytes run from 0xC0 to 0xFF and repeat every 64 positions: position 5 holds 0xC5. None is 0
// or ASCII, so any NUL found in the buffer was written by the effect.
char GuardedBuffer::patternAt(std::size_t position) { return static_cast<char>(0xC0u | (position & 0x3Fu)); }

bool GuardedBuffer::untouched() const {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != patternAt(i)) return false;
  }
  return true;
}

bool GuardedBuffer::guardIntact() const {
  for (std::size_t i = usable; i < bytes.size(); ++i) {
    if (bytes[i] != patternAt(i)) return false;
  }
  return true;
}

std::optional<std::size_t> GuardedBuffer::terminator() const {
  for (std::size_t i = 0; i < usable; ++i) {
    if (bytes[i] == '\0') return i;
  }
  return std::nullopt;
}

// Without a NUL the text is the whole usable part, so reading never runs on into the guard.
std::string GuardedBuffer::text() const { return std::string(bytes.data(), terminator().value_or(usable)); }

std::string GuardedBuffer::dump() const {
  std::string out;
  const std::size_t shown = std::min(bytes.size(), usable + 16);
  for (std::size_t i = 0; i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    // The bar marks where the usable bytes end; up to 16 guard bytes follow it.
    if (i == usable) out += "| ";
    out += hex;
    out += ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// StereoBuffer

StereoBuffer::StereoBuffer(std::size_t frames) : length(frames) {
  for (int c = 0; c < 2; ++c) {
    storage[c].assign(frames + 2 * kGuardFrames, 0.0f);
    // The pointer skips the leading guard, so frame 0 of a channel has guard samples directly
    // before it and the last frame has them directly after it.
    pointers[c] = storage[c].data() + kGuardFrames;
  }
  const float guard = guardSample();
  for (auto& channel : storage) {
    std::fill(channel.begin(), channel.begin() + kGuardFrames, guard);
    std::fill(channel.end() - kGuardFrames, channel.end(), guard);
  }
}

void StereoBuffer::fillWithGuard() {
  // The usable frames are overwritten too, which framesUntouched relies on to tell written frames
  // from untouched ones.
  for (auto& channel : storage) std::fill(channel.begin(), channel.end(), guardSample());
}

bool StereoBuffer::isGuard(float sample) {
  std::uint32_t bits;
  // The bits are compared because the guard is a NaN, and a NaN is not equal even to itself.
  std::memcpy(&bits, &sample, sizeof bits);
  return bits == kGuardSampleBits;
}

bool StereoBuffer::guardsIntact() const {
  for (const auto& channel : storage) {
    for (std::size_t i = 0; i < kGuardFrames; ++i) {
      // Index i checks both ends at once, the leading guard forwards and the trailing guard
      // backwards.
      if (!isGuard(channel[i]) || !isGuard(channel[channel.size() - 1 - i])) return false;
    }
  }
  return true;
}

bool StereoBuffer::framesUntouched(std::size_t count) const {
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < std::min(count, length); ++i) {
      if (!isGuard(pointers[c][i])) return false;
    }
  }
  return true;
}

// Each sample depends only on its absolute frame number and the sample rate, so consecutive blocks
// join without a seam and a run can be repeated exactly. The channels differ in pitch, level and
// phase, so mixing them up changes the signal.
void fillTestSignal(StereoBuffer& buffer, std::int64_t firstFrame, float sampleRate) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < buffer.frames(); ++i) {
    const std::int64_t n = firstFrame + static_cast<std::int64_t>(i);
    const double t = static_cast<double>(n) / sampleRate;
    // A small integer hash gives the same "noise" on every platform and every run.
    std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
    h ^= h >> 15;
    // The low 16 bits are scaled to -0.025..0.025. At frame 0 the hash is 0 and the noise -0.025,
    // so the left sample is -0.025 and the right one 0.3 * sin(0.5) + 0.0125, about 0.156.
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 0.05;
    buffer.channel(0)[i] = static_cast<float>(0.5 * std::sin(kTwoPi * 440.0 * t) + noise);
    buffer.channel(1)[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 661.0 * t + 0.5) - noise * 0.5);
  }
}

}  // namespace vastrel::testhost
