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
#include <span>

#include "plot/uint128.h"

// Exact products and sums of two mantissas: the compiler's own 128-bit type,
// or ours where it has none.
#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 UInt128;
#else
using UInt128 = PortableUInt128;
#endif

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
    [[gnu::always_inline]] explicit operator double() const {
        double result;
        return ToDoubleNormal(result) ? result : ToDouble();
    }

    // Addition, subtraction, multiplication, the conversion to double and
    // the rounding to integer are in the plot's inner loop: each tries a
    // fast path for normal operands and a normal result, inlined, and
    // leaves every other case to the full path out of line.
    [[gnu::always_inline]] friend SoftExtended operator+(SoftExtended a, SoftExtended b) {
        SoftExtended sum;
        return AddNormal(a, b, sum) ? sum : Add(a, b);
    }
    [[gnu::always_inline]] friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
        b.bits_.signExponent ^= 0x8000;
        SoftExtended sum;
        return AddNormal(a, b, sum) ? sum : Add(a, b);
    }
    [[gnu::always_inline]] friend SoftExtended operator*(SoftExtended a, SoftExtended b) {
        SoftExtended product;
        return MultiplyNormal(a, b, product) ? product : Multiply(a, b);
    }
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
    [[gnu::always_inline]] friend std::int32_t RoundToInt(SoftExtended a) {
        std::int32_t result;
        return a.RoundToIntNormal(result) ? result : a.RoundToIntFull();
    }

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

    // double(Sin(y·y) + x·y), the plot's surface, in one pass: the same
    // bits as those operations composed. For normal x and y the two
    // products skip the checks and the unpacking that operands from
    // doubles never need; every other case goes through the operations.
    [[gnu::always_inline]] static double SinOfSquarePlusProduct(double x, double y) {
        const std::uint64_t xBits = std::bit_cast<std::uint64_t>(x);
        const std::uint64_t yBits = std::bit_cast<std::uint64_t>(y);
        const unsigned xField = unsigned(xBits >> 52) & 0x7FF,
                       yField = unsigned(yBits >> 52) & 0x7FF;
        if (xField - 1 < 0x7FE && yField - 1 < 0x7FE) {  // neither zero, denormal, infinite nor NaN
            const std::uint64_t xMantissa = kTop | xBits << 11, yMantissa = kTop | yBits << 11;
            const int xExponent = int(xField) - 1023 + kBias,
                      yExponent = int(yField) - 1023 + kBias;
            const SoftExtended square =
                DoublesProduct(false, yExponent, yMantissa, yExponent, yMantissa);
            const SoftExtended product =
                DoublesProduct((xBits ^ yBits) >> 63, xExponent, xMantissa, yExponent, yMantissa);
            return double(Sin(square) + product);
        }
        const SoftExtended ex = x, ey = y;
        return double(Sin(ey * ey) + ex * ey);
    }

    // The sine's fast path before its one rounding, for normal a with
    // 2^-10 <= |a| < 32 (false elsewhere): 2^127·|sin a| to within 2^38,
    // and the sign. Sin rounds it where that bound settles the last bit;
    // here for the tests of the bound.
    struct SinValue {
        UInt128 magnitude;
        bool negative;
    };
    static bool SinNearValue(SoftExtended a, SinValue &out);

    // The full path's sine before its one rounding, for finite non-zero a
    // with |a| < 2^63: value (top bit set) · 2^exponent is |sin a| to
    // within 2^-96 of its leading power of two, which Sin rounds to nearest
    // where the fast path leaves it. Here for the tests of both paths.
    struct SinWide {
        UInt128 value;
        int exponent;
        bool negative;
    };
    static SinWide SinFullValue(SoftExtended a);
    // The full path alone, every argument.
    static SoftExtended SinFull(SoftExtended a);

    // The fast path's table: sin and cos of j / kSinTableSteps for j = 0 to
    // just past π/4, with 127 bits after the point, each within 2^-121 of
    // its value. Here for the test of that precision.
    struct SinCos {
        UInt128 sin, cos;
    };
    static constexpr unsigned kSinTableSteps = 256;
    static std::span<const SinCos> SinTable();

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
    // The biased exponent as the 80-bit layout stores it: 0 for zero and
    // denormals, kMaxExponent for infinities and NaNs.
    constexpr int ExponentField() const { return bits_.signExponent & 0x7FFF; }
    constexpr bool IsNaN() const {
        return ExponentField() == kMaxExponent && (bits_.mantissa << 1) != 0;
    }
    constexpr bool IsInf() const {
        return ExponentField() == kMaxExponent && (bits_.mantissa << 1) == 0;
    }
    constexpr bool IsZero() const { return bits_.mantissa == 0 && ExponentField() == 0; }

    // Non-zero finite values only.
    Parts Unpack() const {
        Parts p{Negative(), ExponentField(), bits_.mantissa};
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

    // The full paths: every operand, every result.
    static SoftExtended Add(SoftExtended a, SoftExtended b);
    static SoftExtended Multiply(SoftExtended a, SoftExtended b);
    double ToDouble() const;
    std::int32_t RoundToIntFull() const;
    // The sine's fast path (soft_extended.cpp): false where it leaves a to
    // the full path.
    bool SinNear(SoftExtended &out) const;

    // The fast paths. Each one takes only operands whose exponent field is
    // 1 to 0x7FFE with the integer bit set (so Unpack would leave them as
    // they are), and answers only where the exact result, rounded once,
    // is normal again; otherwise it returns false and the full path runs.
    // Where it answers it rounds the same exact value the full path
    // rounds, in the same way, and so gives the same bits.
    static constexpr bool Normal(SoftExtended a) {
        return unsigned(a.ExponentField() - 1) < unsigned(kMaxExponent - 1) &&
               (a.bits_.mantissa >> 63);
    }

    // Rounds wide (top bit set, the exact result) to 64 bits, ties to
    // even, at the biased exponent given; false where the result would not
    // be normal.
    [[gnu::always_inline]] static bool RoundNormal(bool negative, int exponent, UInt128 wide,
                                                   SoftExtended &out) {
        const std::uint64_t mantissa = RoundHigh(wide, exponent);
        if (exponent < 1 || exponent >= kMaxExponent)
            return false;
        out = Make(negative, exponent, mantissa);
        return true;
    }
    // wide (top bit set) rounded to its high word, ties to even; a carry out
    // of the top raises the exponent.
    [[gnu::always_inline]] static std::uint64_t RoundHigh(UInt128 wide, int &exponent) {
        std::uint64_t mantissa = std::uint64_t(wide >> 64);
        const std::uint64_t rest = std::uint64_t(wide);
        // Without a branch: whether to round up is as good as random.
        mantissa += std::uint64_t(rest > kTop) | (std::uint64_t(rest == kTop) & mantissa & 1);
        if (mantissa == 0) {  // carried out of the top
            mantissa = kTop;
            ++exponent;
        }
        return mantissa;
    }

    // The product of two normal doubles' mantissas (top bit set) at their
    // biased extended exponents, rounded as MultiplyNormal rounds it. Its
    // exponent lies within 2^±2047, so it is always normal.
    [[gnu::always_inline]] static SoftExtended DoublesProduct(bool negative, int aExponent,
                                                              std::uint64_t a, int bExponent,
                                                              std::uint64_t b) {
        const UInt128 product = UInt128(a) * b;  // in [2^126, 2^128)
        const int shift = int(!(product >> 127));
        int exponent = aExponent + bExponent - kBias + 1 - shift;
        const std::uint64_t mantissa = RoundHigh(product << shift, exponent);
        return Make(negative, exponent, mantissa);
    }

    // Exponents at most 64 apart: the smaller mantissa, shifted into
    // alignment below the larger in 128 bits, loses no bit, so the sum or
    // difference is exact and the one rounding is RoundNormal's. A sum can
    // carry out of the top only when the smaller reaches 2^64 there, that
    // is 63 apart or less, and then its lowest bit sits at bit 1 or above:
    // the bit shifted out with the carry is 0.
    [[gnu::always_inline]] static bool AddNormal(SoftExtended a, SoftExtended b,
                                                 SoftExtended &out) {
        if (!Normal(a) || !Normal(b))
            return false;
        if (a.ExponentField() < b.ExponentField() ||
            (a.ExponentField() == b.ExponentField() && a.bits_.mantissa < b.bits_.mantissa)) {
            const SoftExtended t = a;
            a = b;
            b = t;
        }
        const unsigned distance = unsigned(a.ExponentField() - b.ExponentField());
        if (distance > 64)
            return false;
        const UInt128 big = UInt128(a.bits_.mantissa) << 64;
        const UInt128 small = (UInt128(b.bits_.mantissa) << 64) >> distance;
        int exponent = a.ExponentField();
        UInt128 wide;
        if (a.Negative() == b.Negative()) {
            wide = big + small;
            if (wide < big) {  // carried out of the top: 2^128 + wide
                wide = wide >> 1 | UInt128(1) << 127;
                ++exponent;
            }
        } else {
            wide = big - small;
            if (wide == 0) {  // exact cancellation gives +0 when rounding to nearest
                out = Zero(false);
                return true;
            }
            const std::uint64_t high = std::uint64_t(wide >> 64);
            const int shift =
                high ? std::countl_zero(high) : 64 + std::countl_zero(std::uint64_t(wide));
            wide <<= shift;
            exponent -= shift;
        }
        return RoundNormal(a.Negative(), exponent, wide, out);
    }

    // The product of two 64-bit mantissas is exact in 128 bits.
    [[gnu::always_inline]] static bool MultiplyNormal(SoftExtended a, SoftExtended b,
                                                      SoftExtended &out) {
        if (!Normal(a) || !Normal(b))
            return false;
        const UInt128 product = UInt128(a.bits_.mantissa) * b.bits_.mantissa;  // in [2^126, 2^128)
        const int shift = int(!(product >> 127));
        return RoundNormal(a.Negative() != b.Negative(),
                           a.ExponentField() + b.ExponentField() - kBias + 1 - shift,
                           product << shift, out);
    }

    // A normal value whose double is normal or rounds up to infinity: the
    // carry of the rounding runs into the exponent field, as in ToDouble.
    [[gnu::always_inline]] bool ToDoubleNormal(double &out) const {
        const int field = ExponentField() - kBias + 1023;
        if (!Normal(*this) || field < 1 || field >= 0x7FF)
            return false;
        std::uint64_t kept = bits_.mantissa >> 11;
        const std::uint64_t rest = bits_.mantissa << 53;
        kept += std::uint64_t(rest > kTop) | (std::uint64_t(rest == kTop) & kept & 1);
        out = std::bit_cast<double>((std::uint64_t(Negative()) << 63) +
                                    (std::uint64_t(field - 1) << 52) + kept);
        return true;
    }

    // |a| in [1, 2^31): the integer part is the top 1 to 31 bits.
    [[gnu::always_inline]] bool RoundToIntNormal(std::int32_t &out) const {
        const int power = ExponentField() - kBias;
        if (!Normal(*this) || power < 0 || power > 30)
            return false;
        const int shift = 63 - power;  // 33 to 63
        std::uint64_t magnitude = bits_.mantissa >> shift;
        const std::uint64_t rest = bits_.mantissa << (64 - shift);
        magnitude += std::uint64_t(rest > kTop) |
                     (std::uint64_t(rest == kTop) & magnitude & 1);  // at most 2^31
        if (magnitude > (Negative() ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1))
            return false;
        out = Negative() ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
        return true;
    }

    Bits bits_{0, 0};
};
