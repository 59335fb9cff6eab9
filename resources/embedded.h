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

/// [any] The same as a picture lookup for the toolkit (platform::ResourceLookup): true, with the
/// bytes, for a picture id. The module's entry installs it, so that the editor finds its pictures
/// on every backend without module resources.
bool findEmbeddedPicture(int id, const unsigned char** data, std::size_t* size);

}  // namespace vastrel
