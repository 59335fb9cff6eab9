// Vastrel.clap as a host meets it: loaded from the built file, its entry and factory, an
// instance created, activated at the rates and block sizes hosts use, processed with parameter
// events at frame offsets, its parameters' infos and texts, its state saved and loaded, and the
// threads its calls to the host come on. The sound is checked bit for bit against the VST build
// driven with the same blocks split where the events are.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap/abi.h"
#include "engine/parameters.h"
#include "identity/identity.h"
#include "tests/support/clap/clap_host.h"
#include "tests/support/harness/recording_host.h"
#include "tests/support/signals.h"

namespace {

using namespace clap;
using namespace vastrel::test::clap;
using vastrel::test::support::firstDifference;
using vastrel::test::support::noise;
using vastrel::test::support::RenderCase;
namespace harness = vastrel::test::harness;

harness::PluginModule& clapModule() {
  static harness::PluginModule module(VASTREL_CLAP_PATH);
  return module;
}

const clap_plugin_entry_t& entry() {
  static const clap_plugin_entry_t* found = [] {
    const auto* e = static_cast<const clap_plugin_entry_t*>(clapModule().symbol("clap_entry"));
    if (e) e->init(VASTREL_CLAP_PATH);
    return e;
  }();
  if (!found) throw std::runtime_error("no clap_entry in " VASTREL_CLAP_PATH ": " + clapModule().loadError());
  return *found;
}

harness::PluginModule& vstModule() {
  static harness::PluginModule module(VASTREL_PLUGIN_PATH);
  return module;
}

// ---- Entry, factory, descriptor ----------------------------------------------------------------

TEST(ClapEntry, TheFactoryListsOneEffectWithOurIdentity) {
  const clap_plugin_entry_t& e = entry();
  EXPECT_EQ(e.clap_version.major, 1u);
  EXPECT_EQ(e.get_factory("clap.no-such-factory"), nullptr);
  const auto* factory = static_cast<const clap_plugin_factory_t*>(e.get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, vastrel::kClapId);
  EXPECT_STREQ(d->name, vastrel::kEffectName);
  EXPECT_STREQ(d->vendor, vastrel::kVendorName);
  EXPECT_STREQ(d->url, vastrel::kPluginUri);
  EXPECT_STREQ(d->version, "1.0.0.1");
  ASSERT_NE(d->description, nullptr);
  std::vector<std::string> features;
  for (const char* const* f = d->features; f && *f; ++f) features.emplace_back(*f);
  EXPECT_NE(std::find(features.begin(), features.end(), "audio-effect"), features.end());
  EXPECT_NE(std::find(features.begin(), features.end(), "stereo"), features.end());
  EXPECT_EQ(std::find(features.begin(), features.end(), "instrument"), features.end());
}

TEST(ClapEntry, CreatesOnlyItsOwnIdForAHostOfThisMajorVersion) {
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry().get_factory(CLAP_PLUGIN_FACTORY_ID));
  Host host;
  EXPECT_EQ(factory->create_plugin(factory, host.get(), "example.corvane.other"), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, host.get(), nullptr), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, nullptr, vastrel::kClapId), nullptr);
  clap_host_t old = *host.get();
  old.clap_version = {0, 9, 0};
  EXPECT_EQ(factory->create_plugin(factory, &old, vastrel::kClapId), nullptr);
  // Two instances share nothing.
  Plugin a(entry(), host), b(entry(), host);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  InputEvents in;
  in.addParam(0, vastrel::kParamSize, 0.9);
  OutputEvents out;
  StereoBlock block(16);
  ASSERT_TRUE(a.activate(48000));
  a.process(block, 16, in, out);
  EXPECT_EQ(a.value(vastrel::kParamSize), static_cast<double>(0.9f));
  EXPECT_EQ(b.value(vastrel::kParamSize), 0.5);
}

TEST(ClapEntry, OffersItsExtensionsAndNoOthers) {
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin);
  for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY, CLAP_EXT_TAIL,
                         CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT}) {
    SCOPED_TRACE(id);
    EXPECT_NE(plugin.get()->get_extension(plugin.get(), id), nullptr);
  }
  for (const char* id : {"clap.note-ports", "clap.render", "clap.params.draft", "", "clap.gui "})
    EXPECT_EQ(plugin.get()->get_extension(plugin.get(), id), nullptr) << id;
  EXPECT_EQ(plugin.get()->get_extension(plugin.get(), nullptr), nullptr);
}

TEST(ClapAudioPorts, OneStereoInputAndOutputThatMayShareTheirBuffers) {
  Host host;
  Plugin plugin(entry(), host);
  const auto* ports = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  for (bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    ASSERT_EQ(ports->count(plugin.get(), input), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(plugin.get(), 0, input, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(info.in_place_pair, 0u);
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_FALSE(ports->get(plugin.get(), 1, input, &info));
  }
}

// ---- Parameters --------------------------------------------------------------------------------

TEST(ClapParams, InfosMatchTheVstBuildsParameters) {
  Host host;
  Plugin plugin(entry(), host);
  const clap_plugin_params_t* params = plugin.params();
  ASSERT_EQ(params->count(plugin.get()), 3u);
  for (clap_id id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(plugin.get(), id, &info));
    EXPECT_EQ(info.id, id);
    EXPECT_STREQ(info.name, vastrel::kParameterNames[id]);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, vastrel::kParameterDefaults[id]);
    EXPECT_EQ(plugin.value(id), vastrel::kParameterDefaults[id]);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, id == vastrel::kParamOnOff);
  }
  clap_param_info_t info{};
  EXPECT_FALSE(params->get_info(plugin.get(), 3, &info));
  double value = 7.0;
  EXPECT_FALSE(params->get_value(plugin.get(), 3, &value));
  EXPECT_FALSE(params->get_value(plugin.get(), CLAP_INVALID_ID, &value));
  EXPECT_EQ(value, 7.0);
}

TEST(ClapParams, ValueToTextGivesTheVstBuildsDisplays) {
  Host host;
  Plugin plugin(entry(), host);
  harness::Host vstHost;
  harness::Effect vst(vstHost, vstModule().entry());
  ASSERT_TRUE(vst);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    clap_id id;
    double value;
  };
  const Case cases[] = {{0, 1.0},  {0, 0.0},   {0, -0.0},  {0, 0.3},  {0, nan},   {0, -1.0}, {1, 0.5},
                        {1, 1.0},  {1, 0.0},   {1, 0.333}, {1, 1.5},  {1, 1e30},  {1, -2.5}, {2, 0.5},
                        {2, 0.05}, {2, 0.999}, {2, 1e9},   {2, -1e9}, {1, 1e300}, {2, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
    char clapText[64] = {};
    ASSERT_TRUE(plugin.params()->value_to_text(plugin.get(), c.id, c.value, clapText, sizeof clapText));
    vst.setParameter(static_cast<vst::VstInt32>(c.id), static_cast<float>(c.value));
    char vstText[vst::kVstMaxParamStrLen + 1] = {};
    vst.dispatch(vst::effGetParamDisplay, static_cast<vst::VstInt32>(c.id), 0, vstText);
    EXPECT_STREQ(clapText, vstText);
  }
  // The host's capacity is honoured, terminator included; none at all is a refusal.
  char small[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(plugin.params()->value_to_text(plugin.get(), 1, 0.5, small, 3));
  EXPECT_STREQ(small, "50");
  EXPECT_EQ(small[3], 'x');
  EXPECT_FALSE(plugin.params()->value_to_text(plugin.get(), 1, 0.5, small, 0));
  EXPECT_FALSE(plugin.params()->value_to_text(plugin.get(), 3, 0.5, small, sizeof small));
}

TEST(ClapParams, TextToValueReadsWhatHostsAndUsersType) {
  Host host;
  Plugin plugin(entry(), host);
  struct Case {
    clap_id id;
    const char* text;
    bool accepted;
    double value;
  };
  const Case cases[] = {
      {0, "on", true, 1.0},    {0, "off", true, 0.0},      {0, " On ", true, 1.0},    {0, "1", true, 1.0},
      {0, "0", true, 0.0},     {0, "maybe", false, 0},     {0, "", false, 0},         {1, "50.00", true, 0.5},
      {1, "100", true, 1.0},   {1, "12.5 %", true, 0.125}, {1, "33,30", true, 0.333}, {1, "-10", true, -0.1},
      {1, "+25%", true, 0.25}, {1, "", false, 0},          {1, "%", false, 0},        {1, "fifty", false, 0},
      {1, "50x", false, 0},    {1, "nan", false, 0},       {1, "inf", false, 0},      {2, "1e400", false, 0},
      {2, "0.00", true, 0.0},  {3, "50", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " '" + c.text + "'");
    double value = -99.0;
    EXPECT_EQ(plugin.params()->text_to_value(plugin.get(), c.id, c.text, &value), c.accepted);
    if (c.accepted)
      EXPECT_NEAR(value, c.value, 1e-12);
    else
      EXPECT_EQ(value, -99.0);
  }
  // Every display reads back to the value that made it, to its two decimals.
  for (clap_id id : {1u, 2u}) {
    for (double v = 0.0; v <= 1.0; v += 0.0137) {
      char text[32];
      ASSERT_TRUE(plugin.params()->value_to_text(plugin.get(), id, v, text, sizeof text));
      double back = -1;
      ASSERT_TRUE(plugin.params()->text_to_value(plugin.get(), id, text, &back)) << text;
      EXPECT_NEAR(back, v, 0.00005) << text;
    }
  }
}

// ---- Processing --------------------------------------------------------------------------------

/// A parameter event inside the stream: frame (from the start of the rendering), id, value.
struct Change {
  std::size_t frame;
  clap_id id;
  double value;
};

struct Rendering {
  std::vector<float> left, right;
};

/// Through CLAP: blocks of `block` frames, each change given as an event at its offset.
Rendering renderClap(double rate, std::uint32_t block, const std::vector<float>& left, const std::vector<float>& right,
                     const std::vector<Change>& changes, bool inPlace) {
  Host host;
  Plugin plugin(entry(), host);
  Rendering out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  if (!plugin || !plugin.activate(rate, block)) return out;
  StereoBlock buffers(block);
  std::size_t next = 0;
  for (std::size_t frame = 0; frame < left.size(); frame += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, left.size() - frame));
    InputEvents events;
    for (; next < changes.size() && changes[next].frame < frame + n; ++next)
      events.addParam(static_cast<std::uint32_t>(changes[next].frame - frame), changes[next].id, changes[next].value);
    std::memcpy(buffers.inL.data(), &left[frame], n * sizeof(float));
    std::memcpy(buffers.inR.data(), &right[frame], n * sizeof(float));
    OutputEvents ignored;
    if (plugin.process(buffers, n, events, ignored, inPlace) != CLAP_PROCESS_CONTINUE) return out;
    std::memcpy(&out.left[frame], (inPlace ? buffers.inL : buffers.outL).data(), n * sizeof(float));
    std::memcpy(&out.right[frame], (inPlace ? buffers.inR : buffers.outR).data(), n * sizeof(float));
  }
  return out;
}

/// Through the VST build: the same blocks, each split where a change falls, the change set with
/// setParameter between the pieces.
Rendering renderVst(float rate, std::uint32_t block, const std::vector<float>& left, const std::vector<float>& right,
                    const std::vector<Change>& changes) {
  harness::Host host;
  harness::Effect effect(host, vstModule().entry());
  Rendering out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  if (!effect) return out;
  effect.startAsHost(rate, block);
  std::vector<float> inL(left), inR(right);
  std::size_t next = 0;
  for (std::size_t frame = 0; frame < left.size(); frame += block) {
    const std::size_t end = std::min<std::size_t>(frame + block, left.size());
    std::size_t at = frame;
    while (at < end) {
      for (; next < changes.size() && changes[next].frame <= at; ++next)
        effect.setParameter(static_cast<vst::VstInt32>(changes[next].id), static_cast<float>(changes[next].value));
      const std::size_t stop = next < changes.size() && changes[next].frame < end ? changes[next].frame : end;
      float* inputs[2] = {&inL[at], &inR[at]};
      float* outputs[2] = {&out.left[at], &out.right[at]};
      effect.process(inputs, outputs, static_cast<vst::VstInt32>(stop - at));
      at = stop;
    }
  }
  return out;
}

/// Changes every few hundred frames at odd offsets, all three parameters at frame 0 (the VST
/// build takes the rate's delays only with a Size change), repeats, a switch off and on.
std::vector<Change> schedule(std::size_t frames, std::uint32_t seed) {
  std::vector<Change> changes = {{0, 0, 1.0}, {0, 1, 0.5}, {0, 2, 0.5}};
  std::uint32_t state = seed;
  std::size_t frame = 0;
  while (true) {
    state = state * 1664525u + 1013904223u;
    frame += 1 + (state >> 8) % 997;
    if (frame >= frames) break;
    const clap_id id = (state >> 4) % 3;
    const double value = id == 0 ? ((state >> 12) & 1) : ((state >> 12) % 1001) / 1000.0;
    changes.push_back({frame, id, value});
    if ((state >> 20) % 5 == 0) changes.push_back({frame, (id + 1) % 3, 0.25});  // two at one frame
  }
  return changes;
}

class ClapRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ClapRender, EventsAtOffsetsSoundLikeTheVstBuildWithBlocksSplitThere) {
  const RenderCase c = GetParam();
  const std::size_t frames = static_cast<std::size_t>(1.5 * c.rate);
  const std::vector<float> left = noise(frames, 0x1234567u), right = noise(frames, 0x89abcdeu);
  const std::vector<Change> changes = schedule(frames, static_cast<std::uint32_t>(c.rate) + c.block);
  ASSERT_GT(changes.size(), 50u);
  const Rendering vst = renderVst(static_cast<float>(c.rate), c.block, left, right, changes);
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
    const Rendering clap = renderClap(c.rate, c.block, left, right, changes, inPlace);
    EXPECT_EQ(firstDifference(vst.left, clap.left), -1);
    EXPECT_EQ(firstDifference(vst.right, clap.right), -1);
  }
  EXPECT_NE(firstDifference(vst.left, left), -1);  // the side signal is there
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ClapRender,
                         ::testing::Values(RenderCase{44100, 1}, RenderCase{44100, 64}, RenderCase{44100, 4096},
                                           RenderCase{48000, 480}, RenderCase{96000, 512}, RenderCase{22050, 100},
                                           RenderCase{192000, 2048}),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_block" +
                                  std::to_string(info.param.block);
                         });

TEST(ClapAutomation, ASwitchOnLandsOnTheFrameOfItsEvent) {
  // Off with the lines full, then on at frame 37 of one block: the frames before are the input
  // untouched, frame 37 already carries the side signal.
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin.activate(44100, 512));
  StereoBlock block(512);
  OutputEvents out;
  InputEvents off;
  off.addParam(0, vastrel::kParamOnOff, 0.0);
  off.addParam(0, vastrel::kParamDryWet, 1.0);
  for (int i = 0; i < 20; ++i) {
    block.inL = noise(512, 3u + i);
    block.inR = noise(512, 5u + i);
    plugin.process(block, 512, i == 0 ? off : InputEvents(), out);
  }
  InputEvents on;
  on.addParam(37, vastrel::kParamOnOff, 1.0);
  block.inL = noise(512, 99u);
  block.inR = noise(512, 98u);
  ASSERT_EQ(plugin.process(block, 512, on, out), CLAP_PROCESS_CONTINUE);
  for (int i = 0; i < 37; ++i) ASSERT_EQ(block.outL[i], block.inL[i]) << i;
  EXPECT_NE(block.outL[37], block.inL[37]);
  EXPECT_NE(block.outR[37], block.inR[37]);
  EXPECT_EQ(plugin.value(vastrel::kParamOnOff), 1.0);
}

TEST(ClapAutomation, HostileEventsAreClampedIgnoredOrTakenAsTheVstBuildTakesValues) {
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin.activate(48000, 256));
  StereoBlock block(256);
  block.inL = noise(256, 1u);
  block.inR = noise(256, 2u);
  InputEvents events;
  events.addParam(300, vastrel::kParamSize, 0.7);   // past the block: applied at its end
  events.addParam(10, vastrel::kParamDryWet, 0.2);  // before the previous one
  events.addParam(5, 9, 0.5);                       // no such parameter
  events.addParam(6, CLAP_INVALID_ID, 0.5);
  clap_event_param_value_t shortEvent{};
  shortEvent.header = {sizeof(clap_event_header_t), 7, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  shortEvent.param_id = vastrel::kParamOnOff;
  shortEvent.value = 0.0;
  std::vector<std::uint8_t> bytes(sizeof(clap_event_header_t));
  std::memcpy(bytes.data(), &shortEvent, bytes.size());
  events.addRaw(bytes);  // claims to be shorter than its kind
  clap_event_param_value_t otherSpace{};
  otherSpace.header = {sizeof otherSpace, 8, 77, CLAP_EVENT_PARAM_VALUE, 0};
  otherSpace.param_id = vastrel::kParamOnOff;
  std::vector<std::uint8_t> other(sizeof otherSpace);
  std::memcpy(other.data(), &otherSpace, other.size());
  events.addRaw(other);                            // another event space
  events.addParam(9, vastrel::kParamSize, 1e300);  // beyond a float: +inf, as the VST build would get
  events.addParam(9, vastrel::kParamOnOff, std::numeric_limits<double>::quiet_NaN());  // NaN counts as on
  OutputEvents out;
  EXPECT_EQ(plugin.process(block, 256, events, out), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin.value(vastrel::kParamOnOff), 1.0);
  // Events are applied in the order they come; the later one (beyond a float: +inf) wins.
  EXPECT_EQ(plugin.value(vastrel::kParamSize), std::numeric_limits<double>::infinity());
  EXPECT_EQ(plugin.value(vastrel::kParamDryWet), static_cast<double>(0.2f));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(block.outL[i]) && std::isfinite(block.outR[i]));
}

TEST(ClapProcess, BadBuffersAreAnErrorAndTouchNothing) {
  Host host;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin.activate(44100, 64));
  std::vector<float> l(64, 0.25f), r(64, -0.25f), ol(64, 9.0f), orr(64, 9.0f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  float* missing[2] = {ol.data(), nullptr};
  clap_audio_buffer_t stereoIn{in, nullptr, 2, 0, 0}, stereoOut{out, nullptr, 2, 0, 0};
  clap_audio_buffer_t monoOut{out, nullptr, 1, 0, 0}, holeOut{missing, nullptr, 2, 0, 0};
  clap_audio_buffer_t doubleOut{nullptr, nullptr, 2, 0, 0};
  InputEvents events;
  events.addParam(3, vastrel::kParamDryWet, 0.9);
  for (clap_audio_buffer_t* output : {&monoOut, &holeOut, &doubleOut}) {
    clap_process_t p{};
    p.frames_count = 64;
    p.audio_inputs = &stereoIn;
    p.audio_outputs = output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = events.get();
    EXPECT_EQ(plugin.get()->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    for (float s : ol) ASSERT_EQ(s, 9.0f);
  }
  // The parameter events of such a call still count: the host meant them.
  EXPECT_EQ(plugin.value(vastrel::kParamDryWet), static_cast<double>(0.9f));
  clap_process_t none{};
  none.frames_count = 0;
  none.audio_inputs = &stereoIn;
  none.audio_outputs = &stereoOut;
  none.audio_inputs_count = 1;
  none.audio_outputs_count = 1;
  EXPECT_EQ(plugin.get()->process(plugin.get(), &none), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin.get()->process(plugin.get(), nullptr), CLAP_PROCESS_ERROR);
}

TEST(ClapActivate, RatesNoInstanceCanRunAtAreRefusedAndOthersRun) {
  Host host;
  for (double rate :
       {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    Plugin plugin(entry(), host);
    EXPECT_FALSE(plugin.get()->activate(plugin.get(), rate, 1, 512)) << rate;
  }
  for (double rate : {1.0, 8000.0, 22050.0, 43999.0, 44000.0, 96000.0, 384000.0, 768000.0, 1e7}) {
    SCOPED_TRACE(rate);
    Plugin plugin(entry(), host);
    ASSERT_TRUE(plugin.activate(rate, 1024));
    StereoBlock block(1024);
    block.inL = noise(1024, 1u);
    block.inR = noise(1024, 2u);
    InputEvents events;
    events.addParam(0, vastrel::kParamSize, 1.0);
    events.addParam(0, vastrel::kParamDryWet, 1.0);
    OutputEvents out;
    ASSERT_EQ(plugin.process(block, 1024, events, out), CLAP_PROCESS_CONTINUE);
    for (std::size_t i = 0; i < 1024; ++i) {
      ASSERT_TRUE(std::isfinite(block.outL[i])) << i;
      // The mono sum is kept.
      ASSERT_NEAR(block.outL[i] + block.outR[i], block.inL[i] + block.inR[i], 1e-6f) << i;
    }
  }
}

TEST(ClapActivate, DeactivateAndActivateAgainAtAnotherRateFollowsTheRate) {
  Host host;
  Plugin plugin(entry(), host);
  const auto* tail = plugin.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  const auto* latency = plugin.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
  ASSERT_TRUE(plugin.activate(44100));
  EXPECT_EQ(latency->get(plugin.get()), 0u);
  // Size 0.5 at 44.1 kHz: the longest line is 4709.75 samples, and the taps read two beyond.
  EXPECT_EQ(tail->get(plugin.get()), 4710u + 2u);
  plugin.deactivate();
  ASSERT_TRUE(plugin.activate(96000));
  // 0.065 s x 1.18^3 at 96 kHz.
  EXPECT_EQ(tail->get(plugin.get()),
            static_cast<std::uint32_t>(std::ceil(0.065f * 96000.0 * 1.18f * 1.18f * 1.18f)) + 2u);
  StereoBlock block(8);
  InputEvents events;
  events.addParam(0, vastrel::kParamSize, 1.0);
  OutputEvents out;
  plugin.process(block, 8, events, out);
  EXPECT_EQ(tail->get(plugin.get()), 18140u + 2u);  // 18139.07 samples
  // A second activate without a deactivate is refused.
  EXPECT_FALSE(plugin.get()->activate(plugin.get(), 48000, 1, 64));
}

// ---- State -------------------------------------------------------------------------------------

/// CRC-32 as zlib computes it, written independently of the plug-in's.
std::uint32_t crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

void putFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
  putWord(bytes, at, std::bit_cast<std::uint32_t>(value));
}

void reseal(std::vector<std::uint8_t>& bytes) { putWord(bytes, 300, crc(bytes.data(), 300)); }

/// Where program p's field f (0 on/off, 1 Size, 2 Dry/Wet, 3 name) starts.
std::size_t field(int p, int f) { return static_cast<std::size_t>(12 + p * 36 + f * 4); }

/// A bank far from the defaults, written out as the format describes it: every program with
/// values and a name of its own, program 5 current.
std::vector<std::uint8_t> handMadeState() {
  std::vector<std::uint8_t> bytes(304, 0);
  std::memcpy(bytes.data(), "Vast", 4);
  putWord(bytes, 4, 1);
  putWord(bytes, 8, 5);
  for (int p = 0; p < 8; ++p) {
    putFloat(bytes, field(p, 0), p % 2 ? 0.0f : 1.0f);
    putFloat(bytes, field(p, 1), 0.1f * static_cast<float>(p) + 0.05f);
    putFloat(bytes, field(p, 2), p == 6 ? 1.5f : 1.0f - 0.125f * static_cast<float>(p));  // beyond 1 is kept
    const std::string name = p == 2 ? "Init" : "Wide " + std::to_string(p) + " with a long name!";
    std::memcpy(&bytes[field(p, 3)], name.c_str(), std::min<std::size_t>(name.size(), 23));
  }
  reseal(bytes);
  return bytes;
}

TEST(ClapState, TheWholeBankTravelsToAnotherInstanceAndBack) {
  Host host;
  const std::vector<std::uint8_t> bank = handMadeState();
  Plugin a(entry(), host);
  host.clearCalls();
  ASSERT_TRUE(a.load(bank));
  EXPECT_EQ(host.count("rescan"), 1u);  // the host is told to read the values again
  // The current program's values are the parameters.
  EXPECT_EQ(a.value(0), 0.0);
  EXPECT_EQ(a.value(1), static_cast<double>(0.1f * 5.0f + 0.05f));
  EXPECT_EQ(a.value(2), static_cast<double>(1.0f - 0.125f * 5.0f));
  EXPECT_EQ(a.save(), bank);
  // A change to a parameter lands in the current program and nowhere else.
  InputEvents events;
  events.addParam(0, vastrel::kParamSize, 0.75);
  OutputEvents out;
  a.params()->flush(a.get(), events.get(), out.get());
  std::vector<std::uint8_t> expected = bank;
  putFloat(expected, field(5, 1), 0.75f);
  reseal(expected);
  const std::vector<std::uint8_t> saved = a.save();
  EXPECT_EQ(saved, expected);
  // Another instance gets it all, whichever way the stream hands it out.
  for (std::size_t chunk : {0u, 1u, 7u, 303u}) {
    Plugin b(entry(), host);
    EXPECT_TRUE(b.load(saved, chunk)) << chunk;
    EXPECT_EQ(b.save(), saved) << chunk;
    EXPECT_EQ(b.value(1), 0.75) << chunk;
  }
  // A fresh instance saves the defaults: eight "Init" programs, program 0, on, 0.5, 0.5.
  Plugin fresh(entry(), host);
  const std::vector<std::uint8_t> defaults = fresh.save();
  ASSERT_EQ(defaults.size(), 304u);
  for (int p = 0; p < 8; ++p) EXPECT_STREQ(reinterpret_cast<const char*>(&defaults[field(p, 3)]), "Init");
  EXPECT_EQ(defaults[8], 0u);
}

/// The state that `mutate` makes of a valid one, its checksum made right again when `resealed`,
/// so that the check behind the checksum is the one that must refuse it.
std::vector<std::uint8_t> altered(std::vector<std::uint8_t> bytes,
                                  const std::function<void(std::vector<std::uint8_t>&)>& mutate, bool resealed) {
  mutate(bytes);
  if (resealed) reseal(bytes);
  return bytes;
}

TEST(ClapState, BadStatesAreRefusedAndChangeNothing) {
  const std::vector<std::uint8_t> good = handMadeState();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (std::size_t length : {0u, 1u, 4u, 11u, 12u, 150u, 299u, 300u, 303u})
    cases.push_back({"truncated to " + std::to_string(length), {good.begin(), good.begin() + length}});
  cases.push_back({"one byte more", altered(
                                        good, [](auto& b) { b.push_back(0); }, false)});
  cases.push_back(
      {"a second state after it", altered(
                                      good, [&](auto& b) { b.insert(b.end(), good.begin(), good.end()); }, false)});
  cases.push_back({"another magic", altered(
                                        good, [](auto& b) { b[0] = 'X'; }, true)});
  cases.push_back({"version 2", altered(
                                    good, [](auto& b) { b[4] = 2; }, true)});
  cases.push_back({"version 0", altered(
                                    good, [](auto& b) { b[4] = 0; }, true)});
  cases.push_back({"program 8", altered(
                                    good, [](auto& b) { b[8] = 8; }, true)});
  cases.push_back({"program 2^32-1", altered(
                                         good, [](auto& b) { putWord(b, 8, 0xFFFFFFFFu); }, true)});
  cases.push_back({"NaN Size", altered(
                                   good, [&](auto& b) { putFloat(b, field(3, 1), nan); }, true)});
  cases.push_back({"NaN Dry/Wet", altered(
                                      good, [&](auto& b) { putFloat(b, field(7, 2), nan); }, true)});
  cases.push_back({"NaN on/off", altered(
                                     good, [&](auto& b) { putFloat(b, field(0, 0), nan); }, true)});
  cases.push_back({"infinite Size", altered(
                                        good, [&](auto& b) { putFloat(b, field(1, 1), inf); }, true)});
  cases.push_back({"on/off 0.5", altered(
                                     good, [&](auto& b) { putFloat(b, field(2, 0), 0.5f); }, true)});
  cases.push_back({"on/off -0", altered(
                                    good, [&](auto& b) { putFloat(b, field(2, 0), -0.0f); }, true)});
  cases.push_back({"a name without its NUL", altered(
                                                 good, [&](auto& b) { std::memset(&b[field(4, 3)], 'A', 24); }, true)});
  cases.push_back({"the checksum off by one", altered(
                                                  good, [](auto& b) { b[300] ^= 1; }, false)});
  cases.push_back({"all zeros", std::vector<std::uint8_t>(304, 0)});
  cases.push_back({"all ones", std::vector<std::uint8_t>(304, 0xFF)});
  // Every single bit flipped, one at a time: the checksum or a check behind it refuses each.
  for (std::size_t bit = 0; bit < good.size() * 8; ++bit)
    cases.push_back(
        {"bit " + std::to_string(bit), altered(
                                           good, [bit](auto& b) { b[bit / 8] ^= 1u << (bit % 8); }, false)});

  Host host;
  Plugin target(entry(), host);
  InputEvents events;
  events.addParam(0, vastrel::kParamSize, 0.1);
  OutputEvents out;
  target.params()->flush(target.get(), events.get(), out.get());
  const std::vector<std::uint8_t> before = target.save();
  host.clearCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(target.load(c.bytes));
    EXPECT_EQ(target.save(), before);
  }
  // A stream that fails, at the start or midway.
  EXPECT_FALSE(target.load(good, 0, 0));
  EXPECT_FALSE(target.load(good, 16, 100));
  EXPECT_EQ(target.save(), before);
  EXPECT_EQ(target.value(vastrel::kParamSize), static_cast<double>(0.1f));
  EXPECT_EQ(host.count("rescan"), 0u);
  // The same plug-in takes the good one after all that.
  EXPECT_TRUE(target.load(good));
  EXPECT_EQ(target.save(), good);
}

// ---- Threads -----------------------------------------------------------------------------------

TEST(ClapThreads, HostCallsComeOnTheThreadsTheFormatGivesThem) {
  Host host;
  AudioThread audio;
  Plugin plugin(entry(), host);
  ASSERT_TRUE(plugin.activate(48000, 128, &audio));
  StereoBlock block(128);
  InputEvents events;
  events.addParam(5, vastrel::kParamSize, 0.9);
  OutputEvents out;
  ASSERT_EQ(plugin.process(block, 128, events, out, false, &audio), CLAP_PROCESS_CONTINUE);
  ASSERT_TRUE(plugin.load(plugin.save()));
  plugin.process(block, 128, InputEvents(), out, false, &audio);
  plugin.deactivate(&audio);
  // The tail is told of from the audio thread; everything else from the main thread.
  ASSERT_GE(host.count("tail_changed"), 2u);
  ASSERT_EQ(host.count("rescan"), 1u);
  for (const auto& call : host.calls()) {
    SCOPED_TRACE(call.what);
    EXPECT_EQ(call.thread, call.what == "tail_changed" ? audio.id() : host.mainThread());
  }
}

}  // namespace
