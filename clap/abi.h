// The CLAP binary interface as far as Vastrel uses it: the entry, the plug-in factory, the plug-in
// and host tables, processing with its events and streams, and the extensions we offer or ask
// the host for. Written from the format's public documentation; the names are the format's own,
// so a reader can look each one up there. A plain C ABI: every struct is laid out as a C compiler
// lays it out, and the checks at the end pin the layouts that hosts read by offset.
//
// Thread rules in the format's words, mapped onto ours: [main-thread] is [control] (and, for the
// editor, [ui]: CLAP puts the GUI on the main thread), [audio-thread] is [audio],
// [thread-safe] is [any].
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

extern "C" {

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
/// The interface version we were written against; hosts accept any 1.x.
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 0};

// ---- Entry and factory -------------------------------------------------------------------------

struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)();
  const void* (*get_factory)(const char* factory_id);
};

struct clap_host_t;
struct clap_plugin_t;

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  /// Null-terminated list.
  const char* const* features;
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t {
  std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, std::uint32_t index);
  const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                        const char* plugin_id);
};

// ---- Host --------------------------------------------------------------------------------------

struct clap_host_t {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  /// [thread-safe]
  const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
  /// [thread-safe]
  void (*request_restart)(const clap_host_t* host);
  /// [thread-safe]
  void (*request_process)(const clap_host_t* host);
  /// [thread-safe] The host calls on_main_thread soon.
  void (*request_callback)(const clap_host_t* host);
};

// ---- Events ------------------------------------------------------------------------------------

struct clap_event_header_t {
  std::uint32_t size;  // of the whole event, header included
  std::uint32_t time;  // frame offset inside the block
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

inline constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr std::uint16_t CLAP_EVENT_MIDI = 10;

struct clap_event_param_value_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;  // -1: any
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};

struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

struct clap_input_events_t {
  void* ctx;
  std::uint32_t (*size)(const clap_input_events_t* list);
  /// Events come sorted by time.
  const clap_event_header_t* (*get)(const clap_input_events_t* list, std::uint32_t index);
};

struct clap_output_events_t {
  void* ctx;
  /// False when the host could not take the event.
  bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- Process -----------------------------------------------------------------------------------

struct clap_audio_buffer_t {
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  std::uint64_t constant_mask;
};

struct clap_event_transport_t;

struct clap_process_t {
  std::int64_t steady_time;
  std::uint32_t frames_count;
  const clap_event_transport_t* transport;
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

using clap_process_status = std::int32_t;
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// ---- Plug-in -----------------------------------------------------------------------------------

struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  /// [main-thread]
  bool (*init)(const clap_plugin_t* plugin);
  /// [main-thread]
  void (*destroy)(const clap_plugin_t* plugin);
  /// [main-thread & !active]
  bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                   std::uint32_t max_frames_count);
  /// [main-thread & active]
  void (*deactivate)(const clap_plugin_t* plugin);
  /// [audio-thread & active & !processing]
  bool (*start_processing)(const clap_plugin_t* plugin);
  /// [audio-thread & active & processing]
  void (*stop_processing)(const clap_plugin_t* plugin);
  /// [audio-thread & active]
  void (*reset)(const clap_plugin_t* plugin);
  /// [audio-thread & active & processing]
  clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
  /// [thread-safe]
  const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
  /// [main-thread]
  void (*on_main_thread)(const clap_plugin_t* plugin);
};

// ---- Streams (state) ---------------------------------------------------------------------------

struct clap_istream_t {
  void* ctx;
  /// Bytes read, 0 at the end, -1 on error; may read fewer than asked.
  std::int64_t (*read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream_t {
  void* ctx;
  /// Bytes written, -1 on error; may write fewer than asked.
  std::int64_t (*write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};

// ---- Extensions: audio ports -------------------------------------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;

struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
  /// [main-thread]
  std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  /// [main-thread]
  bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// ---- Extensions: params ------------------------------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

inline constexpr std::uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;

struct clap_param_info_t {
  clap_id id;
  std::uint32_t flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params_t {
  /// [main-thread]
  std::uint32_t (*count)(const clap_plugin_t* plugin);
  /// [main-thread]
  bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
  /// [main-thread]
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  /// [main-thread]
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                        std::uint32_t out_buffer_capacity);
  /// [main-thread]
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
  /// [active ? audio-thread : main-thread], never while process runs.
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

inline constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

struct clap_host_params_t {
  /// [main-thread]
  void (*rescan)(const clap_host_t* host, std::uint32_t flags);
  /// [main-thread]
  void (*clear)(const clap_host_t* host, clap_id param_id, std::uint32_t flags);
  /// [thread-safe, not audio-thread] The host will call process or flush soon.
  void (*request_flush)(const clap_host_t* host);
};

// ---- Extensions: state, latency, tail ----------------------------------------------------------

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state_t {
  /// [main-thread]
  bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  /// [main-thread]
  bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t {
  /// [main-thread]
  void (*mark_dirty)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency_t {
  /// [main-thread & (being-activated | active)]
  std::uint32_t (*get)(const clap_plugin_t* plugin);
};

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail_t {
  /// [main-thread, audio-thread] In frames; UINT32_MAX for an infinite tail.
  std::uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_host_tail_t {
  /// [audio-thread]
  void (*changed)(const clap_host_t* host);
};

// ---- Extensions: log, thread check -------------------------------------------------------------

inline constexpr char CLAP_EXT_LOG[] = "clap.log";
using clap_log_severity = std::int32_t;
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log_t {
  /// [thread-safe]
  void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};

// ---- Extensions: GUI, timers, file descriptors -------------------------------------------------

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";

struct clap_window_t {
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};

struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

/// Every function [main-thread].
struct clap_plugin_gui_t {
  bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*set_scale)(const clap_plugin_t* plugin, double scale);
  bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*can_resize)(const clap_plugin_t* plugin);
  bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
  bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool (*show)(const clap_plugin_t* plugin);
  bool (*hide)(const clap_plugin_t* plugin);
};

/// Every function [thread-safe].
struct clap_host_gui_t {
  void (*resize_hints_changed)(const clap_host_t* host);
  bool (*request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);
  bool (*request_show)(const clap_host_t* host);
  bool (*request_hide)(const clap_host_t* host);
  void (*closed)(const clap_host_t* host, bool was_destroyed);
};

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support_t {
  /// [main-thread]
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t {
  /// [main-thread]
  bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
  /// [main-thread]
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
using clap_posix_fd_flags_t = std::uint32_t;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1u << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1u << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1u << 2;

struct clap_plugin_posix_fd_support_t {
  /// [main-thread]
  void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};

struct clap_host_posix_fd_support_t {
  /// [main-thread]
  bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  /// [main-thread]
  bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  /// [main-thread]
  bool (*unregister_fd)(const clap_host_t* host, int fd);
};

}  // extern "C"

// The layouts hosts read by offset, on the 64-bit targets we build (Linux and Windows x64 agree:
// pointers and doubles are 8 bytes and 8-aligned, long is only in the union).
static_assert(sizeof(void*) == 8, "CLAP is built for 64-bit hosts only");
static_assert(sizeof(clap_version_t) == 12);
static_assert(offsetof(clap_plugin_entry_t, init) == 16 && sizeof(clap_plugin_entry_t) == 40);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16 && offsetof(clap_plugin_descriptor_t, features) == 80 &&
              sizeof(clap_plugin_descriptor_t) == 88);
static_assert(offsetof(clap_host_t, host_data) == 16 && offsetof(clap_host_t, get_extension) == 56 &&
              sizeof(clap_host_t) == 88);
static_assert(offsetof(clap_plugin_t, init) == 16 && offsetof(clap_plugin_t, process) == 72 &&
              sizeof(clap_plugin_t) == 96);
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, type) == 10);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16 && offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, note_id) == 32 && offsetof(clap_event_param_value_t, key) == 40 &&
              offsetof(clap_event_param_value_t, value) == 48 && sizeof(clap_event_param_value_t) == 56);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16 && sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_process_t, frames_count) == 8 && offsetof(clap_process_t, audio_inputs) == 24 &&
              offsetof(clap_process_t, audio_inputs_count) == 40 && offsetof(clap_process_t, in_events) == 48 &&
              sizeof(clap_process_t) == 64);
static_assert(offsetof(clap_audio_port_info_t, flags) == 260 && offsetof(clap_audio_port_info_t, port_type) == 272 &&
              sizeof(clap_audio_port_info_t) == 288);
static_assert(offsetof(clap_param_info_t, name) == 16 && offsetof(clap_param_info_t, module) == 272 &&
              offsetof(clap_param_info_t, min_value) == 1296 && sizeof(clap_param_info_t) == 1320);
static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);

}  // namespace clap
