// Linked only into the benchmark's copy of the module (bench/host/CMakeLists.txt), whose link
// wraps vastrel::engine::bestPath: there the engine takes the widest kernel this processor runs
// but never the AVX-512 one, so the AVX2 kernel can be timed through the entry point on a
// processor that has both.
#include "engine/cpu_features.h"

using vastrel::engine::SimdPath;

extern "C" SimdPath realBestPath() __asm__("__real__ZN7vastrel6engine8bestPathEv");
extern "C" SimdPath wrappedBestPath() __asm__("__wrap__ZN7vastrel6engine8bestPathEv");

extern "C" SimdPath wrappedBestPath() {
  const SimdPath best = realBestPath();
  return best == SimdPath::avx512 ? SimdPath::avx2 : best;
}
