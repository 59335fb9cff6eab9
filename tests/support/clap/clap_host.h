// A small CLAP host for tests: the host table with the extensions a plug-in may ask for (each one
// can be left out), a log of every call the plug-in makes to it and the thread it came on, event
// lists to hand to process and flush, streams over byte vectors, a thread that plays the audio
// thread, and one plug-in instance held as a host holds it. It sees clap/abi.h and nothing else of
// the plug-in, so it drives the built module and the linked-in library alike.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/abi.h"

namespace vastrel::test::clap {

/// Which host extensions are offered, and whether the GUI drivers are granted when asked.
struct HostOptions {
  bool params = true;
  bool state = true;
  bool log = true;
  bool tail = true;
  bool timers = true;
  bool fds = true;
  bool grantTimers = true;
  bool grantFds = true;
};

/// One call the plug-in made to the host.
struct HostCall {
  std::string what;  // "request_flush", "rescan", "register_timer", "log", ...
  std::thread::id thread;
  std::uint64_t argument = 0;
};

class Host {
public:
  /// The thread that makes the host is its main thread.
  explicit Host(HostOptions options = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const ::clap::clap_host_t* get() const { return &host; }
  std::thread::id mainThread() const { return main; }

  std::vector<HostCall> calls() const;
  std::size_t count(const std::string& what) const;
  void clearCalls();
  /// The messages of clap.log, in order.
  std::vector<std::string> logMessages() const;

  /// Timers and descriptors the plug-in holds now.
  struct Timer {
    ::clap::clap_id id;
    std::uint32_t period;
  };
  std::vector<Timer> timers() const;
  std::vector<int> fds() const;

  /// The host's loop for `ms` milliseconds on this (the main) thread: fires the plug-in's due
  /// timers and, on POSIX, calls on_fd for each registered descriptor that is readable.
  void runLoop(const ::clap::clap_plugin_t* plugin, int ms);

private:
  void record(const char* what, std::uint64_t argument = 0);
  static Host& of(const ::clap::clap_host_t* host) { return *static_cast<Host*>(host->host_data); }

  HostOptions options;
  ::clap::clap_host_t host{};
  ::clap::clap_host_params_t params{};
  ::clap::clap_host_state_t state{};
  ::clap::clap_host_log_t log{};
  ::clap::clap_host_tail_t tail{};
  ::clap::clap_host_timer_support_t timerSupport{};
  ::clap::clap_host_posix_fd_support_t fdSupport{};
  std::thread::id main;
  mutable std::mutex mutex;
  std::vector<HostCall> log_;
  std::vector<std::string> messages;
  std::vector<Timer> liveTimers;
  std::vector<int> liveFds;
  ::clap::clap_id nextTimer = 1;
  /// When each timer fires next, kept from one runLoop to the next; main thread only.
  std::map<::clap::clap_id, std::chrono::steady_clock::time_point> timerDue;
};

/// Events for process or flush, sorted as the host gives them (by time, in insertion order).
class InputEvents {
public:
  InputEvents();
  void addParam(std::uint32_t time, ::clap::clap_id id, double value);
  /// Any bytes as an event, for hostile headers; `bytes` starts with a header.
  void addRaw(std::vector<std::uint8_t> bytes);
  const ::clap::clap_input_events_t* get() const { return &list; }
  std::size_t size() const { return events.size(); }
  void clear() { events.clear(); }

private:
  std::vector<std::vector<std::uint8_t>> events;
  ::clap::clap_input_events_t list{};
};

/// What the plug-in pushes back; refuses anything after `capacity` events.
class OutputEvents {
public:
  explicit OutputEvents(std::size_t capacity = 1024);
  struct Event {
    std::uint16_t type;
    ::clap::clap_id id;
    double value;  // 0 for gestures
  };
  const ::clap::clap_output_events_t* get() const { return &list; }
  const std::vector<Event>& events() const { return received; }
  void clear() { received.clear(); }

private:
  std::size_t capacity;
  std::vector<Event> received;
  ::clap::clap_output_events_t list{};
};

/// A thread that runs what it is handed, one job at a time, and waits for each: the audio thread.
class AudioThread {
public:
  AudioThread();
  ~AudioThread();
  void run(const std::function<void()>& job);
  std::thread::id id() const { return thread.get_id(); }

private:
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> pending;
  bool busy = false;
  bool stop = false;
  std::thread thread;
};

/// Stereo audio for one process call, the two channels separate or shared with the input.
struct StereoBlock {
  explicit StereoBlock(std::size_t frames) : inL(frames), inR(frames), outL(frames), outR(frames) {}
  std::vector<float> inL, inR, outL, outR;
};

/// One plug-in as a host holds it: created, initialised, destroyed with the object.
class Plugin {
public:
  Plugin(const ::clap::clap_plugin_entry_t& entry, Host& host, const char* id = nullptr);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  explicit operator bool() const { return plugin != nullptr; }
  const ::clap::clap_plugin_t* get() const { return plugin; }

  template <typename T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
  }
  const ::clap::clap_plugin_params_t* params() const {
    return extension<::clap::clap_plugin_params_t>(::clap::CLAP_EXT_PARAMS);
  }
  const ::clap::clap_plugin_state_t* state() const {
    return extension<::clap::clap_plugin_state_t>(::clap::CLAP_EXT_STATE);
  }
  const ::clap::clap_plugin_gui_t* gui() const { return extension<::clap::clap_plugin_gui_t>(::clap::CLAP_EXT_GUI); }

  /// activate and start_processing (the latter on `audio` when given).
  bool activate(double rate, std::uint32_t maxFrames = 4096, AudioThread* audio = nullptr);
  void deactivate(AudioThread* audio = nullptr);
  /// One process call over `block`, in place when `inPlace`; on `audio` when given.
  ::clap::clap_process_status process(StereoBlock& block, std::uint32_t frames, const InputEvents& in,
                                      OutputEvents& out, bool inPlace = false, AudioThread* audio = nullptr);

  double value(::clap::clap_id id) const;
  std::vector<std::uint8_t> save() const;
  /// Loads `bytes`, handed out `chunk` bytes per read (0: all at once); `failAfter` >= 0 makes
  /// the stream fail with -1 after that many bytes.
  bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0, long failAfter = -1) const;

private:
  const ::clap::clap_plugin_t* plugin = nullptr;
  bool active = false;
  bool processing = false;
};

/// The module's clap_entry, from a module opened with test::harness::PluginModule.
const ::clap::clap_plugin_entry_t* moduleEntry(void* symbol);

}  // namespace vastrel::test::clap
