// The software extended type against the x87 hardware, bit for bit: every
// operation the plot uses, over hand-picked hard cases and a few million
// seeded random operands. Built on x86 only, where the hardware is there to
// compare with.
#include <QTest>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

#include "plot/soft_extended.h"
#include "plot/x87_extended.h"
#include "support/x87_bits.h"

namespace {

QString Show(long double v) {
    const SoftExtended::Bits bits = ToSoftware(v).ToBits();
    return QStringLiteral("%1:%2 (%3)")
        .arg(bits.signExponent, 4, 16, QLatin1Char('0'))
        .arg(bits.mantissa, 16, 16, QLatin1Char('0'))
        .arg(double(v), 0, 'g', 21);
}

// mantissa · 2^(power - 63): the value with that mantissa in [2^power, 2^(power + 1)).
long double Ext(std::uint64_t mantissa, int power) {
    return ToHardware(SoftExtended::Exact(mantissa, power - 63));
}

bool IsNaN(long double v) {
    return v != v;
}

// The same bits, or both NaN (payloads may differ).
bool Same(long double hardware, SoftExtended software) {
    const long double soft = ToHardware(software);
    if (IsNaN(hardware) || IsNaN(soft))
        return IsNaN(hardware) && IsNaN(soft);
    return ToSoftware(hardware).ToBits() == software.ToBits();
}

std::uint64_t DoubleBits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

// Checks every operation on one pair of operands; the first mismatch is
// described in *failure.
bool Agree(long double a, long double b, QString *failure) {
    const SoftExtended x = ToSoftware(a), y = ToSoftware(b);
    const auto fail = [&](const char *what, const QString &hardware, const QString &software) {
        *failure = QStringLiteral("%1 with a = %2, b = %3: x87 %4, software %5")
                       .arg(QLatin1String(what), Show(a), Show(b), hardware, software);
        return false;
    };
    const struct {
        const char *name;
        long double hardware;
        SoftExtended software;
    } results[] = {
        {"a + b", a + b, x + y},
        {"a - b", a - b, x - y},
        {"a * b", a * b, x * y},
        {"a / b", a / b, x / y},
    };
    for (const auto &r : results)
        if (!Same(r.hardware, r.software))
            return fail(r.name, Show(r.hardware), Show(ToHardware(r.software)));

    for (const auto &[v, s, name] : {std::tuple{a, x, "a"}, std::tuple{b, y, "b"}}) {
        const double hd = double(v), sd = double(s);
        if (!(hd != hd && sd != sd) && DoubleBits(hd) != DoubleBits(sd))
            return fail(qPrintable(QStringLiteral("double(%1)").arg(QLatin1String(name))),
                        QString::number(hd, 'g', 17), QString::number(sd, 'g', 17));
        const std::int32_t hi = RoundToInt(X87Extended::FromLongDouble(v)), si = RoundToInt(s);
        if (hi != si)
            return fail(qPrintable(QStringLiteral("RoundToInt(%1)").arg(QLatin1String(name))),
                        QString::number(hi), QString::number(si));
    }

    const bool hardOrder[] = {a<b, a <= b, a == b, a != b, a> b, a >= b};
    const bool softOrder[] = {x<y, x <= y, x == y, x != y, x> y, x >= y};
    for (int i = 0; i < 6; ++i)
        if (hardOrder[i] != softOrder[i])
            return fail("comparison (<, <=, ==, !=, >, >=)", QString::number(i), QString());
    return true;
}

// Random finite operands, shaped to reach the cases that matter: exponents
// near 1 and near each other (cancellation, alignment), the whole range
// (overflow, underflow, denormals), and mantissas with few bits or all bits
// set (exact results and ties).
class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    long double Next() { return Make(Exponent(), Mantissa()); }
    // An operand whose exponent lies within ±70 of a's, or anywhere.
    long double Near(long double a) {
        const int field = ToSoftware(a).ToBits().signExponent & 0x7FFF;
        if (Pick(4) == 0)
            return Next();
        const int near = std::clamp(field + int(Pick(141)) - 70, 0, 0x7FFE);
        return Make(near, Mantissa());
    }
    // A double of any finite bit pattern.
    double NextDouble() {
        for (;;) {
            const std::uint64_t bits = rng_();
            if (((bits >> 52) & 0x7FF) == 0x7FF)
                continue;
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
    }
    std::uint64_t Pick(std::uint64_t n) { return rng_() % n; }

private:
    int Exponent() {
        switch (Pick(8)) {
            case 0:
                return int(Pick(0x7FFF));  // anywhere, denormals too
            case 1:
                return int(Pick(130));  // near the denormals
            case 2:
                return 0x7FFE - int(Pick(130));  // near overflow
            case 3:
                return 16383 - 1022 - 70 + int(Pick(140));  // around the smallest double
            case 4:
                return 16383 + 1023 - 70 + int(Pick(140));  // around the largest double
            default:
                return 16383 - 40 + int(Pick(80));  // near 1
        }
    }
    std::uint64_t Mantissa() {
        const std::uint64_t top = std::uint64_t(1) << 63;
        switch (Pick(6)) {
            case 0:
                return top | (rng_() & rng_() & rng_());  // few bits
            case 1:
                return top | (std::uint64_t(1) << Pick(63)) | (std::uint64_t(1) << Pick(63));
            case 2:
                return ~std::uint64_t(0) - Pick(4);  // all ones, nearly
            case 3:
                return top | (rng_() >> Pick(64));
            default:
                return top | rng_();
        }
    }
    long double Make(int field, std::uint64_t mantissa) {
        if (field == 0)  // a denormal has no integer bit
            mantissa = (mantissa & ~(std::uint64_t(1) << 63)) >> Pick(64);
        const std::uint16_t sign = Pick(2) ? 0x8000 : 0;
        return ToHardware(SoftExtended::FromBits({mantissa, std::uint16_t(sign | field)}));
    }

    std::mt19937_64 rng_;
};

}  // namespace

class TestExtended : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hardCases_data();
    void hardCases();
    void randomOperands();
    void fromDouble();
    void plotConstants();
};

void TestExtended::hardCases_data() {
    QTest::addColumn<long double>("a");
    QTest::addColumn<long double>("b");
    const long double ulp1 = 0x1p-63L;  // one unit in the last place of 1
    const long double maxExt = std::numeric_limits<long double>::max();
    const long double minNormal = std::numeric_limits<long double>::min();
    const long double minDenormal = std::numeric_limits<long double>::denorm_min();
    // clang-format off
    // Ties when rounding to the 64-bit mantissa.
    QTest::newRow("1 + half an ulp: tie to even, down") << 1.0L << ulp1 / 2;
    QTest::newRow("1 + ulp + half an ulp: tie to even, up") << 1.0L + ulp1 << ulp1 / 2;
    QTest::newRow("product tie") << (1.0L + ulp1) << (1.0L + 0x1p-1L);
    QTest::newRow("quotient just off a tie") << (1.0L + 3 * ulp1) << 3.0L;
    // Ties when rounding to double (53 bits) and to an integer.
    QTest::newRow("double tie to even, down") << (1.0L + 0x1p-53L) << 0.5L;
    QTest::newRow("double tie to even, up") << (1.0L + 3 * 0x1p-53L) << 2.5L;
    QTest::newRow("integer ties 2.5, -3.5") << 2.5L << -3.5L;
    QTest::newRow("integer just above a tie") << (0.5L + 0x1p-64L) << (-0.5L - 0x1p-64L);
    QTest::newRow("int32 edges") << 2147483647.0L << -2147483648.0L;
    QTest::newRow("int32 just out") << 2147483647.5L << -2147483648.5L;
    QTest::newRow("int32 far out") << 0x1p40L << -0x1p32L;
    // Results that round to a power of two.
    QTest::newRow("all ones + half an ulp") << (2.0L - ulp1) << ulp1 / 2;
    QTest::newRow("all ones to double") << (2.0L - ulp1) << (1.0L - ulp1 / 2);
    QTest::newRow("product to a power of two") << (2.0L - ulp1) << (1.0L + ulp1);
    // Cancellation.
    QTest::newRow("1 - (1 - ulp/2)") << 1.0L << (1.0L - ulp1 / 2);
    QTest::newRow("near equal, large") << 0x1.fffffffffffffffep+1000L << 0x1.fffffffffffffffcp+1000L;
    // Exponents more than 64 apart: only a sticky bit of the smaller.
    QTest::newRow("1 and 2^-70") << 1.0L << 0x1p-70L;
    QTest::newRow("1 and -2^-70") << 1.0L << -0x1p-70L;
    QTest::newRow("1 + ulp, just over half an ulp") << (1.0L + ulp1) << 0x1.0000000000000002p-64L;
    QTest::newRow("2^1000 and 2^-1000") << 0x1p1000L << -0x1p-1000L;
    // Signed zeros.
    QTest::newRow("+0, -0") << 0.0L << -0.0L;
    QTest::newRow("-0, -0") << -0.0L << -0.0L;
    QTest::newRow("x, x") << 3.25L << 3.25L;
    QTest::newRow("-0, 5") << -0.0L << 5.0L;
    QTest::newRow("-5, +0") << -5.0L << 0.0L;
    // Overflow and underflow: infinities and denormals, as the x87 makes.
    QTest::newRow("largest, largest") << maxExt << maxExt;
    QTest::newRow("largest, 0.5") << maxExt << 0.5L;
    QTest::newRow("smallest normal, 0.5") << minNormal << 0.5L;
    QTest::newRow("smallest normal, 3") << minNormal << 3.0L;
    QTest::newRow("smallest denormal, 0.5") << minDenormal << 0.5L;
    QTest::newRow("smallest denormal, 1.5") << minDenormal << 1.5L;
    QTest::newRow("denormals") << minDenormal * 12345 << -minDenormal * 7;
    QTest::newRow("to a denormal double") << 0x1.8p-1074L << 0x1p-1075L;
    QTest::newRow("past the largest double") << 0x1.fffffffffffffcp1023L << 0x1p1024L;
    // Exponents 125 to 128 apart, about where the smaller one is kept only
    // as a sticky bit: the same result either side of that cut-off.
    QTest::newRow("1 and 2^-125") << 1.0L << 0x1p-125L;
    QTest::newRow("1 and -2^-126") << 1.0L << -0x1p-126L;
    QTest::newRow("1 and 2^-127") << 1.0L << 0x1p-127L;
    QTest::newRow("1 and -2^-128") << 1.0L << -0x1p-128L;
    QTest::newRow("1 + ulp and -2^-126, all ones") << (1.0L + ulp1) << -0x1.fffffffffffffffep-126L;
    QTest::newRow("2 - ulp and 2^-125, all ones") << (2.0L - ulp1) << 0x1.fffffffffffffffep-125L;
    QTest::newRow("2 - ulp and -2^-127") << (2.0L - ulp1) << -0x1p-127L;
    QTest::newRow("largest and -smallest normal") << maxExt << -minNormal;
    QTest::newRow("smallest normal and -smallest denormal") << minNormal << -minDenormal;
    // Roundings that carry into the largest exponent (infinity) and into
    // the one below it (the largest power of two).
    QTest::newRow("largest + half its ulp: to infinity") << maxExt << 0x1p16319L;
    QTest::newRow("largest + just under half its ulp") << maxExt << 0x1.fffffffffffffffep16318L;
    QTest::newRow("-largest - half its ulp: to -infinity") << -maxExt << -0x1p16319L;
    QTest::newRow("2^16383 - ulp + half an ulp: to 2^16383") << 0x1.fffffffffffffffep16382L << 0x1p16318L;
    QTest::newRow("product carrying into infinity") << Ext(0xa16363698b529b4a, 8192) << Ext(0xcb09d0de2a973667, 8191);
    QTest::newRow("product carrying into -infinity") << -Ext(0xb11624273bfd1d33, 8191) << Ext(0xb90a1e5ee40bc81c, 8192);
    QTest::newRow("product carrying into 2^16383") << Ext(0xa16363698b529b4a, 8191) << Ext(0xcb09d0de2a973667, 8191);
    QTest::newRow("product carrying into the smallest normal") << Ext(0xe5aa9c8279f248b0, -8191) << Ext(0x8ead2d941acb5fbf, -8192);
    QTest::newRow("quotient carrying into infinity") << maxExt << (1.0L - ulp1 / 2);
    // Denormal results: ties to even at the smallest unit, a carry into the
    // smallest normal, and results half a unit and less.
    QTest::newRow("smallest denormal, 0.75") << minDenormal << 0.75L;
    QTest::newRow("smallest denormal, 0.25") << minDenormal << 0.25L;
    QTest::newRow("smallest denormal, -0.5 - ulp") << minDenormal << (-0.5L - ulp1);
    QTest::newRow("3 smallest denormals, 0.5: tie to even") << 3 * minDenormal << 0.5L;
    QTest::newRow("5 smallest denormals, 0.5: tie to even") << 5 * minDenormal << 0.5L;
    QTest::newRow("smallest normal, 1 - ulp/2: carry to normal") << minNormal << (1.0L - ulp1 / 2);
    QTest::newRow("smallest normal, 1 - ulp") << minNormal << (1.0L - ulp1);
    QTest::newRow("largest denormal and smallest denormal") << (minNormal - minDenormal) << minDenormal;
    QTest::newRow("smallest normal, 2^-64") << minNormal << 0x1p-64L;
    QTest::newRow("smallest normal, 2^-63 · 1.5") << minNormal << 0x1.8p-63L;
    QTest::newRow("2^-16000, 2^-445") << 0x1p-16000L << 0x1.0000000000000002p-445L;
    // Ties when converting: to double (at the smallest and largest doubles
    // and a carry into the exponent) and to an integer (at 0 and at the
    // int32 bounds).
    QTest::newRow("double ties at the smallest double") << 0x1p-1075L << 0x1.8p-1074L;
    QTest::newRow("double ties below the smallest normal double") << 0x1.fffffffffffffp-1023L << 0x1.0000000000001p-1022L;
    QTest::newRow("double tie at the largest double: to infinity") << 0x1.fffffffffffff8p1023L << -0x1.fffffffffffff8p1023L;
    QTest::newRow("double tie carrying into the exponent") << 0x1.fffffffffffff8p0L << 0x1.fffffffffffff8p-1000L;
    QTest::newRow("integer ties at 0") << 0.5L << -0.5L;
    QTest::newRow("integer ties 1.5, -1.5") << 1.5L << -1.5L;
    QTest::newRow("integer ties at the int32 bounds") << 2147483646.5L << -2147483647.5L;
    QTest::newRow("integer ties just out of int32") << 2147483647.5L << -2147483648.5L;
    QTest::newRow("integer tie at 2^31 - 1/2 + ulp") << (2147483647.5L + 0x1p-32L) << -(2147483647.5L + 0x1p-32L);
    // The loop constants and their sums.
    QTest::newRow("0.01, 0.04") << 0.01L << 0.04L;
    QTest::newRow("-5, 0.01") << -5.0L << 0.01L;
    QTest::newRow("-5, 0.04") << -5.0L << 0.04L;
    QTest::newRow("near 0, 0.01") << (long double)(-0x1.18a43d8p-44) << 0.01L;
    QTest::newRow("last x, 0.01") << (long double)(0x1.3ffffffffff74p+2) << 0.01L;
    QTest::newRow("last y, 0.04") << (long double)(0x1.3d70a3d70a3dfp+2) << 0.04L;
    QTest::newRow("0.01 + 0.01, 0.04 + 0.04") << 0.01L + 0.01L << 0.04L + 0.04L;
    // clang-format on
}

void TestExtended::hardCases() {
    QFETCH(long double, a);
    QFETCH(long double, b);
    QString failure;
    QVERIFY2(Agree(a, b, &failure) && Agree(b, a, &failure), qPrintable(failure));
}

// Seeded, so that a failure can be run again.
void TestExtended::randomOperands() {
    constexpr std::uint64_t kSeed = 20261222;
    constexpr int kPairs = 1'500'000;
    Operands operands(kSeed);
    QString failure;
    for (int i = 0; i < kPairs; ++i) {
        const long double a = operands.Next();
        const long double b = operands.Near(a);
        if (!Agree(a, b, &failure))
            QFAIL(qPrintable(
                QStringLiteral("pair %1 of seed %2: %3").arg(i).arg(kSeed).arg(failure)));
    }
}

void TestExtended::fromDouble() {
    Operands operands(7);
    const double special[] = {
        0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, 1.7976931348623157e308, 0.01, -5.0};
    for (double d : special)
        QVERIFY2(ToSoftware(d).ToBits() == SoftExtended(d).ToBits(),
                 qPrintable(QString::number(d)));
    for (int i = 0; i < 1'000'000; ++i) {
        const double d = operands.NextDouble();
        if (!(ToSoftware(d).ToBits() == SoftExtended(d).ToBits()))
            QFAIL(qPrintable(QStringLiteral("double %1: x87 %2").arg(d, 0, 'g', 17).arg(Show(d))));
    }
}

// The steps the plot adds are the extended values nearest 0.01 and 0.04.
void TestExtended::plotConstants() {
    QCOMPARE(ToHardware(SoftExtended::Exact(0xA3D70A3D70A3D70A, -70)), 0.01L);
    QCOMPARE(ToHardware(SoftExtended::Exact(0xA3D70A3D70A3D70A, -68)), 0.04L);
    QCOMPARE(X87Extended::Exact(0xA3D70A3D70A3D70A, -70).ToLongDouble(), 0.01L);
    QCOMPARE(X87Extended::Exact(0xA3D70A3D70A3D70A, -68).ToLongDouble(), 0.04L);
}

QTEST_APPLESS_MAIN(TestExtended)
#include "test_extended.moc"
