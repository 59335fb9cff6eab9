// What a lane type of engine/simd/ provides. One header per instruction set defines one lane
// type; the block kernel (engine/block_kernel_impl.h) and the LFO's sine (engine/sine.h) are
// written once over it. Each value of D is kWidth doubles, one per lane; F is kWidth floats.
//
//   D load(const float*), void store(float*, D)   floats in, doubles rounded to single out
//   D loadDoubles(const double*), void storeDoubles(double*, D)
//   void window(const float* p, D&, D&, D&, D&)    load(p), load(p + 1), load(p + 2), load(p + 3)
//   D rounded(D)                                   the rounding to single, kept in double
//   D splat(double), add, sub, mul                 IEEE double operations, no fused ones
//   D addExactProduct(D c, D a, D b)               c + a b, for a product a b that is exact in
//   D subExactProduct(D c, D a, D b)               double; c - a b, the same
//   D negateWhereOdd(D x, D k)                     x with its sign flipped where the lowest
//                                                  mantissa bit of k is set
//   D positions(int32_t w)                         w, w + 1, ... as doubles
//   D wrapInto(D r, D n)                           r < 0: r + n; r >= n: 0; else r
//   I truncate(D), D fraction(D r, I i0)           integer part; single(r) - single(i0)
//   int32_t first(I), bool consecutive(I, int32_t) the lanes' integer parts are first, first + 1...
//   void storeInts(int32_t*, I)
//   F loadF(const float*), void storeF(float*, F), F addF, mulF, splatF(float)
//   D widen(F), F narrow(D)
//
// addExactProduct and subExactProduct are only for products that double holds exactly: two floats
// (24 + 24 significant bits, and no product of floats is near double's underflow or overflow), a
// float and a constant of few bits (2.5, 2, 0.5), a small integer and a constant of 50 bits. For
// such a product a fused multiply-add rounds exactly once where the multiplication and the
// addition would, to the same double, so a lane type may use one (AVX2 with FMA, AVX-512) or not
// (SSE2, scalar) and every lane still gives the same bits. The build keeps -ffp-contract=off so
// that the compiler fuses nothing else.
//
// engine/simd/scalar.h is the one-lane type for the scalar sine; it has only the double
// operations the sine uses.
//
// Every lane type lives in an anonymous namespace: the headers are included by translation units
// compiled for different instruction sets, and a member function with external linkage could be
// a copy built for AVX that the linker then hands to code that must run on any SSE2 processor.
// For the same reason a header for a wider set refuses a unit compiled without it.
#pragma once
