// The software extended type's fast paths at their edges: where a fast
// path must answer, where it must leave the case to the full path, and the
// roundings on either side of each boundary. The arithmetic is held against
// the x87 bit for bit (on x86, where there is one); the sine's fast path
// against its full path, bit for bit, everywhere, and both paths and the
// fast path's table against MPFR to the bounds they state; the plot's
// surface in one pass against the operations it fuses.
#include <QTest>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "plot/soft_extended.h"
#include "support/mpfr_value.h"
#if defined(__x86_64__) || defined(__i386__)
#include "plot/x87_extended.h"
#include "support/x87_bits.h"
#define HAVE_X87 1
#endif

namespace {

constexpr std::uint64_t kTop = std::uint64_t(1) << 63;
constexpr std::uint64_t kAllOnes = ~std::uint64_t(0);
constexpr int kBias = 16383;

SoftExtended Value(int field, std::uint64_t mantissa) {
    return SoftExtended::FromBits({mantissa, std::uint16_t(field)});
}

QString Show(SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    return QStringLiteral("%1:%2")
        .arg(bits.signExponent, 4, 16, QLatin1Char('0'))
        .arg(bits.mantissa, 16, 16, QLatin1Char('0'));
}

// How many of `count` seeded random cases to run: a tenth under an
// emulator, where tests/CMakeLists.txt sets HORIZON_FEWER_RANDOM.
int RandomCases(int count) {
    return qEnvironmentVariableIsSet("HORIZON_FEWER_RANDOM") ? count / 10 : count;
}

// --- the full path's sine, as the program works it out ---

// Rounds 128 bits (top bit set) to 64, ties to even; for normal results.
SoftExtended::Bits RoundNormal(bool negative, int exponent, UInt128 wide) {
    std::uint64_t mantissa = std::uint64_t(wide >> 64);
    const std::uint64_t rest = std::uint64_t(wide);
    if (rest > kTop || (rest == kTop && (mantissa & 1))) {
        if (++mantissa == 0) {
            mantissa = kTop;
            ++exponent;
        }
    }
    return {mantissa, std::uint16_t((negative ? 0x8000 : 0) | exponent)};
}

struct FullSine {
    SoftExtended::Bits bits;
    UInt128 value;  // before the rounding, top bit set: |value| · 2^exponent
    int exponent;
};

constexpr UInt128 Wide(std::uint64_t high, std::uint64_t low) {
    return UInt128(high) << 64 | low;
}

int CountLeadingZeros(UInt128 v) {
    const std::uint64_t high = std::uint64_t(v >> 64);
    return high ? std::countl_zero(high) : 64 + std::countl_zero(std::uint64_t(v));
}

// The full path's sine of a finite non-zero a: its bits and, below 2^63,
// its value before the rounding.
FullSine FullPathSine(SoftExtended a) {
    const SoftExtended::Bits bits = SoftExtended::SinFull(a).ToBits();
    if ((a.ToBits().signExponent & 0x7FFF) >= kBias + 63)  // left as it is
        return {bits, 0, 0};
    const SoftExtended::SinWide wide = SoftExtended::SinFullValue(a);
    return {bits, wide.value, wide.exponent};
}

// How far the full path's value lies from the midpoint between its two
// neighbouring extended values, in units in the last place.
double FromMidpoint(const FullSine &full) {
    const std::uint64_t rest = std::uint64_t(full.value);
    const std::uint64_t distance = rest > kTop ? rest - kTop : kTop - rest;
    return double(distance) * 0x1p-64;
}

// The extended value nearest x · 2^-121 (x > 0), moved by `step` units in
// the last place.
SoftExtended Nearest(UInt128 x, int step) {
    const int lead = CountLeadingZeros(x);
    const UInt128 wide = x << lead;
    const SoftExtended::Bits rounded = RoundNormal(false, kBias + 6 - lead, wide);
    std::uint64_t mantissa = rounded.mantissa + std::uint64_t(std::int64_t(step));
    int field = rounded.signExponent;
    if (!(mantissa >> 63)) {  // stepped below a power of two
        mantissa = mantissa << 1 | 1;
        --field;
    }
    return Value(field, mantissa);
}

// π/4 · 2^121, rounded down.
constexpr UInt128 kQuarterPi121 = Wide(0x6487ed5110b4611a, 0x62633145c06e0e68) >> 6;

QString CompareSine(SoftExtended a) {
    const FullSine full = FullPathSine(a);
    const SoftExtended fast = Sin(a);
    if (fast.ToBits() == full.bits)
        return QString();
    return QStringLiteral("Sin(%1) = %2, the full path %3 (%4 from the midpoint)")
        .arg(Show(a), Show(fast), Show(SoftExtended::FromBits(full.bits)))
        .arg(FromMidpoint(full));
}

void SetWide(mpfr_ptr target, UInt128 v, int exponent) {
    Mpfr low(64);
    mpfr_set_uj_2exp(target, std::uint64_t(v >> 64), exponent + 64, MPFR_RNDN);
    mpfr_set_uj_2exp(low.get(), std::uint64_t(v), exponent, MPFR_RNDN);
    mpfr_add(target, target, low.get(), MPFR_RNDN);  // exact at 256 bits
}

// |value · 2^exponent - |sin a|| in units of 2^scale, against a sine
// correct to 256 bits.
double SineError(SoftExtended a, UInt128 value, int exponent, int scale) {
    Mpfr argument(64), sine(256), ours(256);
    const SoftExtended::Bits bits = a.ToBits();
    const int field = bits.signExponent & 0x7FFF;
    mpfr_set_uj_2exp(argument.get(), bits.mantissa, (field ? field : 1) - kBias - 63, MPFR_RNDN);
    mpfr_sin(sine.get(), argument.get(), MPFR_RNDN);
    mpfr_abs(sine.get(), sine.get(), MPFR_RNDN);
    SetWide(ours.get(), value, exponent);
    mpfr_sub(ours.get(), ours.get(), sine.get(), MPFR_RNDN);
    mpfr_abs(ours.get(), ours.get(), MPFR_RNDN);
    mpfr_mul_2si(ours.get(), ours.get(), -scale, MPFR_RNDN);
    return mpfr_get_d(ours.get(), MPFR_RNDU);
}

#if HAVE_X87

QString ShowDouble(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

// Every operation with a fast path, on a and b, against the x87; the
// first difference, or "".
QString Differences(long double a, long double b) {
    const SoftExtended x = ToSoftware(a), y = ToSoftware(b);
    const struct {
        const char *name;
        long double hardware;
        SoftExtended software;
    } results[] = {{"a + b", a + b, x + y}, {"a - b", a - b, x - y}, {"a * b", a * b, x * y}};
    for (const auto &r : results) {
        const SoftExtended hardware = ToSoftware(r.hardware);
        if (!(hardware.ToBits() == r.software.ToBits()))
            return QStringLiteral("%1 with a = %2, b = %3: x87 %4, software %5")
                .arg(QLatin1String(r.name), Show(x), Show(y), Show(hardware), Show(r.software));
    }
    for (const long double v : {a, b}) {
        const SoftExtended s = ToSoftware(v);
        const double hardware = double(v), software = double(s);
        if (std::memcmp(&hardware, &software, 8) != 0)
            return QStringLiteral("double(%1): x87 %2, software %3")
                .arg(Show(s), ShowDouble(hardware), ShowDouble(software));
        const std::int32_t hi = RoundToInt(X87Extended::FromLongDouble(v)), si = RoundToInt(s);
        if (hi != si)
            return QStringLiteral("RoundToInt(%1): x87 %2, software %3")
                .arg(Show(s))
                .arg(hi)
                .arg(si);
    }
    return QString();
}

#endif

}  // namespace

class TestFastPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
#if HAVE_X87
    void edges_data();
    void edges();
    void nearBoundaries();
#endif
    void sineEdges_data();
    void sineEdges();
    void sineOverThePlot();
    void sineRandom();
    void sineBounds();
    void sineTable();
    void surface_data();
    void surface();
    void surfaceOverThePlotAndRandom();
};

#if HAVE_X87
void TestFastPaths::edges_data() {
    QTest::addColumn<long double>("a");
    QTest::addColumn<long double>("b");
    const auto at = [](int field, std::uint64_t mantissa) {
        return ToHardware(Value(field, mantissa));
    };
    const long double ulp1 = 0x1p-63L;
    const long double maxExt = std::numeric_limits<long double>::max();
    const long double minNormal = std::numeric_limits<long double>::min();
    // clang-format off
    // Sums: exponents 64 apart are added exactly; 65 apart they are not.
    QTest::newRow("63 apart, just over half an ulp") << 1.0L << at(kBias - 63, kTop | 1);
    QTest::newRow("63 apart, all ones") << 1.0L << at(kBias - 63, kAllOnes);
    QTest::newRow("64 apart, a tie") << 1.0L << 0x1p-64L;
    QTest::newRow("64 apart, just over a tie") << 1.0L << at(kBias - 64, kTop | 1);
    QTest::newRow("64 apart, odd, a tie") << 1.0L + ulp1 << 0x1p-64L;
    QTest::newRow("65 apart") << 1.0L + ulp1 << at(kBias - 65, kAllOnes);
    QTest::newRow("65 apart, just over a tie") << 1.0L << at(kBias - 65, kTop | 1);
    QTest::newRow("65 apart, odd, just over a tie") << 1.0L + ulp1 << at(kBias - 65, kTop | 1);
    QTest::newRow("65 apart, all ones, a tie after the carry") << at(kBias, kAllOnes) << at(kBias - 65, kTop | 1);
    // Sums that carry out of the top, with and without a tie below.
    QTest::newRow("carry, tie to even") << at(kBias, kAllOnes) << at(kBias, kAllOnes - 2);
    QTest::newRow("carry, all ones + ulp") << at(kBias, kAllOnes) << ulp1;
    QTest::newRow("carry, just past a tie") << at(kBias, kAllOnes) << at(kBias - 63, kTop | 1);
    QTest::newRow("carry from equal exponents, odd") << at(kBias, kTop | 1) << at(kBias, kTop | 2);
    // Differences that cancel to zero, to one bit, across a power of two.
    QTest::newRow("equal") << 1.25L << 1.25L;
    QTest::newRow("one ulp apart") << 1.0L + ulp1 << 1.0L;
    QTest::newRow("borrow below a power of two") << 2.0L << at(kBias - 64, kTop | 1);
    // Results at the bottom of the normal range: normal, or a denormal the
    // fast path must leave to the full one.
    QTest::newRow("smallest normal, twice") << minNormal << minNormal;
    QTest::newRow("smallest normal, next") << at(1, kTop | 1) << minNormal;
    QTest::newRow("2 × smallest normal, smallest normal + ulp") << at(2, kTop) << at(1, kTop | 1);
    QTest::newRow("smallest normal, 0.5") << minNormal << 0.5L;
    QTest::newRow("smallest normal, 1 - ulp/2") << minNormal << 1.0L - ulp1 / 2;
    QTest::newRow("smallest normal + ulp, 1 - ulp/2") << at(1, kTop | 1) << 1.0L - ulp1 / 2;
    QTest::newRow("rounds up to the smallest normal") << at(1, kAllOnes) << 0.5L + ulp1 / 4;
    QTest::newRow("product at exponent 1") << at(kBias / 2 + 1, kTop) << at(kBias - kBias / 2, kTop);
    QTest::newRow("product at exponent 0") << at(kBias / 2, kTop) << at(kBias - kBias / 2, kTop);
    // Results at the top: the largest normal, or a rounding into infinity.
    QTest::newRow("largest, itself") << maxExt << maxExt;
    QTest::newRow("largest, its half ulp") << maxExt << at(0x7FFE - 64, kTop);
    QTest::newRow("largest - ulp, half ulp") << at(0x7FFE, kAllOnes - 1) << at(0x7FFE - 64, kTop);
    QTest::newRow("largest, 1 + ulp") << maxExt << 1.0L + ulp1;
    QTest::newRow("largest, 1 - ulp/2") << maxExt << 1.0L - ulp1 / 2;
    QTest::newRow("half the largest, 2") << at(0x7FFD, kAllOnes) << 2.0L;
    QTest::newRow("product rounding into infinity") << at(0x7FFE - kBias, kAllOnes) << at(kBias, kTop | 1);
    // Products with ties and with a carry of the rounding.
    QTest::newRow("product tie, even") << at(kBias, kTop | 1) << 1.5L;
    QTest::newRow("product tie, odd") << at(kBias, kTop | 3) << 1.5L;
    QTest::newRow("product rounding to a power of two") << at(kBias, kAllOnes) << 1.0L + ulp1;
    // Conversions to double about its normal range and at its top.
    QTest::newRow("smallest normal double, just below") << 0x1p-1022L << at(kBias - 1023, kAllOnes);
    QTest::newRow("double tie at the bottom") << at(kBias - 1022, kTop | 1 << 10) << at(kBias - 1022, kTop | 3 << 10);
    QTest::newRow("largest double, rounding to infinity") << at(kBias + 1023, kAllOnes) << at(kBias + 1023, kAllOnes << 10);
    QTest::newRow("largest double's tie") << at(kBias + 1023, kAllOnes << 10 | 1 << 10) << 0x1p1024L;
    // Rounding to integer at 1, at 2^31 and between.
    QTest::newRow("1 and just below") << 1.0L << 1.0L - ulp1 / 2;
    QTest::newRow("halves") << 1.5L << -0.5L;
    QTest::newRow("2^31 - 1/2, -2^31 - 1/2") << 2147483647.5L << -2147483648.5L;
    QTest::newRow("2^31 - 1/2 - ulp") << 2147483647.5L - 0x1p-33L << -2147483647.5L;
    QTest::newRow("2^31, -2^31") << 2147483648.0L << -2147483648.0L;
    QTest::newRow("2^30 + 1/2, -(2^30 + 3/2)") << 1073741824.5L << -1073741825.5L;
    // clang-format on
}

void TestFastPaths::edges() {
    QFETCH(long double, a);
    QFETCH(long double, b);
    QString failure = Differences(a, b);
    if (failure.isEmpty())
        failure = Differences(b, a);
    if (failure.isEmpty())
        failure = Differences(-a, b);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Seeded random operands about each boundary of the fast paths: exponents
// 60 to 67 apart, results about the smallest and the largest normal, the
// double's range and 2^31, mantissas with long runs of ones or zeros.
void TestFastPaths::nearBoundaries() {
    std::mt19937_64 rng(1712);
    const auto mantissa = [&] {
        switch (rng() % 4) {
            case 0:
                return kAllOnes << (rng() % 64);
            case 1:
                return kTop | (rng() >> (rng() % 64));
            case 2:
                return kTop | std::uint64_t(1) << (rng() % 63);
            default:
                return kTop | rng();
        }
    };
    const auto sign = [&] { return rng() % 2 ? 0x8000 : 0; };
    const int cases = RandomCases(2'000'000);
    for (int i = 0; i < cases; ++i) {
        int fa = 0, fb = 0;
        switch (i % 5) {
            case 0:  // sums about the exact alignment
                fa = kBias + int(rng() % 8) - 4;
                fb = fa - 60 - int(rng() % 8);
                break;
            case 1:  // about the smallest normal
                fa = 1 + int(rng() % 4);
                fb = fa + int(rng() % 5) - 2;
                fb = fb < 1 ? 1 : fb;
                if (i % 2)
                    fb = kBias - 2 + int(rng() % 3);  // products
                break;
            case 2:  // about the largest normal
                fa = 0x7FFE - int(rng() % 3);
                fb = i % 2 ? fa - int(rng() % 70) : kBias + int(rng() % 3) - 1;
                break;
            case 3:  // about the double's range
                fa = kBias + (i % 2 ? -1022 : 1023) + int(rng() % 5) - 2;
                fb = kBias - 70 + int(rng() % 70);
                break;
            default:  // about 2^31 and 1
                fa = kBias + (i % 2 ? 31 : 0) + int(rng() % 3) - 1;
                fb = kBias - int(rng() % 80);
                break;
        }
        const long double a =
            ToHardware(SoftExtended::FromBits({mantissa(), std::uint16_t(sign() | fa)}));
        const long double b =
            ToHardware(SoftExtended::FromBits({mantissa(), std::uint16_t(sign() | fb)}));
        const QString failure = Differences(a, b);
        if (!failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("case %1: %2").arg(i).arg(failure)));
    }
}

#endif

// Arguments about every boundary of the sine's fast path, each with its
// neighbours: the ends of its range, the multiples of π/2 (r near 0, and
// the even quadrants' fallback), the odd multiples of π/4 (n changes,
// |r| at its largest), and the table's midpoints j/256 + 1/512 (j changes).
void TestFastPaths::sineEdges_data() {
    QTest::addColumn<SoftExtended>("a");
    const auto add = [](const QString &name, SoftExtended a) {
        for (int step = -3; step <= 3; ++step) {
            const SoftExtended::Bits bits = a.ToBits();
            std::uint64_t mantissa = bits.mantissa + std::uint64_t(std::int64_t(step));
            if (!(mantissa >> 63))
                continue;
            const SoftExtended v = SoftExtended::FromBits({mantissa, bits.signExponent});
            QTest::newRow(
                qPrintable(QStringLiteral("%1 %2%3").arg(name).arg(step >= 0 ? "+" : "").arg(step)))
                << v;
            QTest::newRow(qPrintable(
                QStringLiteral("-(%1 %2%3)").arg(name).arg(step >= 0 ? "+" : "").arg(step)))
                << -v;
        }
    };
    add(QStringLiteral("smallest normal"), Value(1, kTop));
    add(QStringLiteral("largest normal"), Value(0x7FFE, kAllOnes));
    add(QStringLiteral("2^-10"), SoftExtended(0x1p-10));
    add(QStringLiteral("1/512"), SoftExtended(0x1p-9));
    add(QStringLiteral("3/512"), SoftExtended(0x3p-9));
    add(QStringLiteral("0.5"), SoftExtended(0.5));
    add(QStringLiteral("32"), SoftExtended(32.0));
    add(QStringLiteral("64"), SoftExtended(64.0));
    add(QStringLiteral("100"), SoftExtended(100.0));
    add(QStringLiteral("2^63"), SoftExtended(0x1p63));
    for (int k = 1; k <= 41; ++k) {
        add(QStringLiteral("%1·π/4").arg(k), Nearest(UInt128(k) * kQuarterPi121, 0));
        if (k % 2 == 0) {
            for (int j : {0, 1, 2, 100, 200}) {
                const UInt128 offset = UInt128(2 * j + 1) << 112;  // (2j + 1)/512
                add(QStringLiteral("%1·π/4 + %2/512").arg(k).arg(2 * j + 1),
                    Nearest(UInt128(k) * kQuarterPi121 + offset, 0));
                add(QStringLiteral("%1·π/4 - %2/512").arg(k).arg(2 * j + 1),
                    Nearest(UInt128(k) * kQuarterPi121 - offset, 0));
            }
        }
    }
    for (int j = 0; j <= 127; ++j)
        add(QStringLiteral("%1/512").arg(2 * j + 1), SoftExtended(double(2 * j + 1) / 512));
    // Arguments in the plot's range whose sine lies within a few millionths
    // of a unit of a midpoint (where a sine series two terms shorter
    // rounded the wrong way): inside the fast path's allowance, so it must
    // leave them to the full path.
    for (const std::uint64_t mantissa :
         {0xb6365aba7ca0c201, 0x9d146075943f6e33, 0x83f26752e793ed81, 0x9d145fe9c5526bdf,
          0x908368629fe19fb2, 0xb6365dc139c0820f})
        QTest::newRow(qPrintable(
            QStringLiteral("near a midpoint, 4003:%1").arg(mantissa, 16, 16, QLatin1Char('0'))))
            << Value(0x4003, mantissa);
    for (const std::uint64_t mantissa :
         {0xa35cdca6cec09817, 0xd5a0d3062fa23ad2, 0xa35cdc08381bc1b0})
        QTest::newRow(qPrintable(
            QStringLiteral("near a midpoint, 4002:%1").arg(mantissa, 16, 16, QLatin1Char('0'))))
            << Value(0x4002, mantissa);
    QTest::newRow("near a midpoint, 4001:e231cb95645fb503") << Value(0x4001, 0xe231cb95645fb503);
    QTest::newRow("near a midpoint, 4000:fb53be6355753427") << Value(0x4000, 0xfb53be6355753427);
    // A twentieth of a unit from a midpoint: the fast path settles it.
    QTest::newRow("a twentieth from a midpoint, 4003:eec2d7cea85a5993")
        << Value(0x4003, 0xeec2d7cea85a5993);
    // Arguments whose fast value lies on the other side of a midpoint from
    // the true sine (found by a search): rounded without the fallback, or
    // with an allowance below the fast value's error, they come out one
    // unit off. Without reduction, in each quadrant, and near multiples of
    // π where |sin a| has few leading bits to spare.
    const struct {
        int field;
        std::uint64_t mantissa;
    } wrongSide[] = {
        {0x3ff5, 0xd99ef7aa7a87007f}, {0x3ff6, 0x9682e5e5d75e091a}, {0x3ff7, 0x9c687eb022e28769},
        {0x3ff8, 0xba9c2a9e960f9ea3}, {0x4001, 0xd975195f6cce0655}, {0x4003, 0xfb60698b310159f1},
        {0x4003, 0xe22d4b273c1d396d}, {0x4003, 0xe231de9c376e5580}, {0x4002, 0xfb5517822f7d8398},
        {0x4002, 0x96cbd02e8a90ff95}, {0x4001, 0xc910096224da9ae0}, {0x4002, 0x96cbdda338ebebdc},
        {0x4000, 0xc90fdfaeb24e3baf},
    };
    for (const auto &w : wrongSide) {
        const QString name = QStringLiteral("fast value past a midpoint, %1:%2")
                                 .arg(w.field, 4, 16, QLatin1Char('0'))
                                 .arg(w.mantissa, 16, 16, QLatin1Char('0'));
        QTest::newRow(qPrintable(name)) << Value(w.field, w.mantissa);
        QTest::newRow(qPrintable(QStringLiteral("-(%1)").arg(name))) << -Value(w.field, w.mantissa);
    }
}

void TestFastPaths::sineEdges() {
    QFETCH(SoftExtended, a);
    const QString failure = CompareSine(a);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The plot's own arguments, y² for every y of its walk.
void TestFastPaths::sineOverThePlot() {
    const SoftExtended step = SoftExtended::Exact(0xA3D70A3D70A3D70A, -68);  // 0.04
    int count = 0;
    for (double y = -5.0; y <= 5.0; y = double(SoftExtended(y) + step), ++count) {
        const QString failure = CompareSine(SoftExtended(y) * SoftExtended(y));
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("y = %1: %2").arg(y).arg(failure)));
    }
    QCOMPARE(count, 250);
}

// Seeded random arguments over the fast path's range and a little beyond,
// both signs. Those whose sine lies close to a midpoint are the ones the
// fast path must leave to the full one: the run must meet many of them.
void TestFastPaths::sineRandom() {
    std::mt19937_64 rng(19);
    int nearMidpoint = 0;
    const int cases = RandomCases(4'000'000);
    for (int i = 0; i < cases; ++i) {
        const int power = int(rng() % 20) - 12;  // [2^-12, 2^8)
        SoftExtended a = SoftExtended::Exact(rng() | kTop, power - 63);
        if (i % 2)
            a = -a;
        const FullSine full = FullPathSine(a);
        nearMidpoint += FromMidpoint(full) < 0x1p-14;
        if (!(Sin(a).ToBits() == full.bits))
            QFAIL(qPrintable(QStringLiteral("argument %1: %2").arg(i).arg(CompareSine(a))));
    }
    qInfo("sine: %d of the random arguments within 2^-14 ulp of a midpoint", nearMidpoint);
    QVERIFY(nearMidpoint > cases / 40'000);
}

// The two bounds the fast sine's rounding rests on, against MPFR: its own
// value within 2^-89 of |sin a|, the full path's within 2^-96 of its leading
// power of two (2^-33 of a unit, what Sin promises; the fast path allows it
// 2^-81). Over the plot's arguments, the multiples of π/4 with their
// neighbours and the table's midpoints, and seeded random ones.
void TestFastPaths::sineBounds() {
    std::vector<SoftExtended> arguments;
    const SoftExtended step = SoftExtended::Exact(0xA3D70A3D70A3D70A, -68);
    for (double y = -5.0; y <= 5.0; y = double(SoftExtended(y) + step))
        arguments.push_back(SoftExtended(y) * SoftExtended(y));
    for (int k = 1; k <= 41; ++k)
        for (int j = 0; j <= 200; j += 40)
            for (int sign : {-1, 1})
                for (int s = -2; s <= 2; ++s)
                    arguments.push_back(
                        Nearest(UInt128(k) * kQuarterPi121 +
                                    UInt128(sign * (2 * j + 1)) * (UInt128(1) << 112),
                                s));
    std::mt19937_64 rng(89);
    const int cases = RandomCases(300'000);
    for (int i = 0; i < cases; ++i)
        arguments.push_back(SoftExtended::Exact(rng() | kTop, int(rng() % 15) - 10 - 63));
    double fastWorst = 0, fullWorst = 0;
    for (const SoftExtended a : arguments) {
        SoftExtended::SinValue fast;
        if (!SoftExtended::SinNearValue(a, fast)) {  // below 2^-10 or from 32
            QVERIFY2(a < SoftExtended(0x1p-10) || a >= SoftExtended(32.0), qPrintable(Show(a)));
            continue;
        }
        const double fastError = SineError(a, fast.magnitude, -127, -89);
        const FullSine full = FullPathSine(a);
        // Relative: in units of 2^-96 of the value's leading power of two.
        const double fullError = SineError(a, full.value, full.exponent, full.exponent + 127 - 96);
        if (fastError > 1 || fullError > 1)
            QFAIL(qPrintable(QStringLiteral("sin(%1): the fast value errs by %2 · 2^-89, the full "
                                            "path's by %3 · 2^-96 of its leading power of two")
                                 .arg(Show(a))
                                 .arg(fastError)
                                 .arg(fullError)));
        fastWorst = std::max(fastWorst, fastError);
        fullWorst = std::max(fullWorst, fullError);
    }
    qInfo("sine: the fast value errs by up to %.3g · 2^-89, the full path's by up to %.3g · 2^-96",
          fastWorst, fullWorst);
}

// Every entry of the fast path's table within 2^-121 of sin(j/steps) and
// cos(j/steps), against MPFR, as its bound on the fast value counts on.
void TestFastPaths::sineTable() {
    const std::span<const SoftExtended::SinCos> table = SoftExtended::SinTable();
    QVERIFY(table.size() > 0);
    // Every |r| up to just past π/4 has an entry within half a step.
    QVERIFY((double(table.size()) - 0.5) / SoftExtended::kSinTableSteps > 0.7854);
    double worst = 0;
    for (unsigned j = 0; j < table.size(); ++j) {
        Mpfr argument(256), exact(256), entry(256);
        mpfr_set_ui(argument.get(), j, MPFR_RNDN);
        mpfr_div_ui(argument.get(), argument.get(), SoftExtended::kSinTableSteps, MPFR_RNDN);
        for (const bool cosine : {false, true}) {
            (cosine ? mpfr_cos : mpfr_sin)(exact.get(), argument.get(), MPFR_RNDN);
            SetWide(entry.get(), cosine ? table[j].cos : table[j].sin, -127);
            mpfr_sub(entry.get(), entry.get(), exact.get(), MPFR_RNDN);
            mpfr_abs(entry.get(), entry.get(), MPFR_RNDN);
            mpfr_mul_2si(entry.get(), entry.get(), 121, MPFR_RNDN);
            const double error = mpfr_get_d(entry.get(), MPFR_RNDU);  // in units of 2^-121
            if (error > 1)
                QFAIL(qPrintable(QStringLiteral("%1(%2/%3) in the table errs by %4 · 2^-121")
                                     .arg(QLatin1String(cosine ? "cos" : "sin"))
                                     .arg(j)
                                     .arg(SoftExtended::kSinTableSteps)
                                     .arg(error)));
            worst = std::max(worst, error);
        }
    }
    qInfo("sine: the table's entries err by up to %.3g · 2^-121", worst);
}

// --- the plot's surface in one pass, against the operations composed ---

namespace {

// "" where SinOfSquarePlusProduct gives the composed operations' bits.
QString CompareSurface(double x, double y) {
    const SoftExtended ex = x, ey = y;
    const double composed = double(Sin(ey * ey) + ex * ey);
    const double fused = SoftExtended::SinOfSquarePlusProduct(x, y);
    if (std::bit_cast<std::uint64_t>(fused) == std::bit_cast<std::uint64_t>(composed))
        return QString();
    return QStringLiteral("x = %1, y = %2: %3 in one pass, %4 composed")
        .arg(x, 0, 'g', 17)
        .arg(y, 0, 'g', 17)
        .arg(fused, 0, 'g', 17)
        .arg(composed, 0, 'g', 17);
}

}  // namespace

void TestFastPaths::surface_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
    constexpr double kMin = std::numeric_limits<double>::min();
    constexpr double kMax = std::numeric_limits<double>::max();
    QTest::newRow("a sample of the plot") << 1.25 << -3.5;
    QTest::newRow("x zero") << 0.0 << 2.0;
    QTest::newRow("x minus zero") << -0.0 << 2.0;
    QTest::newRow("y zero") << 2.0 << 0.0;
    QTest::newRow("y minus zero") << 2.0 << -0.0;
    QTest::newRow("x denormal") << kDenormal << 1.5;
    QTest::newRow("y denormal") << 1.5 << -kDenormal;
    QTest::newRow("smallest normals") << kMin << kMin;
    QTest::newRow("largest doubles: the sum past double's range") << kMax << kMax;
    QTest::newRow("the largest and the smallest") << kMax << kMin;
    QTest::newRow("x infinite") << kInf << 1.0;
    QTest::newRow("y infinite") << 1.0 << -kInf;
    QTest::newRow("x NaN") << kNaN << 1.0;
    QTest::newRow("y NaN") << 1.0 << kNaN;
    // sin(y²) and x·y nearly cancel: the sum loses most of its bits.
    QTest::newRow("near cancellation") << -0x1p-20 << 0x1p-20;
    QTest::newRow("y past the sine's fast range") << 0.5 << 1e10;
}

void TestFastPaths::surface() {
    QFETCH(double, x);
    QFETCH(double, y);
    const QString failure = CompareSurface(x, y);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Every sample of the default plot, x and y accumulated as the redraw
// accumulates them, then seeded random doubles: over the plot's range, and
// with any bits at all (any exponent, the odd NaN and infinity).
void TestFastPaths::surfaceOverThePlotAndRandom() {
    const SoftExtended xStep = SoftExtended::Exact(0xA3D70A3D70A3D70A, -70);  // 0.01
    const SoftExtended yStep = SoftExtended::Exact(0xA3D70A3D70A3D70A, -68);  // 0.04
    long samples = 0;
    for (double y = -5.0; y <= 5.0; y = double(SoftExtended(y) + yStep))
        for (double x = -5.0; x <= 5.0; x = double(SoftExtended(x) + xStep), ++samples) {
            const QString failure = CompareSurface(x, y);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    QCOMPARE(samples, 250250L);

    std::mt19937_64 rng(28);
    std::uniform_real_distribution<double> plotRange(-5.0, 5.0);
    const int cases = RandomCases(1'000'000);
    for (int i = 0; i < cases; ++i) {
        const bool inPlot = i % 2;
        const double x = inPlot ? plotRange(rng) : std::bit_cast<double>(rng());
        const double y = inPlot ? plotRange(rng) : std::bit_cast<double>(rng());
        const QString failure = CompareSurface(x, y);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

QTEST_APPLESS_MAIN(TestFastPaths)
#include "test_fast_paths.moc"
