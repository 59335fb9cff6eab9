// Threads that act at the same moment, round after round: each action runs once per round on a
// thread of its own, all released together, and the check runs on the calling thread once they
// have all finished the round, while none of them is running.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace vastrel::test::support {

inline void runInLockstep(int rounds, const std::vector<std::function<void(int round)>>& actions,
                          const std::function<void(int round)>& check) {
  std::atomic<int> released{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (const auto& action : actions) {
    threads.emplace_back([&, action] {
      for (int r = 1; r <= rounds; ++r) {
        while (released.load(std::memory_order_acquire) < r) {
        }
        action(r);
        finished.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  }
  const int perRound = static_cast<int>(actions.size());
  for (int r = 1; r <= rounds; ++r) {
    released.store(r, std::memory_order_release);
    while (finished.load(std::memory_order_acquire) < perRound * r) {
    }
    check(r);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace vastrel::test::support
