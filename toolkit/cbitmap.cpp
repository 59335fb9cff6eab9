#include "toolkit/cbitmap.h"

#include <map>
#include <mutex>

#include "toolkit/cdrawcontext.h"
#include "toolkit/draw/pngdecoder.h"
#include "toolkit/platform/platform.h"

namespace {

using vastrel::toolkit::Image;

/// A decoded picture some bitmap still shows, and the resource bytes it came from.
struct SharedPicture {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  /// Which decoding this entry is, so that only its own release removes it.
  const Image* image = nullptr;
  std::weak_ptr<const Image> shared;
};

/// The pictures in use, by resource id. Bitmaps are made and released on control and editor
/// threads only, never on the audio path; an entry goes with the last bitmap of its picture,
/// so once the last editor is gone the cache holds no memory at all.
struct PictureCache {
  std::mutex mutex;
  std::map<std::int32_t, SharedPicture> byId;
};

PictureCache& pictureCache() {
  static PictureCache cache;
  return cache;
}

/// Deletes a decoded picture with its last bitmap, and takes its entry out of the cache (unless
/// a newer decoding of the id has taken the entry over meanwhile).
struct ReleasePicture {
  std::int32_t id;
  void operator()(const Image* image) const {
    {
      PictureCache& cache = pictureCache();
      const std::lock_guard<std::mutex> hold(cache.mutex);
      const auto found = cache.byId.find(id);
      if (found != cache.byId.end() && found->second.image == image) cache.byId.erase(found);
    }
    delete image;
  }
};

/// The decoded picture of resource `id`: the one in use if its bytes are the same, else decoded
/// now (outside the lock: two threads decoding at once both get a correct picture). Null when
/// there is no such resource or it does not decode.
std::shared_ptr<const Image> sharedPicture(std::int32_t id) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!vastrel::toolkit::platform::loadResource(id, &data, &size)) return nullptr;

  PictureCache& cache = pictureCache();
  // Declared before the lock is taken, so that a reference dropped here is never the last one
  // while the lock is held: the release takes the lock itself.
  std::shared_ptr<const Image> picture;
  {
    const std::lock_guard<std::mutex> hold(cache.mutex);
    const auto found = cache.byId.find(id);
    if (found != cache.byId.end() && found->second.data == data && found->second.size == size)
      picture = found->second.shared.lock();
  }
  if (picture) return picture;

  auto decoded = std::make_unique<Image>(vastrel::toolkit::decodePng(data, size));
  if (decoded->empty()) return nullptr;
  const Image* raw = decoded.get();
  // Should the shared_ptr's own block fail to allocate, it deletes the picture itself.
  picture = std::shared_ptr<const Image>(decoded.release(), ReleasePicture{id});
  const std::lock_guard<std::mutex> hold(cache.mutex);
  cache.byId[id] = SharedPicture{data, size, raw, picture};
  return picture;
}

}  // namespace

CBitmap::CBitmap(std::int32_t resourceId) : resourceId(resourceId), image(sharedPicture(resourceId)) {}

const vastrel::toolkit::Image& CBitmap::pixels() const {
  static const Image noPicture;
  return image ? *image : noPicture;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
  if (context) context->drawImage(pixels(), dest, offset);
}
