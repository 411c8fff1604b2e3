// An unsigned 128-bit integer in two 64-bit halves, for compilers that have
// no unsigned __int128 (32-bit targets). It gives the results the native type
// gives for the operations the software extended type uses: conversions from
// and to the built-in integers, + - * / % with wrap-around, shifts by 0 to
// 127, the bitwise operators and comparisons; all constexpr.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

class PortableUInt128 {
public:
    constexpr PortableUInt128() = default;
    // As the native type converts: a negative value is taken modulo 2^128.
    template <std::integral T>
    constexpr PortableUInt128(T value) : low_(std::uint64_t(value)) {
        if constexpr (std::is_signed_v<T>)
            high_ = value < 0 ? ~std::uint64_t(0) : 0;
    }
    constexpr PortableUInt128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

    // The low bits, as the native type converts; bool says whether it is not 0.
    template <std::integral T>
    constexpr explicit operator T() const {
        if constexpr (std::same_as<T, bool>)
            return (high_ | low_) != 0;
        else
            return T(low_);
    }
    constexpr std::uint64_t High() const { return high_; }
    constexpr std::uint64_t Low() const { return low_; }

    friend constexpr PortableUInt128 operator+(PortableUInt128 a, PortableUInt128 b) {
        const std::uint64_t low = a.low_ + b.low_;
        return {a.high_ + b.high_ + (low < a.low_), low};
    }
    friend constexpr PortableUInt128 operator-(PortableUInt128 a, PortableUInt128 b) {
        return {a.high_ - b.high_ - (a.low_ < b.low_), a.low_ - b.low_};
    }
    // The low 128 bits of the product.
    friend constexpr PortableUInt128 operator*(PortableUInt128 a, PortableUInt128 b) {
        PortableUInt128 product = Multiply64(a.low_, b.low_);
        product.high_ += a.low_ * b.high_ + a.high_ * b.low_;
        return product;
    }
    // Division by zero is undefined, as for the native type.
    friend constexpr PortableUInt128 operator/(PortableUInt128 a, PortableUInt128 b) {
        PortableUInt128 quotient, remainder;
        Divide(a, b, quotient, remainder);
        return quotient;
    }
    friend constexpr PortableUInt128 operator%(PortableUInt128 a, PortableUInt128 b) {
        PortableUInt128 quotient, remainder;
        Divide(a, b, quotient, remainder);
        return remainder;
    }

    // shift in [0, 128), as for the native type.
    friend constexpr PortableUInt128 operator<<(PortableUInt128 a, int shift) {
        if (shift == 0)
            return a;
        if (shift >= 64)
            return {a.low_ << (shift - 64), 0};
        return {a.high_ << shift | a.low_ >> (64 - shift), a.low_ << shift};
    }
    friend constexpr PortableUInt128 operator>>(PortableUInt128 a, int shift) {
        if (shift == 0)
            return a;
        if (shift >= 64)
            return {0, a.high_ >> (shift - 64)};
        return {a.high_ >> shift, a.low_ >> shift | a.high_ << (64 - shift)};
    }

    friend constexpr PortableUInt128 operator&(PortableUInt128 a, PortableUInt128 b) {
        return {a.high_ & b.high_, a.low_ & b.low_};
    }
    friend constexpr PortableUInt128 operator|(PortableUInt128 a, PortableUInt128 b) {
        return {a.high_ | b.high_, a.low_ | b.low_};
    }
    friend constexpr PortableUInt128 operator^(PortableUInt128 a, PortableUInt128 b) {
        return {a.high_ ^ b.high_, a.low_ ^ b.low_};
    }
    friend constexpr PortableUInt128 operator~(PortableUInt128 a) { return {~a.high_, ~a.low_}; }

    // The high half first: the order of the numbers.
    friend constexpr bool operator==(PortableUInt128, PortableUInt128) = default;
    friend constexpr std::strong_ordering operator<=>(PortableUInt128, PortableUInt128) = default;

    constexpr PortableUInt128 &operator+=(PortableUInt128 b) { return *this = *this + b; }
    constexpr PortableUInt128 &operator-=(PortableUInt128 b) { return *this = *this - b; }
    constexpr PortableUInt128 &operator*=(PortableUInt128 b) { return *this = *this * b; }
    constexpr PortableUInt128 &operator/=(PortableUInt128 b) { return *this = *this / b; }
    constexpr PortableUInt128 &operator%=(PortableUInt128 b) { return *this = *this % b; }
    constexpr PortableUInt128 &operator<<=(int shift) { return *this = *this << shift; }
    constexpr PortableUInt128 &operator>>=(int shift) { return *this = *this >> shift; }
    constexpr PortableUInt128 &operator&=(PortableUInt128 b) { return *this = *this & b; }
    constexpr PortableUInt128 &operator|=(PortableUInt128 b) { return *this = *this | b; }
    constexpr PortableUInt128 &operator^=(PortableUInt128 b) { return *this = *this ^ b; }

private:
    // The exact product of two 64-bit numbers, from four 32-bit products
    // (each one multiply instruction on a 32-bit machine).
    static constexpr PortableUInt128 Multiply64(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = std::uint32_t(a), a1 = a >> 32;
        const std::uint64_t b0 = std::uint32_t(b), b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + std::uint32_t(p01) + std::uint32_t(p10);
        return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                middle << 32 | std::uint32_t(p00)};
    }

    // Long division, a bit at a time. The remainder never exceeds the
    // dividend's bits taken so far, so its shift loses none.
    static constexpr void Divide(PortableUInt128 a, PortableUInt128 b, PortableUInt128 &quotient,
                                 PortableUInt128 &remainder) {
        quotient = remainder = 0;
        for (int bit = 127; bit >= 0; --bit) {
            remainder = remainder << 1 | ((a >> bit).low_ & 1);
            if (remainder >= b) {
                remainder -= b;
                quotient |= PortableUInt128(1) << bit;
            }
        }
    }

    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};
