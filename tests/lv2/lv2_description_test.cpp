// What a host reads from the bundle before it loads any code: found through LV2_PATH, the
// identity, the ports with their ranges and defaults, the presets. Names and values are checked
// against the identity header and, where the VST build answers the same question, against
// Vastrel.so through its entry point, so the two front ends cannot tell a host different things.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/parameters.h"
#include "identity/identity.h"
#include "lv2/ports.h"
#include "tests/lv2/lilv_host.h"
#include "tests/support/harness/recording_host.h"

namespace {

using vastrel::test::lv2::takeFloat;
using vastrel::test::lv2::takeString;
using vastrel::test::lv2::World;
namespace harness = vastrel::test::harness;

/// The VST build's Vastrel.so, loaded once, for what the two front ends must agree on.
harness::PluginModule& vstModule() {
  static harness::PluginModule module(VASTREL_PLUGIN_PATH);
  return module;
}

// Each prefix ends in its '#', so appending a bare name such as "license" or "Preset" gives a
// complete URI.
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kDoap = "http://usefulinc.com/ns/doap#";
constexpr const char* kPset = "http://lv2plug.in/ns/ext/presets#";
constexpr const char* kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* kUi = "http://lv2plug.in/ns/extensions/ui#";

std::string lv2(const char* name) { return std::string(kLv2) + name; }

// Looks the plug-in up again before every test. The fatal assertion in SetUp keeps a test body
// from running with a null plug-in.
class Lv2Description : public ::testing::Test {
protected:
  void SetUp() override {
    plugin = World::shared().plugin();
    ASSERT_NE(plugin, nullptr) << "no " << vastrel::kPluginUri << " under LV2_PATH=" << std::getenv("LV2_PATH");
  }

  /// One value of a property of the plug-in, as a string; empty when there is none.
  std::string pluginValue(const std::string& property) {
    LilvNodes* values = lilv_plugin_get_value(plugin, World::shared().uri(property));
    // The node belongs to the collection, so its text is copied into a std::string before the
    // collection is freed.
    std::string text = values && lilv_nodes_size(values) > 0 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
    lilv_nodes_free(values);
    return text;
  }

  // Borrowed from the shared world, which outlives the fixture; tests must not free it.
  const LilvPlugin* plugin = nullptr;
};

TEST_F(Lv2Description, IsFoundThroughLv2PathInTheBuiltBundle) {
  const char* bundleUri = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
  char* bundlePath = lilv_file_uri_parse(bundleUri, nullptr);
  ASSERT_NE(bundlePath, nullptr);
  // Both paths are made canonical first, so a symlink or a ".." in LV2_PATH does not count as a
  // different bundle.
  EXPECT_EQ(std::filesystem::weakly_canonical(bundlePath), std::filesystem::weakly_canonical(VASTREL_LV2_BUNDLE));
  lilv_free(bundlePath);

  char* binaryPath = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
  ASSERT_NE(binaryPath, nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(binaryPath)) << binaryPath;
  lilv_free(binaryPath);
  EXPECT_TRUE(lilv_plugin_verify(plugin));
}

TEST_F(Lv2Description, IdentityMatchesTheVstBuild) {
  harness::Host host;
  harness::Effect effect(host, vstModule().entry());
  ASSERT_TRUE(effect);
  char vstName[vst::kVstMaxEffectNameLen + 1] = {};
  char vstVendor[vst::kVstMaxVendorStrLen + 1] = {};
  effect.dispatch(vst::effGetEffectName, 0, 0, vstName);
  effect.dispatch(vst::effGetVendorString, 0, 0, vstVendor);
  const auto vendorVersion = effect.dispatch(vst::effGetVendorVersion);

  EXPECT_EQ(takeString(lilv_plugin_get_name(plugin)), vstName);
  EXPECT_EQ(takeString(lilv_plugin_get_author_name(plugin)), vstVendor);
  // The version record's company reads "Name <mail>": the same mail is the maker's.
  const std::string company = vastrel::kCompanyName;
  const std::string mail = company.substr(company.find('<') + 1, company.find('>') - company.find('<') - 1);
  EXPECT_EQ(takeString(lilv_plugin_get_author_email(plugin)), "mailto:" + mail);
  EXPECT_EQ(pluginValue(std::string(kDoap) + "license"), vastrel::kLicenseUri);

  EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
               lv2("SpatialPlugin").c_str());

  // An even minor version is a release; the revision reads like the version record's FileVersion.
  EXPECT_EQ(pluginValue(lv2("minorVersion")), std::to_string(2 * vendorVersion));
  EXPECT_EQ(pluginValue(lv2("microVersion")), "0");
  LilvNodes* releases = lilv_plugin_get_value(plugin, World::shared().uri(std::string(kDoap) + "release"));
  ASSERT_NE(releases, nullptr);
  ASSERT_EQ(lilv_nodes_size(releases), 1u);
  LilvNode* revision = lilv_world_get(World::shared().get(), lilv_nodes_get_first(releases),
                                      World::shared().uri(std::string(kDoap) + "revision"), nullptr);
  lilv_nodes_free(releases);
  char expectedRevision[16];
  std::snprintf(expectedRevision, sizeof expectedRevision, "%d.%03d", static_cast<int>(vendorVersion / 1000),
                static_cast<int>(vendorVersion % 1000));
  EXPECT_EQ(takeString(revision), expectedRevision);
}

TEST_F(Lv2Description, IsHardRealTimeWithoutLatencyAndWorksInPlace) {
  EXPECT_TRUE(lilv_plugin_has_feature(plugin, World::shared().uri(lv2("hardRTCapable"))));
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  EXPECT_EQ(lilv_nodes_size(required), 0u) << "a host without extras must be able to load it";
  lilv_nodes_free(required);
  EXPECT_FALSE(lilv_plugin_has_feature(plugin, World::shared().uri(lv2("inPlaceBroken"))));
  EXPECT_FALSE(lilv_plugin_has_latency(plugin));
  // A port that reports latency would be a control output, so this count backs up the check above.
  // The closing null ends lilv's variable-length list of classes.
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, World::shared().uri(lv2("OutputPort")),
                                               World::shared().uri(lv2("ControlPort")), nullptr),
            0u);
}

struct AudioPortCase {
  std::uint32_t index;
  const char* symbol;
  const char* direction;
};

// Goes from index to symbol, since the index is what a host uses to connect a buffer: swapped left
// and right ports would show up as a wrong symbol.
TEST_F(Lv2Description, AudioPortsAreTwoInAndTwoOut) {
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), vastrel::lv2::kNumPorts);
  const AudioPortCase cases[] = {
      {vastrel::lv2::kPortInLeft, "in_l", "InputPort"},
      {vastrel::lv2::kPortInRight, "in_r", "InputPort"},
      {vastrel::lv2::kPortOutLeft, "out_l", "OutputPort"},
      {vastrel::lv2::kPortOutRight, "out_r", "OutputPort"},
  };
  for (const AudioPortCase& c : cases) {
    SCOPED_TRACE(c.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, c.index);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), c.symbol);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, World::shared().uri(lv2("AudioPort"))));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, World::shared().uri(lv2(c.direction))));
  }
}

// A toggled case is expected to carry both the toggled and the integer property, any other case
// neither.
struct ControlPortCase {
  std::uint32_t index;
  const char* symbol;
  bool toggled;
};

TEST_F(Lv2Description, ControlPortsAreTheVstParameters) {
  harness::Host host;
  harness::Effect effect(host, vstModule().entry());
  ASSERT_TRUE(effect);
  const ControlPortCase cases[] = {
      {vastrel::lv2::kPortOnOff, "on", true},
      {vastrel::lv2::kPortSize, "size", false},
      {vastrel::lv2::kPortDryWet, "dry_wet", false},
  };
  for (const ControlPortCase& c : cases) {
    SCOPED_TRACE(c.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, World::shared().string(c.symbol));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(lilv_port_get_index(plugin, port), c.index);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, World::shared().uri(lv2("ControlPort"))));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, World::shared().uri(lv2("InputPort"))));

    char vstName[vst::kVstMaxParamStrLen + 1] = {};
    effect.dispatch(vst::effGetParamName, static_cast<vst::VstInt32>(c.index), 0, vstName);
    EXPECT_EQ(takeString(lilv_port_get_name(plugin, port)), vstName);
    EXPECT_STREQ(vstName, vastrel::kParameterNames[c.index]);

    LilvNode* defaultValue = nullptr;
    LilvNode* minimum = nullptr;
    LilvNode* maximum = nullptr;
    lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
    EXPECT_EQ(takeFloat(minimum), 0.0f);
    EXPECT_EQ(takeFloat(maximum), 1.0f);
    // A fresh VST instance holds the bank's first program: its values are the defaults.
    EXPECT_EQ(takeFloat(defaultValue), effect.getParameter(static_cast<vst::VstInt32>(c.index)));
    EXPECT_EQ(effect.getParameter(static_cast<vst::VstInt32>(c.index)), vastrel::kParameterDefaults[c.index]);

    EXPECT_EQ(lilv_port_has_property(plugin, port, World::shared().uri(lv2("toggled"))), c.toggled);
    EXPECT_EQ(lilv_port_has_property(plugin, port, World::shared().uri(lv2("integer"))), c.toggled);
  }
}

#if VASTREL_LV2_HAS_UI
TEST_F(Lv2Description, TheEditorIsAnX11UiThatNeedsOnlyItsParentAndIdleCalls) {
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_NE(uis, nullptr);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), vastrel::kEditorUri);
  EXPECT_TRUE(lilv_ui_is_a(ui, World::shared().uri(std::string(kUi) + "X11UI")));
  char* binaryPath = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
  ASSERT_NE(binaryPath, nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(binaryPath)) << binaryPath;
  lilv_free(binaryPath);

  LilvWorld* world = World::shared().get();
  lilv_world_load_resource(world, lilv_ui_get_uri(ui));
  auto features = [&](const char* property) {
    std::set<std::string> uris;
    LilvNodes* nodes = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), World::shared().uri(lv2(property)), nullptr);
    LILV_FOREACH(nodes, it, nodes) uris.insert(lilv_node_as_uri(lilv_nodes_get(nodes, it)));
    lilv_nodes_free(nodes);
    return uris;
  };
  const std::string ui_ = kUi;
  EXPECT_EQ(features("requiredFeature"), (std::set<std::string>{ui_ + "idleInterface", ui_ + "parent"}));
  EXPECT_EQ(features("extensionData"), (std::set<std::string>{ui_ + "idleInterface"}));
  // The window has one size and never changes it; a host that reads either term offers the user
  // no resizing.
  const std::set<std::string> optional = features("optionalFeature");
  EXPECT_EQ(optional.count(ui_ + "noUserResize"), 1u);
  EXPECT_EQ(optional.count(ui_ + "fixedSize"), 1u);
  // Ports only: a UI that asked for the instance or its data could not run out of process.
  for (const std::string& feature : optional) {
    EXPECT_EQ(feature.find("instance-access"), std::string::npos);
    EXPECT_EQ(feature.find("data-access"), std::string::npos);
  }
  lilv_uis_free(uis);
}
#endif

/// A program of the VST build's bank as the host reads it.
using ProgramValues = std::tuple<std::string, float, float, float>;

TEST_F(Lv2Description, PresetsAreTheDistinctProgramsOfTheBank) {
  harness::Host host;
  harness::Effect effect(host, vstModule().entry());
  ASSERT_TRUE(effect);
  std::set<ProgramValues> programs;
  for (vst::VstIntPtr program = 0; program < vastrel::kNumPrograms; ++program) {
    effect.setProgram(program);
    char name[vst::kVstMaxProgNameLen + 1] = {};
    ASSERT_EQ(effect.dispatch(vst::effGetProgramNameIndexed, static_cast<vst::VstInt32>(program), 0, name), 1);
    programs.emplace(name, effect.getParameter(vastrel::kParamOnOff), effect.getParameter(vastrel::kParamSize),
                     effect.getParameter(vastrel::kParamDryWet));
  }

  LilvWorld* world = World::shared().get();
  LilvNodes* presets = lilv_plugin_get_related(plugin, World::shared().uri(std::string(kPset) + "Preset"));
  ASSERT_NE(presets, nullptr);
  std::set<ProgramValues> found;
  LILV_FOREACH(nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    ASSERT_EQ(lilv_world_load_resource(world, preset), 1) << "a preset should be one file";
    const std::string label =
        takeString(lilv_world_get(world, preset, World::shared().uri(std::string(kRdfs) + "label"), nullptr));
    // Each port entry of the preset: a symbol and the value to set it to.
    std::array<float, 3> values = {-1.0f, -1.0f, -1.0f};
    const char* symbols[] = {"on", "size", "dry_wet"};
    LilvNodes* ports = lilv_world_find_nodes(world, preset, World::shared().uri(lv2("port")), nullptr);
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(lilv_nodes_size(ports), 3u);
    LILV_FOREACH(nodes, p, ports) {
      const LilvNode* port = lilv_nodes_get(ports, p);
      const std::string symbol = takeString(lilv_world_get(world, port, World::shared().uri(lv2("symbol")), nullptr));
      const auto value =
          takeFloat(lilv_world_get(world, port, World::shared().uri(std::string(kPset) + "value"), nullptr));
      ASSERT_TRUE(value.has_value()) << symbol;
      for (int i = 0; i < 3; ++i)
        if (symbol == symbols[i]) values[i] = *value;
    }
    lilv_nodes_free(ports);
    found.emplace(label, values[0], values[1], values[2]);
  }
  lilv_nodes_free(presets);
  EXPECT_EQ(found, programs);
  EXPECT_EQ(found.size(), 1u) << "a fresh bank holds eight copies of one program";
}

}  // namespace
