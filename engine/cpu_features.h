#pragma once

namespace vastrel::engine {

/// The instruction sets the block engine has a kernel for, narrowest first.
enum class SimdPath { sse2, avx2, avx512 };

/// Whether this CPU and the OS under it can run the path: the instructions reported by CPUID and
/// the wider registers enabled for saving in XCR0. Asked once per engine, at construction.
bool cpuRuns(SimdPath path);

/// The widest path cpuRuns allows.
SimdPath bestPath();

/// A path's name, for test and benchmark labels.
const char* pathName(SimdPath path);

}  // namespace vastrel::engine
