// The lane versions of the LFO sine over whole arrays, one translation unit per instruction set
// so each is compiled with its own flags. n must be a multiple of 8.
#pragma once

#include <cstddef>

namespace vastrel::test::sine {

void sineLanesSse2(const double* x, double* y, std::size_t n);
void sineLanesAvx2(const double* x, double* y, std::size_t n);
void sineLanesAvx512(const double* x, double* y, std::size_t n);

}  // namespace vastrel::test::sine
