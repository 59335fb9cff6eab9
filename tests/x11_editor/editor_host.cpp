#include "tests/x11_editor/editor_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vastrel::test::x11 {

namespace {

/// effEditIdle about 30 times a second.
constexpr auto kIdlePeriod = std::chrono::milliseconds(33);

}  // namespace

bool processAudio(Effect& effect, int frames) {
  if (!effect.valid()) return false;
  std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
  for (int i = 0; i < frames; ++i) {
    inL[i] = 0.5f * static_cast<float>(std::sin(i * 0.01));
    inR[i] = 0.25f * static_cast<float>(std::cos(i * 0.013));
  }
  float* inputs[] = {inL.data(), inR.data()};
  float* outputs[] = {outL.data(), outR.data()};
  effect.process(inputs, outputs, frames);
  for (int i = 0; i < frames; ++i) {
    if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
    // Only the sum is compared, so a changed balance between left and right still passes.
    if (std::fabs((outL[i] + outR[i]) - (inL[i] + inR[i])) > 1e-5f) return false;
  }
  return true;
}

// The thread is the last member declared, so the mutex, queue and counters exist before loop()
// starts.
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
    // Woken early by a task: the deadline stays, so the idle round is not skipped.
    if (std::chrono::steady_clock::now() < next) continue;
    // Copied because the lock is dropped for the calls.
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

// Must not be called from a task: the worker would wait for itself. Tasks finish in queue order,
// so with four queued before it this one gets ticket 5 and returns once tasksDone reaches 5.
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
      // An effect reopened without a close is listed once, or it would be idled twice a round.
      if (std::find(idled.begin(), idled.end(), effect.get()) == idled.end()) idled.push_back(effect.get());
    }
  });
  return answer;
}

// Takes the mutex itself, so the caller must not hold it.
void GuiThread::stopIdling(const vst::AEffect* effect) {
  std::lock_guard lock(mutex);
  idled.erase(std::remove(idled.begin(), idled.end(), effect), idled.end());
}

void GuiThread::closeEditor(Effect& effect) {
  run([&] {
    stopIdling(effect.get());
    effect.dispatch(vst::effEditClose);
  });
}

void GuiThread::closeEffect(Effect& effect) {
  run([&] {
    stopIdling(effect.get());
    if (effect.valid()) effect.close();
  });
}

// A round already running at the call counts as the first.
void GuiThread::waitIdles(int count) {
  std::unique_lock lock(mutex);
  const std::uint64_t until = rounds + static_cast<std::uint64_t>(count);
  wake.wait(lock, [&] { return rounds >= until; });
}

std::uint64_t GuiThread::idleRounds() const {
  std::lock_guard lock(mutex);
  return rounds;
}

}  // namespace vastrel::test::x11
