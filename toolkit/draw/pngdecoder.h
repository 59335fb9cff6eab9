// PNG bytes to the renderer's pixel format.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <cstddef>

#include "toolkit/draw/image.h"

namespace vastrel::toolkit {

/// Decodes a PNG file's bytes; an empty image when they are not a PNG stb_image can read.
/// Out of memory for the pixels throws std::bad_alloc, so that construction can fail as a whole.
Image decodePng(const unsigned char* data, std::size_t size);

}  // namespace vastrel::toolkit
