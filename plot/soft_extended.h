// The 80-bit extended format in software, for machines whose hardware has
// no such format (on arm64, long double is the 128-bit quadruple format).
//
// A value is held as the 80-bit format lays it out: a sign and a 15-bit
// biased exponent, and a 64-bit mantissa with an explicit integer bit.
// Every operation gives the bit pattern the x87 gives in its default mode
// (64-bit precision, round to nearest with ties to even) for finite
// operands, including denormal results where a result underflows, and
// infinity where it overflows. Each operation works on the exact result
// and rounds it once. NaN payloads are not those of the x87, and the x87's
// unnormal encodings are never made.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

// Exact products and sums of two mantissas.
__extension__ typedef unsigned __int128 UInt128;

class SoftExtended {
public:
    // The two halves of the 80-bit format, as the x87 stores them.
    struct Bits {
        std::uint64_t mantissa;
        std::uint16_t signExponent;
        friend bool operator==(const Bits &, const Bits &) = default;
    };

    constexpr SoftExtended() = default;
    // Exact: every double is an extended value.
    constexpr SoftExtended(double value)
        : SoftExtended(FromDouble(std::bit_cast<std::uint64_t>(value))) {}

    // mantissa · 2^exponent, for constants a double cannot hold. The
    // mantissa must have its top bit set and the value must be normal.
    static constexpr SoftExtended Exact(std::uint64_t mantissa, int exponent) {
        return FromBits({mantissa, std::uint16_t(exponent + kBias + 63)});
    }
    static constexpr SoftExtended FromBits(Bits bits) { return SoftExtended(bits); }
    constexpr Bits ToBits() const { return bits_; }

    // Rounded to nearest, ties to even.
    explicit operator double() const;

    friend SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, false); }
    friend SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, true); }
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a) {
        a.bits_.signExponent ^= 0x8000;
        return a;
    }

    // NaN is unordered; the two zeros are equal.
    friend std::partial_ordering operator<=>(SoftExtended a, SoftExtended b);
    friend bool operator==(SoftExtended a, SoftExtended b) {
        return (a <=> b) == std::partial_ordering::equivalent;
    }

    // The value rounded to the nearest integer, ties to even; where that
    // is not a 32-bit integer (or for NaN), INT32_MIN, as the x87 stores.
    friend std::int32_t RoundToInt(SoftExtended a);

    // The sine, a in radians. For finite |a| < 2^63 the value before its one
    // rounding lies within 2^-33 of a unit in the last place of the true
    // sine, and it is rounded to nearest (a tie cannot occur: the sine of a
    // non-zero rational number is irrational). So the result is the correctly
    // rounded sine wherever the true sine lies farther than 2^-33 of a unit
    // from the midpoint between two neighbouring extended values, and within
    // half a unit and 2^-33 everywhere. That error is the series' own
    // (r^27/27! and r^26/26!, |r| <= π/4 after reduction); the 128-bit fixed
    // point adds below 2^-120 of the result, and the reduction by 2/π to 256
    // bits keeps r to 2^-124 even at the extended values closest to a
    // multiple of π/2 (no closer than 2^-68.9 quadrants, by the continued
    // fraction of 2/π). Every argument the plot meets, |a| <= 25, is
    // correctly rounded, as are the closest cases to a midpoint known. Like
    // the x87's fsin, it leaves |a| >= 2^63 as it is; zeros keep their sign,
    // an infinity gives the default NaN and a NaN comes back quieted.
    friend SoftExtended Sin(SoftExtended a);

private:
    static constexpr int kBias = 16383;
    static constexpr int kMaxExponent = 0x7FFF;  // infinities and NaNs
    static constexpr std::uint64_t kTop = std::uint64_t(1) << 63;
    static constexpr std::uint64_t kQuiet = std::uint64_t(3) << 62;

    constexpr explicit SoftExtended(Bits bits) : bits_(bits) {}

    // A value taken apart for arithmetic. For a non-zero finite value the
    // mantissa is normalized (top bit set), the exponent biased and possibly
    // below 1 for a denormal.
    struct Parts {
        bool negative;
        int exponent;
        std::uint64_t mantissa;
    };

    constexpr bool Negative() const { return bits_.signExponent >> 15; }
    constexpr int Field() const { return bits_.signExponent & 0x7FFF; }
    constexpr bool IsNaN() const { return Field() == kMaxExponent && (bits_.mantissa << 1) != 0; }
    constexpr bool IsInf() const { return Field() == kMaxExponent && (bits_.mantissa << 1) == 0; }
    constexpr bool IsZero() const { return bits_.mantissa == 0 && Field() == 0; }

    // Non-zero finite values only.
    Parts Unpack() const {
        Parts p{Negative(), Field(), bits_.mantissa};
        if (p.exponent == 0) {  // denormal: value = mantissa · 2^(1 - bias - 63)
            const int shift = std::countl_zero(p.mantissa);
            p.mantissa <<= shift;
            p.exponent = 1 - shift;
        }
        return p;
    }

    static constexpr SoftExtended Make(bool negative, int field, std::uint64_t mantissa) {
        return SoftExtended(Bits{mantissa, std::uint16_t((negative ? 0x8000 : 0) | field)});
    }
    static constexpr SoftExtended Zero(bool negative) { return Make(negative, 0, 0); }
    static constexpr SoftExtended Infinity(bool negative) {
        return Make(negative, kMaxExponent, kTop);
    }
    // What the x87 delivers for an invalid operation: the "real indefinite".
    static constexpr SoftExtended DefaultNaN() { return Make(true, kMaxExponent, kQuiet); }
    // A NaN operand comes back quieted.
    SoftExtended Quieted() const { return Make(Negative(), kMaxExponent, bits_.mantissa | kQuiet); }

    static constexpr SoftExtended FromDouble(std::uint64_t bits) {
        const bool negative = bits >> 63;
        const int field = int(bits >> 52) & 0x7FF;
        const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
        if (field == 0x7FF)
            return fraction == 0 ? Infinity(negative)
                                 : Make(negative, kMaxExponent, kQuiet | fraction << 11);
        if (field == 0) {
            if (fraction == 0)
                return Zero(negative);
            const int shift = std::countl_zero(fraction);  // at least 12
            return Make(negative, 1 - 1023 + kBias - (shift - 11), fraction << shift);
        }
        return Make(negative, field - 1023 + kBias, kTop | fraction << 11);
    }

    // Rounds mantissa (top bit set) with the bits below it in rest (top bit
    // the first bit below the mantissa) to 64 bits, ties to even, at the
    // biased exponent given; makes a denormal below the normal range and an
    // infinity above it.
    static SoftExtended RoundPack(bool negative, int exponent, std::uint64_t mantissa,
                                  std::uint64_t rest) {
        if (exponent < 1) {
            // Shift right into the denormal range, keeping a sticky bit.
            const int shift = 1 - exponent;
            if (shift > 64) {  // less than half the smallest denormal
                rest = 1;
                mantissa = 0;
            } else if (shift == 64) {
                rest = mantissa | (rest != 0);
                mantissa = 0;
            } else {
                rest = mantissa << (64 - shift) | (rest != 0);
                mantissa >>= shift;
            }
            if (rest > kTop || (rest == kTop && (mantissa & 1)))
                ++mantissa;
            // A carry into the top bit makes the smallest normal number.
            return Make(negative, mantissa >> 63, mantissa);
        }
        if (rest > kTop || (rest == kTop && (mantissa & 1))) {
            if (++mantissa == 0) {
                mantissa = kTop;
                ++exponent;
            }
        }
        if (exponent >= kMaxExponent)
            return Infinity(negative);
        return Make(negative, exponent, mantissa);
    }

    // 128 bits, top bit set: rounded and packed.
    static SoftExtended RoundPack128(bool negative, int exponent, UInt128 wide) {
        return RoundPack(negative, exponent, std::uint64_t(wide >> 64), std::uint64_t(wide));
    }

    static SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract);

    Bits bits_{0, 0};
};

// Addition and multiplication are in the plot's inner loop: inline here.
inline SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b, bool subtract) {
    if (subtract)
        b.bits_.signExponent ^= 0x8000;
    if (a.Field() == kMaxExponent || b.Field() == kMaxExponent) {
        if (a.IsNaN())
            return a.Quieted();
        if (b.IsNaN())
            return b.Quieted();
        if (a.IsInf() && b.IsInf() && a.Negative() != b.Negative())
            return DefaultNaN();
        return a.IsInf() ? a : b;
    }
    if (b.IsZero()) {
        if (a.IsZero())  // -0 only when both are -0
            return Zero(a.Negative() && b.Negative());
        return a;
    }
    if (a.IsZero())
        return b;

    Parts x = a.Unpack(), y = b.Unpack();
    if (x.exponent < y.exponent || (x.exponent == y.exponent && x.mantissa < y.mantissa)) {
        const Parts t = x;
        x = y;
        y = t;
    }
    // x is the larger in magnitude. Its mantissa sits at bits 125..62, with
    // two bits above for a carry and 62 below for y's shifted-out bits; what
    // falls below those is kept as one sticky bit.
    const UInt128 big = UInt128(x.mantissa) << 62;
    const int distance = x.exponent - y.exponent;
    UInt128 small = UInt128(y.mantissa) << 62;
    if (distance >= 126)
        small = 1;
    else if (distance > 0)
        small = small >> distance | ((small & ((UInt128(1) << distance) - 1)) != 0);

    UInt128 sum;
    if (x.negative == y.negative) {
        sum = big + small;
    } else {
        sum = big - small;
        if (sum == 0)  // exact cancellation gives +0 when rounding to nearest
            return Zero(false);
    }
    const int hi = std::countl_zero(std::uint64_t(sum >> 64));
    const int shift = hi < 64 ? hi : 64 + std::countl_zero(std::uint64_t(sum));
    return RoundPack128(x.negative, x.exponent + 2 - shift, sum << shift);
}

inline SoftExtended operator*(SoftExtended a, SoftExtended b) {
    const bool negative = a.Negative() != b.Negative();
    if (a.Field() == SoftExtended::kMaxExponent || b.Field() == SoftExtended::kMaxExponent) {
        if (a.IsNaN())
            return a.Quieted();
        if (b.IsNaN())
            return b.Quieted();
        if (a.IsZero() || b.IsZero())  // infinity times zero
            return SoftExtended::DefaultNaN();
        return SoftExtended::Infinity(negative);
    }
    if (a.IsZero() || b.IsZero())
        return SoftExtended::Zero(negative);
    const SoftExtended::Parts x = a.Unpack(), y = b.Unpack();
    const UInt128 product = UInt128(x.mantissa) * y.mantissa;  // in [2^126, 2^128)
    const int shift = int(!(product >> 127));
    return SoftExtended::RoundPack128(
        negative, x.exponent + y.exponent - SoftExtended::kBias + 1 - shift, product << shift);
}
