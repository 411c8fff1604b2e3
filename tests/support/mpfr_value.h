// An MPFR number for the tests that hold the extended arithmetic against
// the correctly rounded one.
#pragma once

#include <cstdint>  // before mpfr.h, for its 64-bit integer functions

#include <mpfr.h>

// An MPFR number of the given precision, released with its scope.
class Mpfr {
public:
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr &) = delete;
    Mpfr &operator=(const Mpfr &) = delete;
    mpfr_ptr get() { return value_; }

private:
    mpfr_t value_;
};
