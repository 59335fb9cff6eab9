#include "toolkit/draw/pngdecoder.h"

#include <climits>
#include <memory>

#include <stb_image.h>

#include "toolkit/draw/blend.h"

namespace vastrel::toolkit {

Image decodePng(const unsigned char* data, std::size_t size) {
  Image image;
  if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return image;
  int width = 0;
  int height = 0;
  int channelsInFile = 0;
  // Always asks for RGBA so that grey, palette and RGB files come out in the same layout.
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channelsInFile, 4), stbi_image_free);
  if (!rgba || width <= 0 || height <= 0) return image;

  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.pixels.resize(count);
  const stbi_uc* in = rgba.get();
  for (std::size_t i = 0; i < count; ++i, in += 4) image.pixels[i] = premultiplied(in[0], in[1], in[2], in[3]);
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace vastrel::toolkit
