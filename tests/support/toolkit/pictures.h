// Synthetic pictures for the toolkit tests: PNG files made in memory and served as resources by
// the headless backend, so every pixel a test expects is known exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vastrel::test::toolkit {

/// Straight (not premultiplied) RGBA colour of one pixel.
struct Rgba {
  std::uint8_t r, g, b, a;
};

/// PNG file bytes of a width x height picture whose pixels `pixelAt(x, y)` gives.
std::vector<unsigned char> encodePng(int width, int height, const std::function<Rgba(int, int)>& pixelAt);

/// Serves a PNG as resource `id` for the lifetime of the object.
class ScopedPicture {
public:
  ScopedPicture(int id, int width, int height, const std::function<Rgba(int, int)>& pixelAt);
  /// Serves raw bytes (not necessarily a valid PNG).
  ScopedPicture(int id, std::vector<unsigned char> bytes);
  ~ScopedPicture();
  ScopedPicture(const ScopedPicture&) = delete;
  ScopedPicture& operator=(const ScopedPicture&) = delete;

private:
  int id;
};

/// Serves the pictures the plug-in ships (the embedded table) for the lifetime of the object,
/// as the editor installs them for itself.
class ShippedPictures {
public:
  ShippedPictures();
  ~ShippedPictures();
  ShippedPictures(const ShippedPictures&) = delete;
  ShippedPictures& operator=(const ShippedPictures&) = delete;
};

/// The premultiplied word an opaque colour ends up as in the frame's buffer.
constexpr std::uint32_t opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

/// Strip frames are 32 x 32 with a colour that names frame, column and row, so a wrong frame
/// or a wrong offset shows up as a different pixel.
Rgba stripPixel(int x, int y);
/// Expected word for stripPixel of frame `frame` at column x, row y of the frame.
std::uint32_t stripWord(int frame, int x, int y);

/// Button picture 55 x 114: off half (upper) and on half (lower) told apart by their colours.
Rgba buttonPixel(int x, int y);
std::uint32_t buttonWord(bool on, int x, int y);

}  // namespace vastrel::test::toolkit
