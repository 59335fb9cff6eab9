// The GUI side of a Linux host for the X11 editor tests, on the shared test host (module loading,
// the recording callback, effects driven through the dispatcher): a GUI thread that opens
// editors and calls effEditIdle about 30 times a second, as a Linux host's GUI thread does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/harness/recording_host.h"
#include "vst/aeffect.h"

namespace vastrel::test::x11 {

using test::harness::describe;
using test::harness::editCalls;
using test::harness::Effect;
using test::harness::Host;
using test::harness::HostCall;
using test::harness::PluginModule;
using test::harness::withOpcode;

/// Runs `frames` frames of a test signal through processReplacing; true when every output is
/// finite and left + right equals the input's left + right (the widener passes the sum through).
bool processAudio(Effect& effect, int frames);

/// The host's GUI thread: runs what it is given, and between that calls effEditIdle on every
/// effect whose editor it opened, a period after the end of the last round.
class GuiThread {
public:
  GuiThread();
  ~GuiThread();
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  /// Runs `task` on the GUI thread and waits for it.
  void run(const std::function<void()>& task);
  /// effEditOpen with the X window id on the GUI thread; the dispatcher's answer. An editor
  /// that opened is idled from then on.
  vst::VstIntPtr openEditor(Effect& effect, std::uint32_t parent);
  /// effEditClose on the GUI thread; idling stops.
  void closeEditor(Effect& effect);
  /// effClose on the GUI thread (with the editor open or not).
  void closeEffect(Effect& effect);
  /// Waits until `count` more idle rounds have finished.
  void waitIdles(int count);
  /// Idle rounds finished so far.
  std::uint64_t idleRounds() const;
  std::thread::id id() const { return thread.get_id(); }

private:
  void loop();
  void stopIdling(const vst::AEffect* effect);
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::function<void()>> tasks;
  std::vector<vst::AEffect*> idled;
  std::uint64_t rounds = 0;
  std::uint64_t tasksDone = 0;
  std::uint64_t tasksQueued = 0;
  bool stopping = false;
  std::thread thread;
};

}  // namespace vastrel::test::x11
