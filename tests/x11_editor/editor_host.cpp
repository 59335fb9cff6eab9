#include "tests/x11_editor/editor_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vastrel::x11test {

namespace {

/// effEditIdle about 30 times a second.
constexpr auto kIdlePeriod = std::chrono::milliseconds(33);

vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                        vst::VstIntPtr /*value*/, void* /*ptr*/, float opt) {
  if (opcode == vst::audioMasterVersion) return 2400;
  HostCall call;
  call.effect = effect;
  call.opcode = opcode;
  call.index = index;
  call.opt = opt;
  call.thread = std::this_thread::get_id();
  if (opcode == vst::audioMasterAutomate && effect) call.effectValue = effect->getParameter(effect, index);
  CallLog::instance().add(call);
  return 0;
}

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

std::string describe(const HostCall& call) {
  switch (call.opcode) {
    case vst::audioMasterAutomate:
      return "Automate(" + std::to_string(call.index) + ", " + number(call.opt) + ")";
    case vst::audioMasterBeginEdit:
      return "BeginEdit(" + std::to_string(call.index) + ")";
    case vst::audioMasterEndEdit:
      return "EndEdit(" + std::to_string(call.index) + ")";
    default:
      return "Opcode " + std::to_string(call.opcode);
  }
}

std::vector<std::string> describe(const std::vector<HostCall>& calls) {
  std::vector<std::string> text;
  for (const HostCall& call : calls) text.push_back(describe(call));
  return text;
}

std::vector<HostCall> editCalls(const std::vector<HostCall>& calls) {
  std::vector<HostCall> found;
  for (const HostCall& call : calls) {
    if (call.opcode == vst::audioMasterAutomate || call.opcode == vst::audioMasterBeginEdit ||
        call.opcode == vst::audioMasterEndEdit) {
      found.push_back(call);
    }
  }
  return found;
}

CallLog& CallLog::instance() {
  static CallLog log;
  return log;
}

void CallLog::add(const HostCall& call) {
  std::lock_guard lock(mutex);
  calls.push_back(call);
}

std::vector<HostCall> CallLog::callsFor(const vst::AEffect* effect) const {
  std::lock_guard lock(mutex);
  std::vector<HostCall> found;
  for (const HostCall& call : calls) {
    if (call.effect == effect) found.push_back(call);
  }
  return found;
}

void CallLog::clear() {
  std::lock_guard lock(mutex);
  calls.clear();
}

PluginModule::PluginModule(const std::string& path) {
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) loadError = dlerror();
}

PluginModule::~PluginModule() {
  if (handle) dlclose(handle);
}

vst::AEffect* PluginModule::createEffect() const {
  if (!handle) return nullptr;
  using Entry = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
  return entry ? entry(hostCallback) : nullptr;
}

Effect::Effect(const PluginModule& module) : effect(module.createEffect()), address(effect) {
  if (!effect) return;
  dispatch(vst::effOpen);
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(vst::effSetBlockSize, 0, 512);
  dispatch(vst::effMainsChanged, 0, 1);
}

Effect::~Effect() { close(); }

vst::VstIntPtr Effect::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
  return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

void Effect::setParameter(vst::VstInt32 index, float value) {
  if (effect) effect->setParameter(effect, index, value);
}

float Effect::getParameter(vst::VstInt32 index) const { return effect ? effect->getParameter(effect, index) : 0.0f; }

bool Effect::processAudio(int frames) {
  if (!effect) return false;
  std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
  for (int i = 0; i < frames; ++i) {
    inL[i] = 0.5f * static_cast<float>(std::sin(i * 0.01));
    inR[i] = 0.25f * static_cast<float>(std::cos(i * 0.013));
  }
  float* inputs[] = {inL.data(), inR.data()};
  float* outputs[] = {outL.data(), outR.data()};
  effect->processReplacing(effect, inputs, outputs, frames);
  for (int i = 0; i < frames; ++i) {
    if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
    if (std::fabs((outL[i] + outR[i]) - (inL[i] + inR[i])) > 1e-5f) return false;
  }
  return true;
}

void Effect::close() {
  if (!effect) return;
  dispatch(vst::effMainsChanged, 0, 0);
  dispatch(vst::effClose);
  effect = nullptr;
}

GuiThread::GuiThread() : thread([this] { loop(); }) {}

GuiThread::~GuiThread() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  thread.join();
}

void GuiThread::loop() {
  std::unique_lock lock(mutex);
  auto next = std::chrono::steady_clock::now() + kIdlePeriod;
  while (!stopping) {
    wake.wait_until(lock, next, [this] { return stopping || !tasks.empty(); });
    while (!tasks.empty()) {
      std::vector<std::function<void()>> batch;
      batch.swap(tasks);
      lock.unlock();
      for (auto& task : batch) task();
      lock.lock();
      tasksDone += batch.size();
      wake.notify_all();
    }
    if (std::chrono::steady_clock::now() < next) continue;
    const std::vector<vst::AEffect*> effects = idled;
    lock.unlock();
    for (vst::AEffect* effect : effects) effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    lock.lock();
    ++rounds;
    wake.notify_all();
    // A period after the end of this round: a slow round never makes the next one come early.
    next = std::chrono::steady_clock::now() + kIdlePeriod;
  }
}

void GuiThread::run(const std::function<void()>& task) {
  std::unique_lock lock(mutex);
  tasks.push_back(task);
  const std::uint64_t ticket = ++tasksQueued;
  wake.notify_all();
  wake.wait(lock, [&] { return tasksDone >= ticket; });
}

vst::VstIntPtr GuiThread::openEditor(Effect& effect, std::uint32_t parent) {
  vst::VstIntPtr answer = 0;
  run([&] {
    answer = effect.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
    if (answer == 1) {
      std::lock_guard lock(mutex);
      if (std::find(idled.begin(), idled.end(), effect.get()) == idled.end()) idled.push_back(effect.get());
    }
  });
  return answer;
}

void GuiThread::closeEditor(Effect& effect) {
  run([&] {
    {
      std::lock_guard lock(mutex);
      idled.erase(std::remove(idled.begin(), idled.end(), effect.get()), idled.end());
    }
    effect.dispatch(vst::effEditClose);
  });
}

void GuiThread::closeEffect(Effect& effect) {
  run([&] {
    {
      std::lock_guard lock(mutex);
      idled.erase(std::remove(idled.begin(), idled.end(), effect.get()), idled.end());
    }
    effect.close();
  });
}

void GuiThread::waitIdles(int count) {
  std::unique_lock lock(mutex);
  const std::uint64_t until = rounds + static_cast<std::uint64_t>(count);
  wake.wait(lock, [&] { return rounds >= until; });
}

std::uint64_t GuiThread::idleRounds() const {
  std::lock_guard lock(mutex);
  return rounds;
}

}  // namespace vastrel::x11test
