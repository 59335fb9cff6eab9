#include "toolkit/cbaseobject.h"

void CBaseObject::forget() {
  // A count already at zero means a double release; leave the object alone rather than delete twice.
  if (nbReference <= 0) return;
  if (--nbReference == 0) delete this;
}
