// A picture from the module's resources, decoded once when it is created.
#pragma once

#include <cstdint>

#include "toolkit/cbaseobject.h"
#include "toolkit/cgeometry.h"
#include "toolkit/draw/image.h"

class CDrawContext;

class CBitmap : public CBaseObject {
public:
  /// Loads and decodes PNG resource `resourceId` at once; 0 x 0 when there is no such picture.
  explicit CBitmap(std::int32_t resourceId);

  /// Width in pixels; 0 when not loaded.
  CCoord getWidth() const { return image.width; }
  /// Height in pixels; 0 when not loaded.
  CCoord getHeight() const { return image.height; }
  /// True when the picture was found and decoded.
  bool isLoaded() const { return !image.empty(); }
  /// The resource id it was created from.
  std::int32_t getResourceId() const { return resourceId; }

  /// Draws the part of the picture that starts at `offset` into `dest`, blended over what is there.
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0)) const;

  /// The decoded pixels, for the renderer.
  const vastrel::toolkit::Image& pixels() const { return image; }

private:
  std::int32_t resourceId;
  vastrel::toolkit::Image image;
};
