#include "resources/embedded.h"

namespace vastrel {

bool findEmbeddedPicture(int id, const unsigned char** data, std::size_t* size) {
  const EmbeddedResource picture = findEmbeddedResource(id);
  if (!data || !size || !picture.data || picture.size == 0) return false;
  *data = picture.data;
  *size = picture.size;
  return true;
}

}  // namespace vastrel
