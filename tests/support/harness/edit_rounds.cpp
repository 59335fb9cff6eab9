#include "tests/support/harness/edit_rounds.h"

#include <future>
#include <memory>
#include <utility>

namespace vastrel::test::harness {

EditRounds::EditRounds(Host& host, const vst::AEffect* effect, EntryProc entry, Parent parent,
                       std::chrono::milliseconds limit)
    : host(host), entry(entry), parent(std::move(parent)) {
  host.setEditHook([this, effect, limit](const HostCall& call) {
    if (call.effect != effect) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    {
      std::lock_guard lock(threadsMutex);
      threads.emplace_back([this, done] {
        round();
        done->set_value();
      });
    }
    if (ended.wait_for(limit) == std::future_status::ready) {
      ++finished;
    } else {
      ++overdue;
    }
  });
}

EditRounds::~EditRounds() {
  host.setEditHook({});
  std::lock_guard lock(threadsMutex);
  for (std::thread& thread : threads) thread.join();
}

void EditRounds::round() {
  void* window = parent.make();
  {
    Effect other(host, entry);
    if (other.valid() && window && other.openEditor(window) == 1) {
      ++opened;
      other.closeEditor();
    }
  }
  parent.drop(window);
}

}  // namespace vastrel::test::harness
