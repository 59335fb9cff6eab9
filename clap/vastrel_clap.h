// One CLAP instance of Vastrel: the plug-in table the host holds, the effect behind it, what the
// host offers us, and the editor glue. The C callbacks in plugin_table.cpp check the plug-in
// pointer and call one member each. Thread labels as in clap/abi.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "clap/abi.h"
#include "clap/clap_effect.h"

class ADEditor;

namespace vastrel::clapfront {

/// [any] The descriptor the factory hands out.
const clap::clap_plugin_descriptor_t& descriptor();

/// The entry's three functions: [any] as the format has them; init and deinit do nothing.
bool entryInit(const char* pluginPath);
void entryDeinit();
const void* entryFactory(const char* id);
/// [any] The same entry as the module's clap_entry, for tests that link the plug-in in.
const clap::clap_plugin_entry_t& pluginEntry();

/// What the editor did, waiting for the next process or flush to reach the host as events.
/// One writer (the main thread) and one reader (process or flush, which never run at once).
class EditorEvents {
public:
  struct Event {
    std::uint16_t type = 0;  // CLAP_EVENT_PARAM_VALUE or a gesture
    std::uint32_t index = 0;
    float value = 0.0f;
  };
  /// [ui] False when full (256 events waiting for the audio thread): the event is lost.
  bool push(const Event& event);
  /// [audio] The oldest event, left in place until pop.
  bool peek(Event* event) const;
  /// [audio]
  void pop();

private:
  static constexpr std::uint32_t kCapacity = 256;
  std::array<Event, kCapacity> ring{};
  std::atomic<std::uint32_t> head{0};  // next to read
  std::atomic<std::uint32_t> tail{0};  // next to write
};

class VastrelClap : public ClapEffect::Listener {
public:
  /// [control] Only records the host: nothing may be asked of it before init.
  explicit VastrelClap(const clap::clap_host_t* host);
  /// [control]
  ~VastrelClap() override;

  const clap::clap_plugin_t* table() const { return &plugin; }
  static VastrelClap* from(const clap::clap_plugin_t* plugin);

  // The plug-in table.
  /// [control] Builds the effect and its editor; false when memory cannot be had.
  bool init();
  /// [control] False for a rate no instance can run at (NaN, zero, negative, beyond a float).
  bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
  /// [control]
  void deactivate();
  /// [audio]
  bool startProcessing();
  /// [audio]
  void stopProcessing();
  /// [audio] Nothing: the delay history carries on, as in the VST build's suspend and resume.
  void reset() {}
  /// [audio] Applies each parameter event on its own frame by splitting the block there.
  clap::clap_process_status process(const clap::clap_process_t* process);
  /// [control]
  void onMainThread() {}

  // audio-ports
  /// [control]
  std::uint32_t audioPortCount(bool isInput) const;
  /// [control]
  bool audioPortInfo(std::uint32_t index, bool isInput, clap::clap_audio_port_info_t* info) const;

  // params
  /// [control]
  bool paramInfo(std::uint32_t index, clap::clap_param_info_t* info) const;
  /// [control]
  bool paramValue(clap::clap_id id, double* value) const;
  /// [control] The VST build's display texts ("on", "50.00").
  bool valueToText(clap::clap_id id, double value, char* text, std::uint32_t capacity) const;
  /// [control] Reads what valueToText writes, and numbers with or without a "%".
  bool textToValue(clap::clap_id id, const char* text, double* value) const;
  /// [audio] while active, else [control].
  void flush(const clap::clap_input_events_t* in, const clap::clap_output_events_t* out);

  // state
  /// [control]
  bool saveState(const clap::clap_ostream_t* stream) const;
  /// [control] False, with nothing changed, for a state the format refuses.
  bool loadState(const clap::clap_istream_t* stream);

  // latency, tail
  /// [control]
  std::uint32_t latency() const { return 0; }
  /// [any] The longest line's delay at the current Size and rate, with its interpolation taps.
  std::uint32_t tail() const;

  // gui, timer-support, posix-fd-support: vastrel_clap_gui.cpp
  /// [ui]
  bool guiApiSupported(const char* api, bool isFloating) const;
  /// [ui]
  bool guiCreate(const char* api, bool isFloating);
  /// [ui]
  void guiDestroy();
  /// [ui]
  bool guiSize(std::uint32_t* width, std::uint32_t* height) const;
  /// [ui] Only the editor's own size.
  bool guiSetSize(std::uint32_t width, std::uint32_t height) const;
  /// [ui] Opens the editor inside the host's window.
  bool guiSetParent(const clap::clap_window_t* window);
  /// [ui]
  void onTimer(clap::clap_id timer);
  /// [ui]
  void onFd(int fd, clap::clap_posix_fd_flags_t flags);

  /// [any] For tests.
  ClapEffect* getEffect() const { return effect.get(); }
  ADEditor* getEditor() const { return editor; }

  /// [ui]
  void editorChanged(int index, float value) override;
  /// [ui]
  void editorGesture(int index, bool begin) override;

private:
  /// [audio] One parameter event, or none for anything else.
  void applyEvent(const clap::clap_event_header_t* event);
  /// [audio] The editor's changes as events to the host, as far as it takes them.
  void sendEditorEvents(const clap::clap_output_events_t* out);
  /// [audio] Tells the host the tail changed, once per change of Size.
  void reportTail();
  /// [control]
  void log(clap::clap_log_severity severity, const char* message) const;
  /// [ui] Gives back the host's timer and file descriptor, whichever we hold.
  void releaseGuiDrivers();

  clap::clap_plugin_t plugin{};
  const clap::clap_host_t* host;
  const clap::clap_host_params_t* hostParams = nullptr;
  const clap::clap_host_state_t* hostState = nullptr;
  const clap::clap_host_log_t* hostLog = nullptr;
  const clap::clap_host_tail_t* hostTail = nullptr;
  const clap::clap_host_timer_support_t* hostTimers = nullptr;
  const clap::clap_host_posix_fd_support_t* hostFds = nullptr;

  std::unique_ptr<ClapEffect> effect;
  ADEditor* editor = nullptr;  // owned by the effect's base, as in the VST build
  bool active = false;
  EditorEvents editorEvents;
  /// Size changed since the host last heard of the tail.
  std::atomic<bool> tailChanged{false};

  bool guiCreated = false;
  bool timerRegistered = false;
  clap::clap_id timerId = clap::CLAP_INVALID_ID;
  int registeredFd = -1;
};

}  // namespace vastrel::clapfront
