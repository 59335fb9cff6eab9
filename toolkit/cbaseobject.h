// Reference counting for every toolkit object that is shared: bitmaps, views, frames, timers.
// Threads: the count is not atomic: an object is used by one thread at a time, the one that made
// it ([control] for the editor's pictures and timer) and the [ui] thread while the editor is open.
#pragma once

#include <cstdint>

/// Answer of notify(): whether the receiver knew the message.
enum CMessageResult { kMessageUnknown = 0, kMessageNotified = 1 };

/// Messages are compared by pointer identity, never by their text.
using IdStringPtr = const char*;

/// Starts with one reference, held by whoever created the object; deletes itself when the last
/// reference is given back with forget().
class CBaseObject {
public:
  /// One reference, the creator's.
  CBaseObject() = default;
  /// Runs when the last reference is given back.
  virtual ~CBaseObject() = default;

  // A copy would start with the original's count and be deleted by the wrong owner.
  CBaseObject(const CBaseObject&) = delete;
  /// Not assignable, for the same reason.
  CBaseObject& operator=(const CBaseObject&) = delete;

  /// Takes one more reference.
  void remember() { ++nbReference; }
  /// Gives one reference back and deletes the object with the last one.
  void forget();
  /// Number of references held right now.
  std::int32_t getNbReference() const { return nbReference; }

  /// A message from `sender`; the default knows none.
  virtual CMessageResult notify(CBaseObject* /*sender*/, IdStringPtr /*message*/) { return kMessageUnknown; }

private:
  std::int32_t nbReference = 1;
};
