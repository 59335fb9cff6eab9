#pragma once

namespace vastrel::engine {

// The engine's arithmetic is double precision with a rounding to 32-bit float wherever a value is
// stored: every product and sum of a step is formed in double, and only its result is rounded.
// That pattern fixes the output bits; doing a step in float, or keeping a result in double,
// changes the last bit often enough to be heard in a null test. toSingle is that rounding.
//
// Internal linkage on purpose: the SIMD kernels are compiled with wider instruction sets than the
// rest, and an inline function with external linkage would leave the linker free to pick an AVX
// copy for code that must run on any SSE2 processor.
namespace {

/// A double result rounded to the nearest 32-bit float.
inline float toSingle(double x) { return static_cast<float>(x); }

}  // namespace

}  // namespace vastrel::engine
