// A picture from the module's resources, decoded once and shared by every bitmap that shows it.
// Threads: a bitmap is made on the [control] thread with the editor and read on the [ui] thread
// while the editor is open; its pixels never change, so both may read them.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/cbaseobject.h"
#include "toolkit/cgeometry.h"
#include "toolkit/draw/image.h"

class CDrawContext;

class CBitmap : public CBaseObject {
public:
  /// [control] Loads PNG resource `resourceId` at once; 0 x 0 when there is no such picture.
  /// While another bitmap of the same resource lives, its decoded pixels are taken as they are
  /// (they never change), so every editor after the first costs no decoding.
  explicit CBitmap(std::int32_t resourceId);

  /// [any] Width in pixels; 0 when not loaded.
  CCoord getWidth() const { return pixels().width; }
  /// [any] Height in pixels; 0 when not loaded.
  CCoord getHeight() const { return pixels().height; }
  /// [any] True when the picture was found and decoded.
  bool isLoaded() const { return !pixels().empty(); }
  /// [any] The resource id it was created from.
  std::int32_t getResourceId() const { return resourceId; }

  /// [ui] Draws the part of the picture that starts at `offset` into `dest`, blended over what is there.
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0)) const;

  /// [any] The decoded pixels, for the renderer; shared with the other bitmaps of the resource.
  const vastrel::toolkit::Image& pixels() const;

private:
  std::int32_t resourceId;
  std::shared_ptr<const vastrel::toolkit::Image> image;
};
