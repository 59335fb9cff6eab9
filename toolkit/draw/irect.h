// Integer pixel rectangles and their arithmetic, for the renderer, the dirty region and every
// backend. Nothing here knows about windows.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <algorithm>

namespace vastrel::toolkit {

/// Integer pixel rectangle, right and bottom exclusive.
struct IRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

/// Same four edges.
inline bool operator==(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

/// The overlap of a and b; empty (right == left or bottom == top) when they do not meet.
inline IRect intersect(const IRect& a, const IRect& b) {
  IRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

/// The smallest rectangle holding both; an empty one adds nothing.
inline IRect unite(const IRect& a, const IRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

/// True when `outer` holds every pixel of `inner`.
inline bool contains(const IRect& outer, const IRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

/// True when the two share pixels or a stretch of edge; meeting only at a corner does not count.
inline bool overlapsOrTouches(const IRect& a, const IRect& b) {
  const bool spanX = a.left < b.right && b.left < a.right;
  const bool spanY = a.top < b.bottom && b.top < a.bottom;
  const bool reachX = a.left <= b.right && b.left <= a.right;
  const bool reachY = a.top <= b.bottom && b.top <= a.bottom;
  return (spanX && reachY) || (spanY && reachX);
}

}  // namespace vastrel::toolkit
