// Everything a host does at once, each on its own thread as real hosts do it: audio, parameter
// automation, program changes, and the editor opening and closing. The threads run in short
// rounds; between two rounds, with all of them parked, the effect's live values must be those
// its current program holds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/torture/editor_window.h"
#include "tests/torture/rows.h"

namespace vastrel::test::torture {
namespace {

using namespace vst;

/// Lets the workers run in rounds: open, they repeat their step; closed, all of them park.
class Gate {
public:
  /// Blocks until the gate opens (true) or the run stops (false).
  bool enter() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return isOpen || stopping; });
    if (stopping) return false;
    ++inside;
    return true;
  }
  bool open() const { return openFlag.load(std::memory_order_acquire); }
  void leave() {
    std::lock_guard lock(mutex);
    --inside;
    changed.notify_all();
  }
  void openRound() {
    std::lock_guard lock(mutex);
    isOpen = true;
    openFlag.store(true, std::memory_order_release);
    changed.notify_all();
  }
  /// Closes the gate and waits until every worker is parked.
  void closeRound() {
    std::unique_lock lock(mutex);
    isOpen = false;
    openFlag.store(false, std::memory_order_release);
    changed.wait(lock, [this] { return inside == 0; });
  }
  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> openFlag{false};
  bool isOpen = false;
  bool stopping = false;
  int inside = 0;
};

/// A worker thread that repeats `step` while the gate is open.
std::thread worker(Gate& gate, std::function<void()> step) {
  return std::thread([&gate, step = std::move(step)] {
    while (gate.enter()) {
      do {
        step();
      } while (gate.open());
      gate.leave();
    }
  });
}

/// A small deterministic generator per thread.
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  float unit() { return static_cast<float>(next() & 0xFFFF) / 65535.0f; }
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void threads(Context& context, std::size_t) {
  PluginModule module(pluginPath());
  if (!context.check(module.isLoaded(), "cannot load %s: %s", pluginPath(), module.loadError().c_str())) return;
  Host host;
  Effect effect(host, module.entry());
  if (!context.check(effect.valid(), "no effect")) return;
  effect.startAsHost();

  Gate gate;
  std::atomic<int> badBlocks{0}, blocks{0}, badOpens{0}, opens{0}, badNames{0};
  std::atomic<bool> windowMissing{false};
  std::vector<std::thread> workers;
  workers.push_back(worker(gate, [&] {
    Block block(256);
    test::harness::fillTestSignal(block.in, blocks.load());
    if (!processChecked(effect, block, Layout::separate, true, nullptr).empty()) ++badBlocks;
    ++blocks;
  }));
  workers.push_back(worker(gate, [&, random = Random{1}]() mutable {
    const VstInt32 index = static_cast<VstInt32>(random.next() % 3);
    effect.setParameter(index, index == 0 ? static_cast<float>(random.next() & 1) : random.unit());
  }));
  workers.push_back(worker(gate, [&, random = Random{2}]() mutable {
    effect.setProgram(static_cast<VstIntPtr>(random.next() % 8));
    GuardedBuffer name(kVstMaxProgNameLen);
    effect.dispatch(effGetProgramName, 0, 0, name.data());
    if (!name.guardIntact() || !name.terminator()) ++badNames;
  }));
  // The editor's thread makes its own host window, as a host's GUI thread owns its windows.
  std::unique_ptr<EditorWindow> editorWindow;
  workers.push_back(worker(gate, [&] {
    if (!editorWindow) editorWindow = std::make_unique<EditorWindow>(1);
    if (!editorWindow->error().empty()) {
      windowMissing = true;
      return;
    }
    ++opens;
    if (effect.dispatch(effEditOpen, 0, 0, editorWindow->parent()) != 1) ++badOpens;
    editorWindow->idle(effect);
    editorWindow->idle(effect);
    effect.dispatch(effEditClose);
  }));

  const auto start = std::chrono::steady_clock::now();
  const auto runFor = std::chrono::duration<double>(context.seconds());
  int rounds = 0;
  while (std::chrono::steady_clock::now() - start < runFor) {
    gate.openRound();
    sleepMs(40);
    gate.closeRound();
    ++rounds;
    // What the host reads now against what the current program holds: selecting the program
    // again copies its stored values into the live state.
    const VstIntPtr program = effect.program();
    float live[3], stored[3];
    for (int i = 0; i < 3; ++i) live[i] = effect.getParameter(i);
    effect.setProgram(program);
    for (int i = 0; i < 3; ++i) stored[i] = effect.getParameter(i);
    context.check(sameBits(live[0], stored[0]) && sameBits(live[1], stored[1]) && sameBits(live[2], stored[2]),
                  "round %d: program %lld holds %g %g %g but the effect reads %g %g %g", rounds,
                  static_cast<long long>(program), static_cast<double>(stored[0]), static_cast<double>(stored[1]),
                  static_cast<double>(stored[2]), static_cast<double>(live[0]), static_cast<double>(live[1]),
                  static_cast<double>(live[2]));
  }
  gate.stop();
  for (std::thread& thread : workers) thread.join();
  context.note("%d rounds, %d audio blocks, %d editor openings", rounds, blocks.load(), opens.load());
  context.check(!windowMissing, "the editor thread had no host window");
  context.check(badBlocks == 0, "%d of %d audio blocks failed their checks", badBlocks.load(), blocks.load());
  context.check(opens > 0 && badOpens == 0, "%d of %d editor openings did not answer 1", badOpens.load(), opens.load());
  context.check(badNames == 0, "%d program names ran past their buffer", badNames.load());
  const std::string why = processSignal(effect, 4);
  context.check(why.empty(), "processing afterwards: %s", why.c_str());
}

}  // namespace vastrel::test::torture
