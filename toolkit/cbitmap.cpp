#include "toolkit/cbitmap.h"

#include "toolkit/cdrawcontext.h"
#include "toolkit/draw/pngdecoder.h"
#include "toolkit/platform/platform.h"

CBitmap::CBitmap(std::int32_t resourceId) : resourceId(resourceId) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (vastrel::toolkit::platform::loadResource(resourceId, &data, &size))
    image = vastrel::toolkit::decodePng(data, size);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
  if (context) context->drawBitmap(*this, dest, offset);
}
