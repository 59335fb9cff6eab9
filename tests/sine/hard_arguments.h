// Every argument in the LFO's range whose sine lies within 2^-46 (relative) of a single rounding
// boundary: the hardest cases for rounding to single, where an error of a few units in the last
// place of a double could change the answer. Found by sine_exhaustive_tests, which prints them.
#pragma once

namespace vastrel::test::sine {

inline constexpr double kHardDistance = 0x1p-46;

inline constexpr float kHardArguments[] = {
    0x1.d12ecep-12f, 0x1.d12edp-12f, 0x1.d12ed2p-12f, 0x1.d12ed4p-12f, 0x1.250bfep-11f, 0x1.a6a58ep-11f,
    0x1.f51a62p-11f, 0x1.0a403p-10f, 0x1.61246ep-10f, 0x1.540dp-9f,    0x1.dcfea2p-9f,  0x1.59a062p-8f,
    0x1.e57bf6p-8f,  0x1.f8bb2ap-8f, 0x1.ad543cp-7f,  0x1.c5db48p-7f,  0x1.404b8cp-6f,  0x1.0ca1d4p-5f,
    0x1.4b5168p-5f,  0x1.7f953ep-5f, 0x1.ad0664p-5f,  0x1.9eab2ep-4f,  0x1.c4dfap-4f,   0x1.efa36ap-4f,
    0x1.7d990cp-3f,  0x1.b823dap-3f, 0x1.47c316p-2f,  0x1.601ac4p-2f,  0x1.8198aep-2f,  0x1.e64002p-2f,
    0x1.e7061ep-2f,  0x1.4fd68p-1f,  0x1.91b9d4p-1f,  0x1.0d67a4p+0f,  0x1.27993p+0f,   0x1.41f49cp+0f,
    0x1.6a6664p+0f,  0x1.cbaf9ap+0f, 0x1.d38c8ap+0f,  0x1.3e42p+1f,    0x1.48300ep+1f,  0x1.45beeap+2f,
    0x1.ce1026p+2f,
};

}  // namespace vastrel::test::sine
