// The rows for Vastrel.clap: the call orders of real and careless CLAP hosts, odd rates and
// block lengths in separate and in-place buffers with guards around them, absurd parameter
// values through events and texts through buffers of every size, and thousands of instances
// made and destroyed with the process's footprint watched.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "clap/abi.h"
#include "tests/support/clap/clap_host.h"
#include "tests/torture/rows.h"

namespace vastrel::test::torture {
namespace {

using namespace ::clap;
using test::clap::InputEvents;
using test::clap::OutputEvents;
using ClapHost = test::clap::Host;
using ClapPlugin = test::clap::Plugin;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PluginModule& clapModule() {
  static PluginModule loaded(clapPluginPath());
  return loaded;
}

const clap_plugin_entry_t* clapEntry(Context& context) {
  const auto* entry = static_cast<const clap_plugin_entry_t*>(clapModule().symbol("clap_entry"));
  if (!context.check(entry != nullptr, "no clap_entry in %s: %s", clapPluginPath(), clapModule().loadError().c_str()))
    return nullptr;
  static const bool initialised = entry->init(clapPluginPath());
  context.check(initialised, "init failed");
  return entry;
}

/// One process call over guarded buffers, separate or in place; what went wrong, or empty.
std::string processGuarded(const clap_plugin_t* plugin, std::size_t frames, bool inPlace, const InputEvents& events,
                           std::int64_t position) {
  StereoBuffer in(frames), out(frames);
  out.fillWithGuard();
  test::harness::fillTestSignal(in, position);
  std::vector<float> before[2];
  for (int c = 0; c < 2; ++c) before[c].assign(in.channel(c), in.channel(c) + frames);
  float* outputs[2] = {inPlace ? in.channel(0) : out.channel(0), inPlace ? in.channel(1) : out.channel(1)};
  clap_audio_buffer_t input{in.channels(), nullptr, 2, 0, 0};
  clap_audio_buffer_t output{outputs, nullptr, 2, 0, 0};
  OutputEvents heard;
  clap_process_t p{};
  p.steady_time = position;
  p.frames_count = static_cast<std::uint32_t>(frames);
  p.audio_inputs = &input;
  p.audio_outputs = &output;
  p.audio_inputs_count = 1;
  p.audio_outputs_count = 1;
  p.in_events = events.get();
  p.out_events = heard.get();
  if (plugin->process(plugin, &p) != CLAP_PROCESS_CONTINUE) return "process did not answer CONTINUE";
  if (!in.guardsIntact() || !out.guardsIntact()) return "a guard sample was written";
  if (!inPlace) {
    for (int c = 0; c < 2; ++c)
      if (frames && std::memcmp(before[c].data(), in.channel(c), frames * sizeof(float)) != 0)
        return "the input was written";
    if (!out.framesUntouched(0) || (frames && out.framesUntouched(frames))) return "the output was not written";
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Call orders

void clapCalls(Context& context, std::size_t unit) {
  const clap_plugin_entry_t* entry = clapEntry(context);
  if (!entry) return;
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!context.check(factory != nullptr, "no factory")) return;
  ClapHost host;
  const char* id = factory->get_plugin_descriptor(factory, 0)->id;
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    switch (unit) {
      case 0: {  // scanner: created and destroyed, with and without init, nothing else
        const clap_plugin_t* bare = factory->create_plugin(factory, host.get(), id);
        if (!context.check(bare != nullptr, "cycle %d: no instance", cycle)) return;
        bare->destroy(bare);
        const clap_plugin_t* scanned = factory->create_plugin(factory, host.get(), id);
        context.check(scanned->init(scanned), "cycle %d: init failed", cycle);
        context.check(scanned->get_extension(scanned, CLAP_EXT_PARAMS) != nullptr, "cycle %d: no params", cycle);
        scanned->destroy(scanned);
        break;
      }
      case 1: {  // activation cycles, out-of-order calls included
        ClapPlugin plugin(*entry, host);
        if (!context.check(static_cast<bool>(plugin), "cycle %d: no instance", cycle)) return;
        const clap_plugin_t* p = plugin.get();
        p->deactivate(p);  // not active: nothing to do
        p->stop_processing(p);
        p->reset(p);
        context.check(!p->start_processing(p), "cycle %d: processing started while inactive", cycle);
        OutputEvents out;
        InputEvents events;
        events.addParam(0, 1, 0.25);
        plugin.params()->flush(p, events.get(), out.get());  // inactive flush on the main thread
        for (double rate : {44100.0, 96000.0, 48000.0}) {
          context.check(plugin.activate(rate, 1024), "cycle %d: no activation at %g", cycle, rate);
          context.check(!p->activate(p, rate, 1, 64), "cycle %d: a second activate was taken", cycle);
          const std::string why = processGuarded(p, 256, cycle % 2 == 0, events, 0);
          context.check(why.empty(), "cycle %d at %g: %s", cycle, rate, why.c_str());
          p->reset(p);
          plugin.deactivate();
        }
        context.check(plugin.load(plugin.save()), "cycle %d: its own state refused", cycle);
        break;
      }
      case 2: {  // the editor asked for out of order
        ClapPlugin plugin(*entry, host);
        const clap_plugin_gui_t* gui = plugin.gui();
        const clap_plugin_t* p = plugin.get();
        const char* api = nullptr;
        bool floating = true;
        context.check(gui->get_preferred_api(p, &api, &floating) && api && !floating, "cycle %d: no API", cycle);
        clap_window_t window{};
        window.api = api;
        context.check(!gui->set_parent(p, &window), "cycle %d: a parent before create was taken", cycle);
        gui->destroy(p);
        context.check(gui->create(p, api, false), "cycle %d: create refused", cycle);
        context.check(!gui->create(p, api, false), "cycle %d: a second create was taken", cycle);
        context.check(!gui->set_parent(p, nullptr), "cycle %d: a null parent was taken", cycle);
        window.api = "wayland";
        context.check(!gui->set_parent(p, &window), "cycle %d: another API's window was taken", cycle);
        std::uint32_t w = 0, h = 0;
        context.check(gui->get_size(p, &w, &h) && w == 171 && h == 149, "cycle %d: size %ux%u", cycle, w, h);
        gui->destroy(p);
        gui->destroy(p);
        break;
      }
      default:
        return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rates and block lengths

void clapRates(Context& context, std::size_t unit) {
  const clap_plugin_entry_t* entry = clapEntry(context);
  if (!entry) return;
  static const double kRates[] = {0.0, -1.0, kNaN, kInf, 1e300, 1.0, 8000.0, 22050.0, 44100.0, 192000.0, 768000.0, 1e7};
  static const std::size_t kFrames[] = {0, 1, 2, 3, 511, 512, 4096, 65536};
  const double rate = kRates[unit];
  ClapHost host;
  ClapPlugin plugin(*entry, host);
  if (!context.check(static_cast<bool>(plugin), "no instance")) return;
  const bool runnable = rate > 0.0 && rate < 1e38;
  const bool activated = plugin.activate(rate, 65536);
  if (!context.check(activated == runnable, "rate %g: activate answered %d", rate, activated)) return;
  if (!activated) return;
  std::int64_t position = 0;
  for (bool inPlace : {false, true}) {
    for (std::size_t frames : kFrames) {
      InputEvents events;
      // Changes at the first, a middle and the last frame, and one past the end.
      events.addParam(0, 1, 1.0);
      events.addParam(static_cast<std::uint32_t>(frames / 2), 2, 1.0);
      events.addParam(static_cast<std::uint32_t>(frames ? frames - 1 : 0), 1, 0.0);
      events.addParam(static_cast<std::uint32_t>(frames + 5), 0, 1.0);
      const std::string why = processGuarded(plugin.get(), frames, inPlace, events, position);
      position += static_cast<std::int64_t>(frames);
      context.check(why.empty(), "rate %g, %zu frames, %s: %s", rate, frames, inPlace ? "in place" : "separate",
                    why.c_str());
    }
  }
  const auto* tail = plugin.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  context.check(tail->get(plugin.get()) >= 2 && tail->get(plugin.get()) <= 1048576 + 2, "rate %g: tail %u", rate,
                tail->get(plugin.get()));
}

// ---------------------------------------------------------------------------------------------
// Values and texts

void clapValues(Context& context, std::size_t) {
  const clap_plugin_entry_t* entry = clapEntry(context);
  if (!entry) return;
  ClapHost host;
  ClapPlugin plugin(*entry, host);
  if (!context.check(static_cast<bool>(plugin) && plugin.activate(48000, 512), "no active instance")) return;
  const double values[] = {-1.0, -0.0, 1e-320, 0.5, 1.0, 2.0, kNaN, kInf, -kInf, 1e30, 1e300, -1e300};
  std::int64_t position = 0;
  for (clap_id id = 0; id < 3; ++id) {
    for (double value : values) {
      InputEvents events;
      events.addParam(7, id, value);
      const std::string why = processGuarded(plugin.get(), 512, false, events, position);
      position += 512;
      context.check(why.empty(), "parameter %u = %g: %s", id, value, why.c_str());
      // Texts of the value into buffers of every size: never a byte past the capacity.
      for (std::size_t capacity = 1; capacity <= 40; ++capacity) {
        GuardedBuffer canary(capacity);
        const bool ok = plugin.params()->value_to_text(plugin.get(), id, value, canary.data(),
                                                       static_cast<std::uint32_t>(capacity));
        context.check(ok && canary.guardIntact() && canary.terminator().has_value(), "parameter %u = %g, %zu bytes: %s",
                      id, value, capacity, canary.dump(capacity + 8).c_str());
      }
      // And back: a text it takes gives a finite value.
      double read = 0;
      char text[64];
      plugin.params()->value_to_text(plugin.get(), id, value, text, sizeof text);
      if (plugin.params()->text_to_value(plugin.get(), id, text, &read))
        context.check(std::isfinite(read), "parameter %u: '%s' read as %g", id, text, read);
    }
  }
  // Out of range and absurd requests answer no.
  clap_param_info_t info{};
  double value = 0;
  char text[16];
  for (clap_id id : {3u, 100u, CLAP_INVALID_ID}) {
    context.check(!plugin.params()->get_info(plugin.get(), id, &info), "info for %u", id);
    context.check(!plugin.params()->get_value(plugin.get(), id, &value), "value for %u", id);
    context.check(!plugin.params()->value_to_text(plugin.get(), id, 0.5, text, sizeof text), "text for %u", id);
    context.check(!plugin.params()->text_to_value(plugin.get(), id, "50", &value), "value of text for %u", id);
  }
  const std::string longText(100000, '9');
  context.check(!plugin.params()->text_to_value(plugin.get(), 1, longText.c_str(), &value),
                "a number beyond a double was read");
  context.check(!plugin.params()->text_to_value(plugin.get(), 1, nullptr, &value), "a null text was read");
}

// ---------------------------------------------------------------------------------------------
// Instances

void clapCycles(Context& context, std::size_t) {
  const clap_plugin_entry_t* entry = clapEntry(context);
  if (!entry) return;
  ClapHost host;
  GrowthLog log;
  int failures = 0;
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    {
      ClapPlugin plugin(*entry, host);
      std::string why = plugin ? "" : "no instance";
      if (why.empty() && !plugin.activate(44100, 512)) why = "no activation";
      if (why.empty()) why = processGuarded(plugin.get(), 512, cycle % 2 == 1, InputEvents(), 0);
      if (why.empty() && !plugin.load(plugin.save())) why = "its own state refused";
      if (!why.empty()) {
        ++failures;
        context.check(false, "cycle %d: %s", cycle, why.c_str());
      }
    }
    host.clearCalls();
    log.sample();
  }
  context.check(failures == 0, "%d of %d cycles failed", failures, context.cycles());
  log.checkFlat(context, "CLAP create/destroy");
}

}  // namespace vastrel::test::torture
