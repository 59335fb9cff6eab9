#include "tests/support/toolkit/pictures.h"

#include <stb_image_write.h>

#include "resources/embedded.h"
#include "toolkit/platform/headless.h"

namespace vastrel::test::toolkit {

namespace {

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool findShipped(int id, const unsigned char** data, std::size_t* size) {
  const vastrel::EmbeddedResource picture = vastrel::findEmbeddedResource(id);
  if (!picture.data || picture.size == 0) return false;
  *data = picture.data;
  *size = picture.size;
  return true;
}

}  // namespace

ShippedPictures::ShippedPictures() { vastrel::toolkit::platform::setResourceLookup(&findShipped); }

ShippedPictures::~ShippedPictures() { vastrel::toolkit::platform::setResourceLookup(nullptr); }

std::vector<unsigned char> encodePng(int width, int height, const std::function<Rgba(int, int)>& pixelAt) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixelAt(x, y);
      unsigned char* out =
          &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
      out[3] = p.a;
    }
  }
  std::vector<unsigned char> png;
  stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4);
  return png;
}

ScopedPicture::ScopedPicture(int id, int width, int height, const std::function<Rgba(int, int)>& pixelAt)
    : ScopedPicture(id, encodePng(width, height, pixelAt)) {}

ScopedPicture::ScopedPicture(int id, std::vector<unsigned char> bytes) : id(id) {
  vastrel::toolkit::headless::setResource(id, std::move(bytes));
}

ScopedPicture::~ScopedPicture() { vastrel::toolkit::headless::setResource(id, {}); }

Rgba stripPixel(int x, int y) {
  const int frame = y / 32;
  return {static_cast<std::uint8_t>(frame * 2), static_cast<std::uint8_t>(x * 8),
          static_cast<std::uint8_t>((y % 32) * 8), 255};
}

std::uint32_t stripWord(int frame, int x, int y) {
  const Rgba p = stripPixel(x, frame * 32 + y);
  return opaque(p.r, p.g, p.b);
}

Rgba buttonPixel(int x, int y) {
  const bool on = y >= 57;
  return {static_cast<std::uint8_t>(on ? 250 : 20), static_cast<std::uint8_t>(x * 4),
          static_cast<std::uint8_t>((y % 57) * 4), 255};
}

std::uint32_t buttonWord(bool on, int x, int y) {
  const Rgba p = buttonPixel(x, on ? y + 57 : y);
  return opaque(p.r, p.g, p.b);
}

}  // namespace vastrel::test::toolkit
