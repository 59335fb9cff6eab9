// PNG pictures for the tests in real windows: decoding the picture files the editor is built
// from, so a test can composite what the screen should show, and writing screen captures out
// for the record. Decoded with the tests' own copy of stb, not the toolkit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/win32/desktop.h"

namespace vastrel::win32test {

/// A straight (not premultiplied) RGBA picture as decoded from its file.
struct Picture {
  /// Columns; 0 when it could not be decoded.
  int width = 0;
  /// Rows; 0 when it could not be decoded.
  int height = 0;
  /// Four bytes a pixel (red, green, blue, alpha), rows top-down.
  std::vector<std::uint8_t> rgba;
};

/// Decodes PNG bytes; an empty picture, and the decoder's reason in `why` if given, when they are no PNG.
Picture decodePng(const unsigned char* data, std::size_t size, std::string* why = nullptr);
/// Reads and decodes a PNG file (a build path, see windowsPath); empty, with the reason, on failure.
Picture loadPng(const std::string& path, std::string* why = nullptr);
/// Writes an image as an RGB PNG file (a build path, see windowsPath); false when it could not be written.
bool savePng(const Image& image, const std::string& path);

}  // namespace vastrel::win32test
