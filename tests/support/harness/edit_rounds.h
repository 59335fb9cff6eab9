// A host that hands each edit of one effect (automation, the gesture brackets) to another thread
// of its own and waits for that thread's work before it answers, as hosts that run their project
// model on a main thread do. The work is a round of editor life on that thread: an effect built,
// its editor opened in a parent and closed (a window made and destroyed, its timer restarted),
// the effect closed (the timer stopped). Each wait is cut short at a limit, so an editor that
// holds what the round needs while it calls the host shows up as late rounds, not as a hang.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/harness/recording_host.h"

namespace vastrel::test::harness {

class EditRounds {
public:
  /// The round's thread gets the editor's parent from `makeParent` and gives it back to
  /// `dropParent` (a parent may have to belong to the thread that uses it).
  struct Parent {
    std::function<void*()> make;
    std::function<void(void*)> drop;
  };

  /// [any] From now on each edit call of `effect` heard by `host` waits for one round.
  EditRounds(Host& host, const vst::AEffect* effect, EntryProc entry, Parent parent, std::chrono::milliseconds limit);
  /// Removes the hook and joins every round, also the late ones.
  ~EditRounds();
  EditRounds(const EditRounds&) = delete;
  EditRounds& operator=(const EditRounds&) = delete;

  /// Rounds that ended within the limit, and those that did not.
  int inTime() const { return finished.load(); }
  int late() const { return overdue.load(); }
  /// Rounds whose editor opened.
  int editorsOpened() const { return opened.load(); }

private:
  void round();

  Host& host;
  EntryProc entry;
  Parent parent;
  std::mutex threadsMutex;
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  std::atomic<int> overdue{0};
  std::atomic<int> opened{0};
};

}  // namespace vastrel::test::harness
