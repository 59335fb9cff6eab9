// Arguments in the LFO's range where a C runtime's sin, rounded to single, differs from the
// correctly rounded sine rounded to single: the reason the engine carries its own sine. Measured
// with sine_exhaustive_tests over every float of the range (VASTREL_SINE_STRIDE=1 under wine).
#pragma once

#include <vector>

namespace vastrel::test {

/// The sin this build links: glibc's natively, mingw-w64's own (x87 based, linked statically)
/// in the Windows builds.
#if defined(_WIN64)
inline const std::vector<float> kLinkedSineDisagreements = {};
#elif defined(_WIN32)
inline const std::vector<float> kLinkedSineDisagreements = {};
#else
inline const std::vector<float> kLinkedSineDisagreements = {};
#endif

/// The sin exported by msvcrt.dll (wine's own under wine), looked up at run time.
#if defined(_WIN64)
inline const std::vector<float> kMsvcrtSineDisagreements = {};
#elif defined(_WIN32)
inline const std::vector<float> kMsvcrtSineDisagreements = {};
#endif

}  // namespace vastrel::test
