// The LV2 side of the test host: one lilv world that finds the bundle the way a Linux host does,
// through LV2_PATH, and a plug-in instance driven through lilv as a host drives it.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vastrel::test::lv2 {

/// The world, loaded once from LV2_PATH (CTest points it at a folder that holds the bundle and
/// at the system's LV2 vocabulary bundles in /usr/lib/lv2).
class World {
public:
  static World& shared();

  LilvWorld* get() const { return world; }
  /// Our plug-in, or null when LV2_PATH does not lead to it.
  const LilvPlugin* plugin() const;
  /// A URI node owned by the world's cache, for the lifetime of the program.
  const LilvNode* uri(const std::string& text);
  /// A string node, kept the same way.
  const LilvNode* string(const std::string& text);

private:
  World();
  ~World();

  LilvWorld* world = nullptr;
  std::vector<LilvNode*> nodes;
};

/// The string of a node lilv handed out to be freed; empty when there is none.
std::string takeString(LilvNode* node);
/// A float of a node that lilv handed out to be freed.
std::optional<float> takeFloat(LilvNode* node);

/// One instance created through lilv, freed on destruction.
class Instance {
public:
  explicit Instance(double sampleRate);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  explicit operator bool() const { return instance != nullptr; }
  void connect(std::uint32_t port, void* data) { lilv_instance_connect_port(instance, port, data); }
  void activate() { lilv_instance_activate(instance); }
  void deactivate() { lilv_instance_deactivate(instance); }
  void run(std::uint32_t frames) { lilv_instance_run(instance, frames); }

private:
  LilvInstance* instance = nullptr;
};

}  // namespace vastrel::test::lv2
