// Arguments in the LFO's range where a C runtime's sin, rounded to single, differs from the
// correctly rounded sine rounded to single. Measured with sine_exhaustive_tests over every float
// of the range (VASTREL_SINE_STRIDE=1 under wine), on an Intel Xeon: none, for glibc 2.36
// (x86-64), for mingw-w64's own sin that the Windows builds link (it uses the x87 fsin, whose
// results differ between processor makers) and for wine 8.0's msvcrt.dll, 32- and 64-bit. The
// engine does not rely on that: other runtimes and processors are free to differ.
#pragma once

#include <vector>

namespace vastrel::test::sine {

/// The sin this build links: glibc's natively, mingw-w64's in the Windows builds.
inline const std::vector<float> kLinkedSineDisagreements = {};

#ifdef _WIN32
/// The sin exported by msvcrt.dll (wine's own under wine), looked up at run time.
inline const std::vector<float> kMsvcrtSineDisagreements = {};
#endif

}  // namespace vastrel::test::sine
