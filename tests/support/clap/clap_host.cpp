#include "tests/support/clap/clap_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#endif

namespace vastrel::test::clap {

using namespace ::clap;

// ---- Host --------------------------------------------------------------------------------------

Host::Host(HostOptions chosen) : options(chosen), main(std::this_thread::get_id()) {
  // Recording a call from the audio thread allocates nothing, so tests can count what the
  // plug-in allocates there (the names of those calls are short enough to stay in place).
  log_.reserve(1u << 14);
  host.clap_version = CLAP_VERSION;
  host.host_data = this;
  host.name = "vastrel test host";
  host.vendor = "vastrel tests";
  host.url = "";
  host.version = "1";
  host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
    Host& self = of(h);
    if (!id) return nullptr;
    const std::string name = id;
    if (name == CLAP_EXT_PARAMS && self.options.params) return &self.params;
    if (name == CLAP_EXT_STATE && self.options.state) return &self.state;
    if (name == CLAP_EXT_LOG && self.options.log) return &self.log;
    if (name == CLAP_EXT_TAIL && self.options.tail) return &self.tail;
    if (name == CLAP_EXT_TIMER_SUPPORT && self.options.timers) return &self.timerSupport;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT && self.options.fds) return &self.fdSupport;
    return nullptr;
  };
  host.request_restart = [](const clap_host_t* h) { of(h).record("request_restart"); };
  host.request_process = [](const clap_host_t* h) { of(h).record("request_process"); };
  host.request_callback = [](const clap_host_t* h) { of(h).record("request_callback"); };
  params.rescan = [](const clap_host_t* h, std::uint32_t flags) { of(h).record("rescan", flags); };
  params.clear = [](const clap_host_t* h, clap_id id, std::uint32_t) { of(h).record("clear", id); };
  params.request_flush = [](const clap_host_t* h) { of(h).record("request_flush"); };
  state.mark_dirty = [](const clap_host_t* h) { of(h).record("mark_dirty"); };
  log.log = [](const clap_host_t* h, clap_log_severity severity, const char* message) {
    Host& self = of(h);
    self.record("log", static_cast<std::uint64_t>(severity));
    std::lock_guard lock(self.mutex);
    self.messages.push_back(message ? message : "");
  };
  tail.changed = [](const clap_host_t* h) { of(h).record("tail_changed"); };
  timerSupport.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
    Host& self = of(h);
    self.record("register_timer", period);
    if (!self.options.grantTimers || !id) return false;
    std::lock_guard lock(self.mutex);
    *id = self.nextTimer++;
    self.liveTimers.push_back({*id, period});
    return true;
  };
  timerSupport.unregister_timer = [](const clap_host_t* h, clap_id id) {
    Host& self = of(h);
    self.record("unregister_timer", id);
    std::lock_guard lock(self.mutex);
    const auto before = self.liveTimers.size();
    std::erase_if(self.liveTimers, [id](const Timer& t) { return t.id == id; });
    return self.liveTimers.size() != before;
  };
  fdSupport.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
    Host& self = of(h);
    self.record("register_fd", static_cast<std::uint64_t>(fd));
    if (!self.options.grantFds) return false;
    std::lock_guard lock(self.mutex);
    self.liveFds.push_back(fd);
    return true;
  };
  fdSupport.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
    of(h).record("modify_fd", static_cast<std::uint64_t>(fd));
    return true;
  };
  fdSupport.unregister_fd = [](const clap_host_t* h, int fd) {
    Host& self = of(h);
    self.record("unregister_fd", static_cast<std::uint64_t>(fd));
    std::lock_guard lock(self.mutex);
    const auto before = self.liveFds.size();
    std::erase(self.liveFds, fd);
    return self.liveFds.size() != before;
  };
}

void Host::record(const char* what, std::uint64_t argument) {
  std::lock_guard lock(mutex);
  log_.push_back({what, std::this_thread::get_id(), argument});
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard lock(mutex);
  return log_;
}

std::size_t Host::count(const std::string& what) const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const HostCall& c) { return c.what == what; }));
}

void Host::clearCalls() {
  std::lock_guard lock(mutex);
  log_.clear();
}

std::vector<std::string> Host::logMessages() const {
  std::lock_guard lock(mutex);
  return messages;
}

std::vector<Host::Timer> Host::timers() const {
  std::lock_guard lock(mutex);
  return liveTimers;
}

std::vector<int> Host::fds() const {
  std::lock_guard lock(mutex);
  return liveFds;
}

void Host::runLoop(const clap_plugin_t* plugin, int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  const auto* timerExt =
      static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  const auto* fdExt =
      static_cast<const clap_plugin_posix_fd_support_t*>(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
  while (Clock::now() < end) {
    const auto now = Clock::now();
    for (const Timer& t : timers()) {
      auto [at, added] = timerDue.try_emplace(t.id, now + std::chrono::milliseconds(t.period));
      if (!added && at->second <= now) {
        at->second = now + std::chrono::milliseconds(t.period);
        if (timerExt) timerExt->on_timer(plugin, t.id);
      }
    }
#if defined(_WIN32)
    (void)fdExt;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(2);
#else
    std::vector<pollfd> watched;
    for (int fd : fds()) watched.push_back({fd, POLLIN, 0});
    if (watched.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (poll(watched.data(), watched.size(), 2) > 0) {
      for (const pollfd& p : watched)
        if ((p.revents & (POLLIN | POLLERR | POLLHUP)) && fdExt) fdExt->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
    }
#endif
  }
}

// ---- Events ------------------------------------------------------------------------------------

InputEvents::InputEvents() {
  list.ctx = this;
  list.size = [](const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<const InputEvents*>(l->ctx)->events.size());
  };
  list.get = [](const clap_input_events_t* l, std::uint32_t index) -> const clap_event_header_t* {
    const auto& events = static_cast<const InputEvents*>(l->ctx)->events;
    return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data()) : nullptr;
  };
}

void InputEvents::addParam(std::uint32_t time, clap_id id, double value) {
  clap_event_param_value_t event{};
  event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  event.param_id = id;
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  std::vector<std::uint8_t> bytes(sizeof event);
  std::memcpy(bytes.data(), &event, sizeof event);
  addRaw(std::move(bytes));
}

void InputEvents::addRaw(std::vector<std::uint8_t> bytes) { events.push_back(std::move(bytes)); }

OutputEvents::OutputEvents(std::size_t limit) : capacity(limit) {
  // Taking an event allocates nothing, so a test can count what the plug-in allocates.
  received.reserve(std::min<std::size_t>(limit, 1u << 16));
  list.ctx = this;
  list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* header) {
    auto* self = static_cast<OutputEvents*>(l->ctx);
    if (!header || self->received.size() >= self->capacity) return false;
    Event event{header->type, CLAP_INVALID_ID, 0.0};
    if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(clap_event_param_value_t)) {
      const auto* value = reinterpret_cast<const clap_event_param_value_t*>(header);
      event.id = value->param_id;
      event.value = value->value;
    } else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               header->size >= sizeof(clap_event_param_gesture_t)) {
      event.id = reinterpret_cast<const clap_event_param_gesture_t*>(header)->param_id;
    }
    self->received.push_back(event);
    return true;
  };
}

// ---- Audio thread ------------------------------------------------------------------------------

AudioThread::AudioThread() {
  thread = std::thread([this] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stop || busy; });
      if (stop) return;
      pending();
      busy = false;
      changed.notify_all();
    }
  });
}

AudioThread::~AudioThread() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  thread.join();
}

void AudioThread::run(const std::function<void()>& job) {
  std::unique_lock lock(mutex);
  pending = job;
  busy = true;
  changed.notify_all();
  changed.wait(lock, [this] { return !busy; });
}

// ---- Plug-in -----------------------------------------------------------------------------------

Plugin::Plugin(const clap_plugin_entry_t& entry, Host& host, const char* id) {
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory || factory->get_plugin_count(factory) == 0) return;
  const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
  plugin = factory->create_plugin(factory, host.get(), id ? id : descriptor->id);
  if (plugin && !plugin->init(plugin)) {
    plugin->destroy(plugin);
    plugin = nullptr;
  }
}

Plugin::~Plugin() {
  if (!plugin) return;
  deactivate();
  plugin->destroy(plugin);
}

bool Plugin::activate(double rate, std::uint32_t maxFrames, AudioThread* audio) {
  if (!plugin->activate(plugin, rate, 1, maxFrames)) return false;
  active = true;
  auto start = [this] { processing = plugin->start_processing(plugin); };
  audio ? audio->run(start) : start();
  return processing;
}

void Plugin::deactivate(AudioThread* audio) {
  if (processing) {
    auto stop = [this] { plugin->stop_processing(plugin); };
    audio ? audio->run(stop) : stop();
    processing = false;
  }
  if (active) plugin->deactivate(plugin);
  active = false;
}

clap_process_status Plugin::process(StereoBlock& block, std::uint32_t frames, const InputEvents& in, OutputEvents& out,
                                    bool inPlace, AudioThread* audio) {
  float* inputs[2] = {block.inL.data(), block.inR.data()};
  float* outputs[2] = {inPlace ? block.inL.data() : block.outL.data(), inPlace ? block.inR.data() : block.outR.data()};
  clap_audio_buffer_t input{inputs, nullptr, 2, 0, 0};
  clap_audio_buffer_t output{outputs, nullptr, 2, 0, 0};
  clap_process_t process{};
  process.steady_time = -1;
  process.frames_count = frames;
  process.audio_inputs = &input;
  process.audio_outputs = &output;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = in.get();
  process.out_events = out.get();
  clap_process_status status = CLAP_PROCESS_ERROR;
  auto run = [&] { status = plugin->process(plugin, &process); };
  audio ? audio->run(run) : run();
  return status;
}

double Plugin::value(clap_id id) const {
  double v = -12345.0;
  params()->get_value(plugin, id, &v);
  return v;
}

std::vector<std::uint8_t> Plugin::save() const {
  std::vector<std::uint8_t> bytes;
  clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                          auto* out = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                          const auto* from = static_cast<const std::uint8_t*>(data);
                          out->insert(out->end(), from, from + size);
                          return static_cast<std::int64_t>(size);
                        }};
  if (!state()->save(plugin, &stream)) bytes.clear();
  return bytes;
}

bool Plugin::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk, long failAfter) const {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
    std::size_t chunk;
    long failAfter;
  } reader{&bytes, 0, chunk, failAfter};
  clap_istream_t stream{&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                          auto* r = static_cast<Reader*>(s->ctx);
                          if (r->failAfter >= 0 && r->at >= static_cast<std::size_t>(r->failAfter)) return -1;
                          std::size_t n = std::min<std::size_t>(size, r->bytes->size() - r->at);
                          if (r->chunk) n = std::min(n, r->chunk);
                          if (n > 0) std::memcpy(buffer, r->bytes->data() + r->at, n);
                          r->at += n;
                          return static_cast<std::int64_t>(n);
                        }};
  return state()->load(plugin, &stream);
}

const clap_plugin_entry_t* moduleEntry(void* symbol) { return static_cast<const clap_plugin_entry_t*>(symbol); }

}  // namespace vastrel::test::clap
