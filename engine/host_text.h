// Writing into buffers the host owns: never past the size the interface gives for them, and
// nothing but the text and its terminator, so the host's bytes after it stay as they were.
#pragma once

#include <cstddef>

namespace vastrel {

/// Copies at most capacity - 1 characters of `source` and a terminator into `dest`.
void copyText(char* dest, const char* source, std::size_t capacity);

/// Formats value x 100 with two decimals ("50.00"); values whose text would not fit in
/// `capacity` bytes get the shortest general form that does ("1e+32"), never a longer text.
void formatPercent(char* dest, float value, std::size_t capacity);

}  // namespace vastrel
