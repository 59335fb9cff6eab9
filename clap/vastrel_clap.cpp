#include "clap/vastrel_clap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "clap/state_format.h"
#include "editor/adeditor.h"
#include "engine/host_text.h"
#include "engine/parameter_core.h"
#include "engine/parameters.h"
#include "identity/identity.h"

namespace vastrel::clapfront {

using namespace clap;

namespace {

/// The VST build's limit for parameter texts: the same value gives the same text in both builds.
constexpr std::size_t kVstParamText = 8;
/// The engine counts frames in a signed 32-bit integer; longer stretches go through in pieces.
constexpr std::uint32_t kMaxEngineBlock = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
/// The longest delay the ring holds, and the taps the interpolation reads past a delay.
constexpr double kLongestLine = 1048574.0;
constexpr std::uint32_t kInterpolationTaps = 2;

bool isParameter(clap_id id) { return id < static_cast<clap_id>(kNumParams); }

/// A host's double as the float the effect stores. Beyond a float's range the conversion is
/// undefined in C++, so those become infinities, as IEEE rounding would make them.
float toFloat(double value) {
  if (value > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (value < -static_cast<double>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);  // NaN stays NaN
}

/// The rate as the engine takes it, or false for one no instance can run at.
bool toEngineRate(double hostRate, float* engineRate) {
  if (!(hostRate > 0.0 && hostRate <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
  *engineRate = static_cast<float>(hostRate);
  return *engineRate > 0.0f;
}

const char* const kFeatures[] = {"audio-effect", "stereo", "mixing", "mastering", "utility", nullptr};

std::string versionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch) +
         "." + std::to_string(kVersionBuild);
}

}  // namespace

// ---- Identity ----------------------------------------------------------------------------------

const clap_plugin_descriptor_t& descriptor() {
  static const std::string version = versionText();
  static const clap_plugin_descriptor_t kDescriptor = {
      CLAP_VERSION,
      kClapId,
      kEffectName,
      kVendorName,
      kPluginUri,
      kPluginUri,
      kPluginUri,
      version.c_str(),
      "Stereo widener: four slowly modulated delay lines add width and leave the mono sum as it was",
      kFeatures,
  };
  return kDescriptor;
}

// ---- Editor events -----------------------------------------------------------------------------

bool EditorEvents::push(const Event& event) {
  const std::uint32_t at = tail.load(std::memory_order_relaxed);
  if (at - head.load(std::memory_order_acquire) >= kCapacity) return false;
  ring[at % kCapacity] = event;
  tail.store(at + 1, std::memory_order_release);
  return true;
}

bool EditorEvents::peek(Event* event) const {
  const std::uint32_t at = head.load(std::memory_order_relaxed);
  if (at == tail.load(std::memory_order_acquire)) return false;
  *event = ring[at % kCapacity];
  return true;
}

void EditorEvents::pop() { head.store(head.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

// ---- Life cycle --------------------------------------------------------------------------------

VastrelClap::~VastrelClap() {
  if (guiCreated) guiDestroy();
  // The effect's base deletes the editor after the bank and the engine, as in the VST build.
  effect.reset();
}

bool VastrelClap::init() {
  if (effect) return true;
  auto hostExtension = [this](const char* id) {
    return host && host->get_extension ? host->get_extension(host, id) : nullptr;
  };
  hostParams = static_cast<const clap_host_params_t*>(hostExtension(CLAP_EXT_PARAMS));
  hostState = static_cast<const clap_host_state_t*>(hostExtension(CLAP_EXT_STATE));
  hostLog = static_cast<const clap_host_log_t*>(hostExtension(CLAP_EXT_LOG));
  hostTail = static_cast<const clap_host_tail_t*>(hostExtension(CLAP_EXT_TAIL));
  hostTimers = static_cast<const clap_host_timer_support_t*>(hostExtension(CLAP_EXT_TIMER_SUPPORT));
  hostFds = static_cast<const clap_host_posix_fd_support_t*>(hostExtension(CLAP_EXT_POSIX_FD_SUPPORT));
  try {
    auto made = std::make_unique<ClapEffect>(*this);
    // The editor is made with the effect and lives as long, as in the VST build: the audio
    // thread may tell it of a change at any time, so it is never deleted under that thread.
    editor = new ADEditor(made.get());
    made->attachEditor(editor);
    effect = std::move(made);
  } catch (const std::bad_alloc&) {
    editor = nullptr;
    return false;
  }
  return true;
}

bool VastrelClap::activate(double rate, std::uint32_t /*minFrames*/, std::uint32_t /*maxFrames*/) {
  if (!effect || active) return false;
  float engineRate = 0.0f;
  if (!toEngineRate(rate, &engineRate)) return false;
  effect->setRate(engineRate);
  active = true;
  tailChanged.store(false, std::memory_order_relaxed);
  return true;
}

void VastrelClap::deactivate() { active = false; }

bool VastrelClap::startProcessing() { return active; }

void VastrelClap::stopProcessing() {}

// ---- Processing --------------------------------------------------------------------------------

void VastrelClap::applyEvent(const clap_event_header_t* event) {
  if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE) return;
  if (event->size < sizeof(clap_event_param_value_t)) return;
  const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
  if (!isParameter(change->param_id)) return;
  effect->applyParameter(static_cast<int>(change->param_id), toFloat(change->value));
  if (change->param_id == static_cast<clap_id>(kParamSize)) tailChanged.store(true, std::memory_order_relaxed);
}

void VastrelClap::sendEditorEvents(const clap_output_events_t* out) {
  if (!out || !out->try_push) return;
  EditorEvents::Event queued;
  while (editorEvents.peek(&queued)) {
    bool taken = false;
    if (queued.type == CLAP_EVENT_PARAM_VALUE) {
      clap_event_param_value_t event{};
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = queued.index;
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = queued.value;
      taken = out->try_push(out, &event.header);
    } else {
      clap_event_param_gesture_t event{};
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, queued.type, 0};
      event.param_id = queued.index;
      taken = out->try_push(out, &event.header);
    }
    // A host that takes no more now gets the rest with the next block.
    if (!taken) return;
    editorEvents.pop();
  }
}

void VastrelClap::reportTail() {
  if (tailChanged.exchange(false, std::memory_order_relaxed) && hostTail && hostTail->changed) hostTail->changed(host);
}

clap_process_status VastrelClap::process(const clap_process_t* process) {
  if (!effect || !process) return CLAP_PROCESS_ERROR;
  const std::uint32_t frames = process->frames_count;
  const bool audioOk = process->audio_inputs_count == 1 && process->audio_outputs_count == 1 && process->audio_inputs &&
                       process->audio_outputs && process->audio_inputs[0].channel_count == 2 &&
                       process->audio_outputs[0].channel_count == 2 && process->audio_inputs[0].data32 &&
                       process->audio_outputs[0].data32 && process->audio_inputs[0].data32[0] &&
                       process->audio_inputs[0].data32[1] && process->audio_outputs[0].data32[0] &&
                       process->audio_outputs[0].data32[1];
  float* in[2] = {};
  float* out[2] = {};
  if (audioOk) {
    for (int c = 0; c < 2; ++c) {
      in[c] = process->audio_inputs[0].data32[c];
      out[c] = process->audio_outputs[0].data32[c];
    }
    process->audio_outputs[0].constant_mask = 0;
  }
  // The engine reads on/off and Dry/Wet once per block and takes a new Size at the next block:
  // cut the block at each event's frame, and every change lands on the frame it was meant for.
  std::uint32_t done = 0;
  auto runTo = [&](std::uint32_t end) {
    while (audioOk && done < end) {
      const std::uint32_t n = std::min(end - done, kMaxEngineBlock);
      float* inputs[2] = {in[0] + done, in[1] + done};
      float* outputs[2] = {out[0] + done, out[1] + done};
      effect->getEngine().processReplacing(inputs, outputs, static_cast<std::int32_t>(n));
      done += n;
    }
    done = std::max(done, end);
  };
  const clap_input_events_t* events = process->in_events;
  const std::uint32_t count = events && events->size && events->get ? events->size(events) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* event = events->get(events, i);
    if (!event) continue;
    // Out of order or past the end: no earlier than where we are, no later than the block.
    runTo(std::clamp(event->time, done, frames));
    applyEvent(event);
  }
  runTo(frames);
  sendEditorEvents(process->out_events);
  reportTail();
  return audioOk || frames == 0 ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

// ---- Audio ports -------------------------------------------------------------------------------

std::uint32_t VastrelClap::audioPortCount(bool /*isInput*/) const { return 1; }

bool VastrelClap::audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const {
  if (index != 0 || !info) return false;
  *info = {};
  info->id = 0;
  copyText(info->name, isInput ? "Stereo In" : "Stereo Out", sizeof info->name);
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // Each frame's inputs are read before its outputs are written: one buffer may be both.
  info->in_place_pair = 0;
  return true;
}

// ---- Parameters --------------------------------------------------------------------------------

bool VastrelClap::paramInfo(std::uint32_t index, clap_param_info_t* info) const {
  if (!isParameter(index) || !info) return false;
  *info = {};
  info->id = index;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE | (index == kParamOnOff ? CLAP_PARAM_IS_STEPPED : 0u);
  copyText(info->name, ParameterCore::name(static_cast<int>(index)), sizeof info->name);
  info->min_value = 0.0;
  info->max_value = 1.0;
  info->default_value = ParameterCore::defaultValue(static_cast<int>(index));
  return true;
}

bool VastrelClap::paramValue(clap_id id, double* value) const {
  if (!effect || !isParameter(id) || !value) return false;
  *value = effect->bank().getParameter(static_cast<int>(id));
  return true;
}

bool VastrelClap::valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const {
  if (!isParameter(id) || !text || capacity == 0) return false;
  char shown[kVstParamText] = {};
  const float stored = toFloat(value);
  if (id == kParamOnOff)
    copyText(shown, isOn(stored) ? "on" : "off", sizeof shown);
  else
    formatPercent(shown, stored, sizeof shown);
  copyText(text, shown, capacity);
  return true;
}

bool VastrelClap::textToValue(clap_id id, const char* text, double* value) const {
  if (!isParameter(id) || !text || !value) return false;
  std::string s(text);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.erase(s.begin());
  while (!s.empty() && blank(s.back())) s.pop_back();
  if (id == kParamOnOff) {
    std::string lower;
    for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "on" || lower == "1")
      *value = 1.0;
    else if (lower == "off" || lower == "0")
      *value = 0.0;
    else
      return false;
    return true;
  }
  // A percentage, with or without its sign; a decimal comma as some locales print it.
  if (!s.empty() && s.back() == '%') s.pop_back();
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::replace(s.begin(), s.end(), ',', '.');
  if (!s.empty() && s.front() == '+') s.erase(s.begin());
  double percent = 0.0;
  const char* end = s.data() + s.size();
  const auto [stop, error] = std::from_chars(s.data(), end, percent);
  if (s.empty() || error != std::errc() || stop != end || !std::isfinite(percent)) return false;
  *value = percent / 100.0;
  return true;
}

void VastrelClap::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
  if (!effect) return;
  const std::uint32_t count = in && in->size && in->get ? in->size(in) : 0;
  for (std::uint32_t i = 0; i < count; ++i) applyEvent(in->get(in, i));
  sendEditorEvents(out);
  if (active) reportTail();
}

// ---- Editor changes ----------------------------------------------------------------------------

void VastrelClap::editorChanged(int index, float value) {
  editorEvents.push({CLAP_EVENT_PARAM_VALUE, static_cast<std::uint32_t>(index), value});
  if (index == kParamSize) tailChanged.store(true, std::memory_order_relaxed);
  if (hostParams && hostParams->request_flush) hostParams->request_flush(host);
  if (hostState && hostState->mark_dirty) hostState->mark_dirty(host);
}

void VastrelClap::editorGesture(int index, bool begin) {
  editorEvents.push(
      {begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, static_cast<std::uint32_t>(index), 0.0f});
  if (hostParams && hostParams->request_flush) hostParams->request_flush(host);
}

// ---- State -------------------------------------------------------------------------------------

bool VastrelClap::saveState(const clap_ostream_t* stream) const {
  if (!effect || !stream || !stream->write) return false;
  SavedBank bank;
  const ProgramBank& programs = effect->bank();
  bank.currentProgram = static_cast<std::uint32_t>(programs.getProgram());
  for (int p = 0; p < kNumPrograms; ++p) {
    SavedProgram& saved = bank.programs[p];
    saved.values = *programs.programValues(p);
    char name[kProgramNameSize] = {};
    programs.getProgramNameIndexed(p, name);
    std::memcpy(saved.name.data(), name, sizeof name);
    saved.name.back() = '\0';
  }
  const StateBytes bytes = encodeState(bank);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::int64_t n = stream->write(stream, bytes.data() + written, bytes.size() - written);
    if (n <= 0 || static_cast<std::uint64_t>(n) > bytes.size() - written) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool VastrelClap::loadState(const clap_istream_t* stream) {
  if (!effect || !stream || !stream->read) return false;
  // One byte more than a state has: a longer stream is refused, not read to its end.
  std::array<std::uint8_t, kStateBytes + 1> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int64_t n = stream->read(stream, bytes.data() + got, bytes.size() - got);
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes.size() - got) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  SavedBank bank;
  if (!decodeState(bytes.data(), got, &bank)) return false;
  std::array<std::array<float, kNumParams>, kNumPrograms> values{};
  std::array<const char*, kNumPrograms> names{};
  for (int p = 0; p < kNumPrograms; ++p) {
    values[p] = bank.programs[p].values;
    names[p] = bank.programs[p].name.data();
  }
  effect->restoreBank(values, names, static_cast<int>(bank.currentProgram));
  tailChanged.store(true, std::memory_order_relaxed);
  if (hostParams && hostParams->rescan) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

// ---- Tail --------------------------------------------------------------------------------------

std::uint32_t VastrelClap::tail() const {
  if (!effect) return 0;
  double length = effect->getEngine().getDelayLength(VastrelEngine::kNumLines - 1);
  // As a tick clamps it: NaN reads two samples back, nothing reads past the ring.
  if (!(length >= 2.0)) length = 2.0;
  length = std::min(length, kLongestLine);
  return static_cast<std::uint32_t>(std::ceil(length)) + kInterpolationTaps;
}

void VastrelClap::log(clap_log_severity severity, const char* message) const {
  if (hostLog && hostLog->log) hostLog->log(host, severity, message);
}

}  // namespace vastrel::clapfront
