#include "plot/soft_extended.h"

#include <array>

namespace {

constexpr UInt128 Wide(std::uint64_t high, std::uint64_t low) {
    return UInt128(high) << 64 | low;
}

// floor(a · b / 2^128), exactly.
constexpr UInt128 MulHigh(UInt128 a, UInt128 b) {
    const std::uint64_t a1 = std::uint64_t(a >> 64), a0 = std::uint64_t(a);
    const std::uint64_t b1 = std::uint64_t(b >> 64), b0 = std::uint64_t(b);
    const UInt128 p00 = UInt128(a0) * b0, p01 = UInt128(a0) * b1, p10 = UInt128(a1) * b0,
                  p11 = UInt128(a1) * b1;
    const UInt128 middle = (p00 >> 64) + std::uint64_t(p01) + std::uint64_t(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

constexpr int CountLeadingZeros(UInt128 v) {
    const std::uint64_t high = std::uint64_t(v >> 64);
    return high ? std::countl_zero(high) : 64 + std::countl_zero(std::uint64_t(v));
}

// 2/π · 2^256, rounded down; least significant word first.
constexpr std::array<std::uint64_t, 4> kTwoOverPi = {0xfe5163abdebbc561, 0xdb6295993c439041,
                                                     0xfc2757d1f534ddc0, 0xa2f9836e4e441529};
// π/2 · 2^126, rounded down.
constexpr UInt128 kHalfPi = Wide(0x6487ed5110b4611a, 0x62633145c06e0e68);

// The Taylor coefficients 1/(first + 2k)! in fixed point with 127 bits
// after the point, rounded to nearest. With |r| <= π/4 the first term left
// out, r^27/27! or r^26/26!, is below 2^-96 of the result (2^-33 of its last
// unit); one term fewer leaves up to 2^-23 of a unit, and misrounds some
// arguments near π/4.
template <int kCount>
constexpr std::array<UInt128, kCount> InverseFactorials(int first) {
    std::array<UInt128, kCount> c{};
    UInt128 factorial = 1;
    for (int n = 2; n <= first; ++n)
        factorial *= UInt128(n);
    for (int k = 0; k < kCount; ++k) {
        const UInt128 one = UInt128(1) << 127;
        c[k] = (one + factorial / 2) / factorial;
        factorial *= UInt128(first + 2 * k + 1) * UInt128(first + 2 * k + 2);
    }
    return c;
}
constexpr auto kSinTerms = InverseFactorials<13>(1);  // 1/1!, 1/3!, ... 1/25!
constexpr auto kCosTerms = InverseFactorials<13>(0);  // 1/0!, 1/2!, ... 1/24!

// Σ (-1)^k terms[k] · u^k, u with 128 bits after the point, the sum with
// 127. Each partial sum stays below its term, so unsigned arithmetic holds.
template <std::size_t kCount>
constexpr UInt128 Alternating(const std::array<UInt128, kCount> &terms, UInt128 u) {
    UInt128 sum = terms[kCount - 1];
    for (std::size_t k = kCount - 1; k-- > 0;)
        sum = terms[k] - MulHigh(u, sum);
    return sum;
}

}  // namespace

double SoftExtended::ToDouble() const {
    const bool negative = Negative();
    const std::uint64_t sign = std::uint64_t(negative) << 63;
    if (IsNaN())
        return std::bit_cast<double>(sign | 0x7FF8000000000000 | (bits_.mantissa << 1 >> 12));
    if (IsInf())
        return std::bit_cast<double>(sign | 0x7FF0000000000000);
    if (IsZero())
        return std::bit_cast<double>(sign);
    const Parts p = Unpack();
    // value = mantissa · 2^(exponent - bias - 63); a double's biased exponent
    // for it, and the bits below its 53 that are rounded away.
    const int field = p.exponent - kBias + 1023;
    if (field >= 0x7FF)
        return std::bit_cast<double>(sign | 0x7FF0000000000000);
    const int shift = 11 + (field < 1 ? 1 - field : 0);
    std::uint64_t kept = 0;
    if (shift < 64) {
        kept = p.mantissa >> shift;
        const std::uint64_t rest = p.mantissa << (64 - shift), half = kTop;
        if (rest > half || (rest == half && (kept & 1)))
            ++kept;
    } else if (shift == 64 && p.mantissa > kTop) {
        kept = 1;
    }
    // The carry of a rounding runs into the exponent, and past the largest
    // double into infinity; a denormal rounding up becomes the smallest normal.
    const std::uint64_t exponentBits = field < 1 ? 0 : std::uint64_t(field - 1) << 52;
    return std::bit_cast<double>(sign | (exponentBits + kept));
}

SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b) {
    if (a.ExponentField() == kMaxExponent || b.ExponentField() == kMaxExponent) {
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

SoftExtended SoftExtended::Multiply(SoftExtended a, SoftExtended b) {
    const bool negative = a.Negative() != b.Negative();
    if (a.ExponentField() == SoftExtended::kMaxExponent ||
        b.ExponentField() == SoftExtended::kMaxExponent) {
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

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    const bool negative = a.Negative() != b.Negative();
    if (a.IsNaN())
        return a.Quieted();
    if (b.IsNaN())
        return b.Quieted();
    if (a.IsInf())
        return b.IsInf() ? SoftExtended::DefaultNaN() : SoftExtended::Infinity(negative);
    if (b.IsInf())
        return SoftExtended::Zero(negative);
    if (b.IsZero())
        return a.IsZero() ? SoftExtended::DefaultNaN() : SoftExtended::Infinity(negative);
    if (a.IsZero())
        return SoftExtended::Zero(negative);
    const SoftExtended::Parts x = a.Unpack(), y = b.Unpack();
    // A 64-bit quotient with its top bit set, and the remainder for rounding.
    const bool smaller = x.mantissa < y.mantissa;
    const UInt128 dividend = UInt128(x.mantissa) << (smaller ? 64 : 63);
    const std::uint64_t quotient = std::uint64_t(dividend / y.mantissa);
    const UInt128 twice = UInt128(dividend % y.mantissa) * 2;
    const std::uint64_t rest = twice == 0            ? 0
                               : twice < y.mantissa  ? 1
                               : twice == y.mantissa ? SoftExtended::kTop
                                                     : SoftExtended::kTop + 1;
    return SoftExtended::RoundPack(
        negative, x.exponent - y.exponent + SoftExtended::kBias - smaller, quotient, rest);
}

std::partial_ordering operator<=>(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN())
        return std::partial_ordering::unordered;
    if (a.IsZero() && b.IsZero())
        return std::partial_ordering::equivalent;
    if (a.Negative() != b.Negative())
        return a.Negative() ? std::partial_ordering::less : std::partial_ordering::greater;
    // The format's bits, sign aside, order the magnitudes.
    const UInt128 x = Wide(std::uint64_t(a.ExponentField()), a.bits_.mantissa);
    const UInt128 y = Wide(std::uint64_t(b.ExponentField()), b.bits_.mantissa);
    if (x == y)
        return std::partial_ordering::equivalent;
    return (x < y) != a.Negative() ? std::partial_ordering::less : std::partial_ordering::greater;
}

std::int32_t SoftExtended::RoundToIntFull() const {
    const SoftExtended a = *this;
    constexpr std::int32_t kIndefinite = INT32_MIN;
    if (a.ExponentField() == SoftExtended::kMaxExponent)
        return kIndefinite;
    if (a.IsZero())
        return 0;
    const SoftExtended::Parts p = a.Unpack();
    const int power = p.exponent - SoftExtended::kBias;  // |a| in [2^power, 2^(power + 1))
    if (power >= 32)
        return kIndefinite;
    const int shift = 63 - power;  // at least 32
    std::uint64_t magnitude = 0;
    if (shift < 64) {
        magnitude = p.mantissa >> shift;
        const std::uint64_t rest = p.mantissa << (64 - shift);
        if (rest > SoftExtended::kTop || (rest == SoftExtended::kTop && (magnitude & 1)))
            ++magnitude;
    } else if (shift == 64 && p.mantissa > SoftExtended::kTop) {
        magnitude = 1;
    }
    if (magnitude > (p.negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1))
        return kIndefinite;
    return p.negative ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
}

// sin a = ±sin r or ±cos r, with a = n·π/2 + r, |r| <= π/4. The reduction
// multiplies a by 2/π to 256 bits, so r keeps 128 significant bits even
// close to a multiple of π/2; the series are summed in 128-bit fixed point
// and rounded once.
[[gnu::noinline]] SoftExtended SoftExtended::SinFull(SoftExtended a) {
    if (a.ExponentField() == SoftExtended::kMaxExponent)
        return a.IsNaN() ? a.Quieted() : SoftExtended::DefaultNaN();
    if (a.IsZero())
        return a;
    const SoftExtended::Parts p = a.Unpack();
    if (p.exponent - SoftExtended::kBias >= 63)
        return a;
    const SinWide wide = SinFullValue(a);
    return SoftExtended::RoundPack128(wide.negative, wide.exponent + SoftExtended::kBias + 127,
                                      wide.value);
}

SoftExtended::SinWide SoftExtended::SinFullValue(SoftExtended a) {
    const SoftExtended::Parts p = a.Unpack();
    const int power = p.exponent - SoftExtended::kBias;  // |a| in [2^power, 2^(power + 1))

    // r = rm · 2^rexp, rm with its top bit set.
    UInt128 rm;
    int rexp;
    bool rNegative = false;
    unsigned quadrant = 0;
    if (power <= -2) {  // |a| < 0.5 needs no reduction
        rm = UInt128(p.mantissa) << 64;
        rexp = power - 127;
    } else {
        // product = mantissa · 2/π · 2^256, 320 bits, least significant
        // word first; a · 2/π = product · 2^(power - 319).
        std::array<std::uint64_t, 6> product{};
        std::uint64_t carry = 0;
        for (int i = 0; i < 4; ++i) {
            const UInt128 t = UInt128(p.mantissa) * kTwoOverPi[i] + carry;
            product[i] = std::uint64_t(t);
            carry = std::uint64_t(t >> 64);
        }
        product[4] = carry;
        // Shifted left by power + 1 (0 to 63 bits), the binary point falls
        // between word 4 and word 5: word 5 holds the whole quadrants.
        const int shift = power + 1;
        if (shift > 0) {
            for (int i = 5; i > 0; --i)
                product[i] = product[i] << shift | product[i - 1] >> (64 - shift);
            product[0] <<= shift;
        }
        quadrant = unsigned(product[5]) & 3;
        // A fraction of a half or more goes to the next quadrant, leaving
        // r = -(1 - fraction) · π/2.
        if (product[4] >> 63) {
            quadrant = (quadrant + 1) & 3;
            rNegative = true;
            bool borrow = false;
            for (int i = 0; i < 5; ++i) {  // product = 2^320 - product
                const std::uint64_t v = product[i];
                product[i] = 0 - v - borrow;
                borrow = borrow || v != 0;
            }
        }
        // The fraction's top 128 significant bits.
        int word = 4;
        while (word > 0 && product[word] == 0)
            --word;
        const int lead = std::countl_zero(product[word]);
        const UInt128 high = Wide(product[word], word > 0 ? product[word - 1] : 0);
        const std::uint64_t next = word > 1 ? product[word - 2] : 0;
        const UInt128 fraction = lead ? high << lead | next >> (64 - lead) : high;
        // fraction · 2^-(128 + leading zeros of the 320 bits) quadrants.
        const int zeros = (4 - word) * 64 + lead;
        const UInt128 scaled = MulHigh(fraction, kHalfPi);
        const int normalize = CountLeadingZeros(scaled);
        rm = scaled << normalize;
        rexp = -zeros - 126 - normalize;
    }

    // u = r² with 128 bits after the point.
    const int uShift = -(2 * rexp + 256);
    const UInt128 square = MulHigh(rm, rm);
    const UInt128 u = uShift >= 128 ? 0 : square >> uShift;

    UInt128 result;
    int resultExp;  // result · 2^resultExp
    if (quadrant & 1) {
        result = Alternating(kCosTerms, u);
        resultExp = -127;
        rNegative = false;  // cos is even
    } else {
        result = MulHigh(rm, Alternating(kSinTerms, u));
        resultExp = rexp + 1;
    }
    const int normalize = CountLeadingZeros(result);
    result <<= normalize;
    resultExp -= normalize;
    return {result, resultExp, p.negative != (rNegative != (quadrant >= 2))};
}

namespace {

// sin(j/256) and cos(j/256) for j = 0 to 201 (to just past π/4), with 127
// bits after the point. Summed here to 1/33! and 1/32!: each entry is
// within 2^-121 of its value (the series' rest is below 2^-160, each of
// the 17 steps of Alternating truncates by less than 2^-127).
using SinCos = SoftExtended::SinCos;
constexpr auto kSinCosTable = [] {
    constexpr auto sinTerms = InverseFactorials<17>(1);
    constexpr auto cosTerms = InverseFactorials<17>(0);
    std::array<SinCos, 202> table{};
    for (unsigned j = 0; j < table.size(); ++j) {
        const UInt128 u = UInt128(j * j) << 112;  // (j/256)² with 128 bits after the point
        table[j] = {MulHigh(UInt128(j) << 120, Alternating(sinTerms, u)), Alternating(cosTerms, u)};
    }
    return table;
}();

// π/2 · 2^122, rounded to nearest (0.46 below π/2 · 2^122).
constexpr UInt128 kHalfPi122 = Wide(0x06487ed5110b4611, 0xa62633145c06e0e7);

// n·π/2 at 122 bits after the point, n·kHalfPi122 exactly, for every n the
// fast path's arguments below 32 reduce by (n <= 20).
constexpr auto kHalfPiMultiples = [] {
    std::array<UInt128, 21> multiples{};
    for (unsigned n = 0; n < multiples.size(); ++n)
        multiples[n] = UInt128(n) * kHalfPi122;
    return multiples;
}();

// a · b / 2^128 without the product of the two low words: at most 3 below
// the exact quotient, and never above it.
constexpr UInt128 MulHighNear(UInt128 a, UInt128 b) {
    const std::uint64_t a1 = std::uint64_t(a >> 64), a0 = std::uint64_t(a);
    const std::uint64_t b1 = std::uint64_t(b >> 64), b0 = std::uint64_t(b);
    return UInt128(a1) * b1 + ((UInt128(a0) * b1) >> 64) + ((UInt128(a1) * b0) >> 64);
}

// 1/k · 2^bits, rounded to nearest.
constexpr std::uint64_t Reciprocal(unsigned k, int bits) {
    return std::uint64_t(((UInt128(1) << bits) + k / 2) / k);
}

// floor(x · y / 2^shift).
constexpr std::uint64_t MulShift(std::uint64_t x, std::uint64_t y, int shift) {
    return std::uint64_t((UInt128(x) * y) >> shift);
}

}  // namespace

std::span<const SoftExtended::SinCos> SoftExtended::SinTable() {
    return kSinCosTable;
}

// The sine's fast path, for the plot's arguments: sin a = ±sin r or ±cos r
// with a = n·π/2 + r, |r| <= π/4 (and a hair), then r = c + d with
// c = j/256 from a table and |d| <= 1/512:
//   sin(c + d) = S·cos d + C·sin d,  cos(c + d) = C·cos d - S·sin d,
//   cos d = 1 - u/2 + u²(1/24 - u/720 + u²/8!),  u = d²,
//   sin d = d - d·(u/6 - u²/120 + u³/7!).
// The leading terms are worked in 128 bits, the small ones in 64. The
// errors, all absolute, of the value V (127 bits after the point):
//   reduction, a - n·π/2 with n <= 20 and a 122-bit π/2:    <= 2^-118.6
//   the table's S and C:                                     <= 2^-120
//   the series left out, u^5/10! and d·u^4/9!:               <= 2^-99.4
//   B·d·u·(1/6 - ...) in 64 bits: u to 2^-81, d to 2^-72, B
//     to 2^-63, so B·|d| to 3·2^-72, B·|d|·u to 5·2^-90, the
//     sum to 2.6·2^-66, and the last truncation:             <= 2^-89.7
//   A·u²·(1/24 - ...) in 64 bits: u² to 1.5·2^-98, A·u² to
//     3·2^-98, the sum to 2.6·2^-68:                         <= 2^-100.5
//   A·u/2 and B·d in 128 bits, u from two products and each
//     product without its low words' (at most 3 units):     <= 2^-125
// in all E_fast < 2^-89, 2^38 units of V.
bool SoftExtended::SinNearValue(SoftExtended a, SinValue &out) {
    const int power = a.ExponentField() - kBias;  // |a| in [2^power, 2^(power + 1))
    if (!Normal(a) || power < -10 || power > 4)
        return false;
    const std::uint64_t m = a.bits_.mantissa;
    // |a| and then r with 122 bits after the point.
    const UInt128 magnitude = UInt128(m) << (59 + power);
    UInt128 r = magnitude;
    bool rNegative = false;
    unsigned n = 0;
    if (power >= -1) {
        // n = round(|a|·2/π), to within one where |a|·2/π is within 2^-60
        // of a half: then |r| exceeds π/4 by that little.
        const UInt128 q = UInt128(m) * kTwoOverPi[3];  // |a|·2/π · 2^(127 - power)
        n = unsigned(((q >> (126 - power)) + 1) >> 1);
        if (n >= kHalfPiMultiples.size())  // never: |a| < 32
            return false;
        const UInt128 multiple = kHalfPiMultiples[n];
        rNegative = magnitude < multiple;
        r = rNegative ? multiple - magnitude : magnitude - multiple;
    }
    const bool even = (n & 1) == 0;
    const unsigned j = unsigned((r + (UInt128(1) << 113)) >> 114);
    if (j >= kSinCosTable.size())  // never: |r| < 0.79
        return false;
    const UInt128 base = UInt128(j) << 114;
    const bool dNegative = r < base;
    const UInt128 dm = (dNegative ? base - r : r - base) << 14;  // |d|·2^136 <= 2^127

    // Even: V = S·cos d ± C·sin d; odd: V = C·cos d ∓ S·sin d. A is the
    // cos d term's table value, B the sin d term's.
    const SinCos &entry = kSinCosTable[j];
    const UInt128 tableA = even ? entry.sin : entry.cos;
    const UInt128 tableB = even ? entry.cos : entry.sin;
    const bool subtractB = even == dNegative;
    const std::uint64_t highA = std::uint64_t(tableA >> 64), highB = std::uint64_t(tableB >> 64);

    // d², 128 bits after the point, from the high word squared and twice
    // its product with the low word: the low word's square, below 2^128,
    // and the truncations leave it at most 2 below dm²/2^128 before the
    // shift.
    const std::uint64_t dHigh = std::uint64_t(dm >> 64), dLow = std::uint64_t(dm);
    const UInt128 u = (UInt128(dHigh) * dHigh + ((UInt128(dHigh) * dLow) >> 63)) >> 16;
    const std::uint64_t u81 = std::uint64_t(u >> 47);  // d² · 2^81 < 2^63
    const std::uint64_t d72 = dHigh;                   // |d| · 2^72
    // The small terms in 64 bits, each sum a few products deep rather than
    // a chain of them: w = u², then A·u²·(1/24 - u/720 + u²/8!) and
    // B·|d|·u·(1/6 - u/120 + u²/5040), both · 2^127.
    const std::uint64_t w99 = MulShift(u81, u81, 63);  // u² · 2^99 < 2^63
    const std::uint64_t q68 = Reciprocal(24, 68) - MulShift(u81, Reciprocal(720, 68), 81) +
                              MulShift(w99, Reciprocal(40320, 68), 99);
    const std::uint64_t k66 = Reciprocal(6, 66) - MulShift(u81, Reciprocal(120, 66), 81) +
                              MulShift(w99, Reciprocal(5040, 66), 99);
    const std::uint64_t aw98 = MulShift(highA, w99, 64);  // A·u² · 2^98 < 2^63
    const std::uint64_t bd72 = MulShift(highB, d72, 63);  // B·|d| · 2^72 <= 2^63
    const std::uint64_t bdu90 = MulShift(bd72, u81, 63);  // B·|d|·u · 2^90 <= 2^63
    const UInt128 cosRest = (UInt128(aw98) * q68) >> 39;
    const UInt128 sinRest = (UInt128(bdu90) * k66) >> 29;

    const UInt128 cosPart = tableA - (MulHighNear(tableA, u) >> 1) + cosRest;
    const UInt128 sinPart = (MulHighNear(tableB, dm) >> 8) - sinRest;
    out.magnitude = subtractB ? cosPart - sinPart : cosPart + sinPart;
    out.negative = (a.Negative() != ((n & 2) != 0)) != (even && rNegative);
    return true;
}

// The fast path's value V rounded, where its bound settles the rounding.
// The full path's value before its one rounding is within 2^-96 of the
// leading power of two L of sin a (2^-33 of a unit in the last place, as
// Sin promises): the cosine series' rest, below r^26/26! < 2^-97.4 at
// |r| <= π/4, is the largest part, then the sine series' r^27/27!
// (2^-101.5 of L); its 256-bit reduction keeps 128 significant bits of r
// and its 128-bit sums err by under 2^-115. The allowance taken here for it
// is V·2^-80 units (+1 for the shift's truncation), at least 2^-81 of L
// even where V's leading power of two is half of L's: looser than needed,
// and kept because the tighter V·2^-95 measured no faster (none of the
// plot's arguments falls back under either; of 2 million random ones in
// [1, 32), 55 fall back under this and 1 under that). So V and the full path's value both lie
// within E = E_fast + E_full = 2^38 + V·2^-80 + 1 units of 2^127·|sin a|. Where V is farther than E
// from the midpoint between its two neighbouring extended values, the true value and the full
// path's both lie on V's side of it and round as V does; with |sin a| >= 2^-20 (V >= 2^107), E is
// below a quarter unit, so a value just past a power of two rounds to that
// power from either side. Anything else, the full path answers.
bool SoftExtended::SinNear(SoftExtended &out) const {
    SinValue near;
    if (!SinNearValue(*this, near))
        return false;
    const UInt128 v = near.magnitude;
    const std::uint64_t high = std::uint64_t(v >> 64);
    if (high < std::uint64_t(1) << 43)  // more than 20 leading zeros
        return false;
    const int lead = std::countl_zero(high);  // 0 to 20
    // Shifted left by lead, the mantissa is the top word and the bits
    // below it the low word, their midpoint 2^63; E shifted alike stays
    // below 2^(38 + lead) + 2^48 + 2^lead < 2^59, as v < 2^(128 - lead).
    const UInt128 normalized = v << lead;
    std::uint64_t mantissa = std::uint64_t(normalized >> 64);
    const std::uint64_t rest = std::uint64_t(normalized);
    const std::uint64_t bound = ((std::uint64_t(1) << 38) + std::uint64_t(v >> 80) + 1) << lead;
    if ((rest > kTop ? rest - kTop : kTop - rest) <= bound)
        return false;
    int field = kBias - lead;
    if (rest > kTop && ++mantissa == 0) {
        mantissa = kTop;
        ++field;
    }
    out = Make(near.negative, field, mantissa);
    return true;
}

// Flattened: the fast path whole in one function, the full path called.
[[gnu::flatten]] SoftExtended Sin(SoftExtended a) {
    SoftExtended result;
    if (a.SinNear(result))
        return result;
    return SoftExtended::SinFull(a);
}
