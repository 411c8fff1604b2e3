// The software extended type and the x87's long double, the same 80 bits
// each way: for the tests that hold the one against the other, on x86.
#pragma once

#include <cstring>

#include "plot/soft_extended.h"

inline long double ToHardware(SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    long double result = 0;
    std::memcpy(&result, &bits.mantissa, 8);
    std::memcpy(reinterpret_cast<char *>(&result) + 8, &bits.signExponent, 2);
    return result;
}

inline SoftExtended ToSoftware(long double v) {
    SoftExtended::Bits bits{};
    std::memcpy(&bits.mantissa, &v, 8);
    std::memcpy(&bits.signExponent, reinterpret_cast<const char *>(&v) + 8, 2);
    return SoftExtended::FromBits(bits);
}
