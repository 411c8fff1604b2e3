// The 80-bit extended format in the x87 hardware, where long double is that
// format: each operation is one x87 instruction in its default mode (64-bit
// precision, round to nearest with ties to even).
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the x87 extended type needs long double to be the 80-bit format; "
              "elsewhere configure with -DHORIZON_SOFT_EXTENDED=ON");

class X87Extended {
public:
    constexpr X87Extended() = default;
    // Exact: every double is an extended value.
    constexpr X87Extended(double value) : value_(value) {}

    // mantissa · 2^exponent, for constants a double cannot hold.
    static constexpr X87Extended Exact(std::uint64_t mantissa, int exponent) {
        long double v = static_cast<long double>(mantissa);
        for (; exponent > 0; --exponent)
            v *= 2;
        for (; exponent < 0; ++exponent)
            v /= 2;
        return FromLongDouble(v);
    }
    static constexpr X87Extended FromLongDouble(long double v) {
        X87Extended e;
        e.value_ = v;
        return e;
    }
    constexpr long double ToLongDouble() const { return value_; }

    // Rounded to nearest, ties to even.
    explicit constexpr operator double() const { return double(value_); }

    friend constexpr X87Extended operator+(X87Extended a, X87Extended b) {
        return FromLongDouble(a.value_ + b.value_);
    }
    friend constexpr X87Extended operator-(X87Extended a, X87Extended b) {
        return FromLongDouble(a.value_ - b.value_);
    }
    friend constexpr X87Extended operator*(X87Extended a, X87Extended b) {
        return FromLongDouble(a.value_ * b.value_);
    }
    friend constexpr X87Extended operator/(X87Extended a, X87Extended b) {
        return FromLongDouble(a.value_ / b.value_);
    }
    friend constexpr X87Extended operator-(X87Extended a) { return FromLongDouble(-a.value_); }
    friend constexpr auto operator<=>(X87Extended a, X87Extended b) {
        return a.value_ <=> b.value_;
    }
    friend constexpr bool operator==(X87Extended a, X87Extended b) { return a.value_ == b.value_; }

    // The FPU stores the integer itself, rounded to nearest with halves to
    // even; INT32_MIN where the value is no 32-bit integer. Two out-of-line
    // lrintl calls a sample would cost the inner loop more.
    friend std::int32_t RoundToInt(X87Extended a) {
        std::int32_t result;
        asm("fistpl %0" : "=m"(result) : "t"(a.value_) : "st");
        return result;
    }

    // The FPU's own sine: about five times faster than the C library's sinl.
    // Its reduction by its own 66-bit π errs near multiples of π by more
    // than a unit in the last place; over the plot's arguments (0 to 25) the
    // pictures are identical. Leaves |a| >= 2^63 as it is. volatile: the
    // plot works the sine out afresh at every sample; where the surface is
    // inlined into the redraw's loop the compiler would otherwise work
    // sin(y²) out once a row.
    friend X87Extended Sin(X87Extended a) {
        long double result;
        asm volatile("fsin" : "=t"(result) : "0"(a.value_));
        return FromLongDouble(result);
    }

private:
    long double value_ = 0;
};
