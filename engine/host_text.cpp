#include "engine/host_text.h"

#include <cstdio>
#include <cstring>

namespace vastrel {

void copyText(char* dest, const char* source, std::size_t capacity) {
  if (!dest || capacity == 0) return;
  const std::size_t length = source ? strnlen(source, capacity - 1) : 0;
  std::memcpy(dest, source, length);
  dest[length] = '\0';
}

void formatPercent(char* dest, float value, std::size_t capacity) {
  // The product is exact in double, so the common displays are those of "%.2f" to the digit.
  const double percent = static_cast<double>(value) * 100.0;
  char text[64];
  int length = std::snprintf(text, sizeof text, "%.2f", percent);
  // Far outside 0..1 the fixed form grows without bound; step down to fewer significant digits
  // until it fits. One digit and a two-digit exponent ("-3e+40") always does for a float.
  for (int digits = 6; (length < 0 || static_cast<std::size_t>(length) >= capacity) && digits >= 1; --digits)
    length = std::snprintf(text, sizeof text, "%.*g", digits, percent);
  copyText(dest, text, capacity);
}

}  // namespace vastrel
