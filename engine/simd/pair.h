// Two lane types' worth of frames at once: Pair<V> has twice V's lanes, and each of its
// operations is V's on the first half and then on the second. Nothing is computed differently;
// the gain is in the order of the instructions. A processor runs a long chain of dependent
// operations (the sine, the cubic and the mix) only as fast as it can hold the next chains in
// flight, and with the two halves' steps side by side the next independent step is always near.
// See engine/simd/lanes.h for the operations.
#pragma once

#include <cstdint>

#include "engine/simd/lanes.h"

namespace vastrel::engine::simd {
namespace {

template <class V>
struct Pair {
  static constexpr int32_t kHalf = V::kWidth;
  static constexpr int32_t kWidth = 2 * kHalf;
  struct D {
    typename V::D a;
    typename V::D b;
  };
  struct I {
    typename V::I a;
    typename V::I b;
  };
  struct F {
    typename V::F a;
    typename V::F b;
  };
  static F loadF(const float* p) { return {V::loadF(p), V::loadF(p + kHalf)}; }
  static void storeF(float* p, F x) {
    V::storeF(p, x.a);
    V::storeF(p + kHalf, x.b);
  }
  static F addF(F x, F y) { return {V::addF(x.a, y.a), V::addF(x.b, y.b)}; }
  static F mulF(F x, F y) { return {V::mulF(x.a, y.a), V::mulF(x.b, y.b)}; }
  static F splatF(float x) { return {V::splatF(x), V::splatF(x)}; }
  static D widen(F x) { return {V::widen(x.a), V::widen(x.b)}; }
  static F narrow(D x) { return {V::narrow(x.a), V::narrow(x.b)}; }

  static D load(const float* p) { return {V::load(p), V::load(p + kHalf)}; }
  static void store(float* p, D x) {
    V::store(p, x.a);
    V::store(p + kHalf, x.b);
  }
  static D loadDoubles(const double* p) { return {V::loadDoubles(p), V::loadDoubles(p + kHalf)}; }
  static void storeDoubles(double* p, D x) {
    V::storeDoubles(p, x.a);
    V::storeDoubles(p + kHalf, x.b);
  }
  static void window(const float* p, D& a, D& b, D& c, D& d) {
    V::window(p, a.a, b.a, c.a, d.a);
    V::window(p + kHalf, a.b, b.b, c.b, d.b);
  }
  static D rounded(D x) { return {V::rounded(x.a), V::rounded(x.b)}; }
  static D splat(double x) { return {V::splat(x), V::splat(x)}; }
  static D add(D x, D y) { return {V::add(x.a, y.a), V::add(x.b, y.b)}; }
  static D sub(D x, D y) { return {V::sub(x.a, y.a), V::sub(x.b, y.b)}; }
  static D mul(D x, D y) { return {V::mul(x.a, y.a), V::mul(x.b, y.b)}; }
  static D addExactProduct(D c, D x, D y) {
    return {V::addExactProduct(c.a, x.a, y.a), V::addExactProduct(c.b, x.b, y.b)};
  }
  static D subExactProduct(D c, D x, D y) {
    return {V::subExactProduct(c.a, x.a, y.a), V::subExactProduct(c.b, x.b, y.b)};
  }
  static D negateWhereOdd(D x, D k) { return {V::negateWhereOdd(x.a, k.a), V::negateWhereOdd(x.b, k.b)}; }
  static D positions(int32_t w) { return {V::positions(w), V::positions(w + kHalf)}; }
  static D wrapInto(D r, D n) { return {V::wrapInto(r.a, n.a), V::wrapInto(r.b, n.b)}; }
  static I truncate(D r) { return {V::truncate(r.a), V::truncate(r.b)}; }
  static D fraction(D r, I i0) { return {V::fraction(r.a, i0.a), V::fraction(r.b, i0.b)}; }
  static int32_t first(I i0) { return V::first(i0.a); }
  static bool consecutive(I i0, int32_t f) { return V::consecutive(i0.a, f) && V::consecutive(i0.b, f + kHalf); }
  static void storeInts(int32_t* p, I x) {
    V::storeInts(p, x.a);
    V::storeInts(p + kHalf, x.b);
  }
};

}  // namespace
}  // namespace vastrel::engine::simd
