#include "tests/support/win32/png_file.h"

// The tests' own stb, independent of the toolkit's decoder: a test that compares the toolkit's
// drawing with pictures decoded here does not take the toolkit's word for what the files hold.
// Static, so nothing clashes with the toolkit's copy in programs that link both.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace vastrel::win32test {

namespace {

/// Takes over what stb decoded (four channels), or records why there is nothing.
Picture adopt(stbi_uc* data, int width, int height, std::string* why) {
  if (!data) {
    if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "?";
    return Picture{};
  }
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.assign(data, data + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(data);
  return picture;
}

}  // namespace

Picture decodePng(const unsigned char* data, std::size_t size, std::string* why) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  return adopt(pixels, width, height, why);
}

Picture loadPng(const std::string& path, std::string* why) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load(windowsPath(path).c_str(), &width, &height, &channels, 4);
  return adopt(pixels, width, height, why);
}

bool savePng(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  // A capture that failed halfway must not be read past its end.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) return false;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (std::uint32_t pixel : image.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
  }
  return stbi_write_png(windowsPath(path).c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

}  // namespace vastrel::win32test
