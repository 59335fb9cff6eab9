#include "toolkit/draw/dirtyregion.h"

namespace vastrel::toolkit {

void DirtyRegion::add(const IRect& rect) {
  if (rect.empty()) return;
  IRect merged = rect;
  // A merge can make the new rectangle reach others, so look again until nothing touches it.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < rectList.size(); ++i) {
      if (!overlapsOrTouches(rectList[i], merged)) continue;
      merged = unite(rectList[i], merged);
      rectList.erase(rectList.begin() + static_cast<std::ptrdiff_t>(i));
      grew = true;
      break;
    }
  }
  rectList.push_back(merged);
  if (rectList.size() > kMaxRects) {
    const IRect all = bounds();
    rectList.assign(1, all);
  }
}

IRect DirtyRegion::bounds() const {
  IRect all;
  for (const IRect& r : rectList) all = unite(all, r);
  return all;
}

}  // namespace vastrel::toolkit
