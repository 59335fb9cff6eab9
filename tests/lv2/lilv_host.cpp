#include "tests/lv2/lilv_host.h"

#include "identity/identity.h"

namespace vastrel::test::lv2 {

World& World::shared() {
  static World world;
  return world;
}

World::World() {
  world = lilv_world_new();
  lilv_world_load_all(world);  // reads LV2_PATH
}

World::~World() {
  // Nodes go before the world they were created in.
  for (LilvNode* node : nodes) lilv_node_free(node);
  lilv_world_free(world);
}

const LilvPlugin* World::plugin() const {
  LilvNode* pluginUri = lilv_new_uri(world, kPluginUri);
  const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
  lilv_node_free(pluginUri);
  return found;
}

const LilvNode* World::uri(const std::string& text) {
  nodes.push_back(lilv_new_uri(world, text.c_str()));
  return nodes.back();
}

const LilvNode* World::string(const std::string& text) {
  nodes.push_back(lilv_new_string(world, text.c_str()));
  return nodes.back();
}

std::string takeString(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

std::optional<float> takeFloat(LilvNode* node) {
  std::optional<float> value;
  // Turtle reads 1 as an integer and 1.0 as a decimal, so both kinds count.
  if (node && (lilv_node_is_float(node) || lilv_node_is_int(node))) value = lilv_node_as_float(node);
  lilv_node_free(node);
  return value;
}

Instance::Instance(double sampleRate) {
  const LilvPlugin* plugin = World::shared().plugin();
  if (plugin) instance = lilv_plugin_instantiate(plugin, sampleRate, nullptr);
}

Instance::~Instance() {
  if (instance) lilv_instance_free(instance);
}

}  // namespace vastrel::test::lv2
