// The part of the frame that must be drawn again: a few rectangles, merged as they come in, so
// that two controls side by side become one paint and a burst of changes never grows a long list.
// Threads: one object is used by one thread at a time, in the editor the [ui] thread.
#pragma once

#include <cstddef>
#include <vector>

#include "toolkit/draw/irect.h"

namespace vastrel::toolkit {

class DirtyRegion {
public:
  /// Past this many separate rectangles the region becomes their bounding box.
  static constexpr std::size_t kMaxRects = 8;

  /// Room for the most rectangles it ever holds, taken once.
  DirtyRegion() { rectList.reserve(kMaxRects + 1); }

  /// Adds `rect`; one that overlaps or touches a rectangle already held merges with it.
  void add(const IRect& rect);
  /// The rectangles; no two overlap or share a stretch of edge.
  const std::vector<IRect>& rects() const { return rectList; }
  /// The smallest rectangle holding the whole region.
  IRect bounds() const;
  /// True when nothing needs drawing.
  bool empty() const { return rectList.empty(); }
  /// Forgets every rectangle.
  void clear() { rectList.clear(); }

private:
  std::vector<IRect> rectList;
};

}  // namespace vastrel::toolkit
