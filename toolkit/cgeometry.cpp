/*
 * Edge arithmetic for rectangles; the changing methods work in place and return the rectangle
 * itself, so calls can be chained.
 */
#include "toolkit/cgeometry.h"

#include <algorithm>
#include <utility>

CRect& CRect::setWidth(CCoord width) {
  right = left + width;
  return *this;
}

CRect& CRect::setHeight(CCoord height) {
  bottom = top + height;
  return *this;
}

CRect& CRect::offset(CCoord dx, CCoord dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
  return *this;
}

CRect& CRect::moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }

CRect& CRect::normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return *this;
}

CRect& CRect::bound(const CRect& other) {
  left = std::max(left, other.left);
  top = std::max(top, other.top);
  // Never less than the new left edge: 0 to 10 bounded by 20 to 30 gives 20 to 20, empty but not
  // inverted.
  right = std::max(left, std::min(right, other.right));
  bottom = std::max(top, std::min(bottom, other.bottom));
  return *this;
}

bool CRect::pointInside(const CPoint& where) const {
  return where.x >= left && where.x < right && where.y >= top && where.y < bottom;
}

// Strict comparisons, so 0 to 10 and 10 to 20 merely touch and do not overlap.
bool CRect::rectOverlap(const CRect& other) const {
  return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
}

bool CRect::operator==(const CRect& other) const {
  return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}
