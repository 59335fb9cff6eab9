#pragma once

#include <cstddef>

namespace vastrel {

/// A picture compiled into the program: the PNG file's bytes, unchanged.
struct EmbeddedResource {
  const unsigned char* data;
  std::size_t size;
};

/// The PNG bytes for one of the picture ids in ids.h, or {nullptr, 0} for any other id.
/// Lets builds without Windows resources (Linux, headless tests) load the same pictures.
EmbeddedResource findEmbeddedResource(int id);

}  // namespace vastrel
