// Points and rectangles in the frame's coordinates: x to the right, y downwards, right and bottom
// edges exclusive.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

using CCoord = double;

struct CPoint {
  CCoord x;
  CCoord y;
  /// The point x, y.
  CPoint(CCoord x = 0, CCoord y = 0) : x(x), y(y) {}
  /// Moves the point by dx, dy.
  CPoint& offset(CCoord dx, CCoord dy) {
    x += dx;
    y += dy;
    return *this;
  }
  /// Same coordinates.
  bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
};

struct CRect {
  CCoord left;
  CCoord top;
  CCoord right;
  CCoord bottom;
  /// Edges in the order left, top, right, bottom.
  CRect(CCoord l = 0, CCoord t = 0, CCoord r = 0, CCoord b = 0) : left(l), top(t), right(r), bottom(b) {}

  /// Right minus left.
  CCoord getWidth() const { return right - left; }
  /// Bottom minus top.
  CCoord getHeight() const { return bottom - top; }
  /// Keeps left and moves right.
  CRect& setWidth(CCoord width);
  /// Keeps top and moves bottom.
  CRect& setHeight(CCoord height);
  /// Moves all four edges.
  CRect& offset(CCoord dx, CCoord dy);
  /// Moves the top-left corner to x, y and keeps the size.
  CRect& moveTo(CCoord x, CCoord y);
  /// Swaps edges so that left <= right and top <= bottom.
  CRect& normalize();
  /// Shrinks this rectangle to its overlap with `other` (empty when they do not meet).
  CRect& bound(const CRect& other);
  /// True when it covers no area (NaN edges included).
  bool isEmpty() const { return !(right > left && bottom > top); }
  /// Left and top edges inside, right and bottom edges outside.
  bool pointInside(const CPoint& where) const;
  /// True when the two share at least one pixel.
  bool rectOverlap(const CRect& other) const;
  /// Left, top.
  CPoint getTopLeft() const { return CPoint(left, top); }
  /// Same four edges.
  bool operator==(const CRect& other) const;
  /// Any edge differs.
  bool operator!=(const CRect& other) const { return !(*this == other); }
};
