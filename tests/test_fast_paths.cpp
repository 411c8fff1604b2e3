// The software extended type's fast paths at their edges, against the x87
// bit for bit: where a fast path must answer, where it must leave the case
// to the full path, and the roundings on either side of each boundary.
#include <QTest>
#include <cstring>
#include <limits>
#include <random>

#include "plot/soft_extended.h"
#include "plot/x87_extended.h"

namespace {

long double ToHardware(SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    long double result = 0;
    std::memcpy(&result, &bits.mantissa, 8);
    std::memcpy(reinterpret_cast<char *>(&result) + 8, &bits.signExponent, 2);
    return result;
}

SoftExtended ToSoftware(long double v) {
    SoftExtended::Bits bits{};
    std::memcpy(&bits.mantissa, &v, 8);
    std::memcpy(&bits.signExponent, reinterpret_cast<const char *>(&v) + 8, 2);
    return SoftExtended::FromBits(bits);
}

QString Show(SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    return QStringLiteral("%1:%2")
        .arg(bits.signExponent, 4, 16, QLatin1Char('0'))
        .arg(bits.mantissa, 16, 16, QLatin1Char('0'));
}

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

SoftExtended Value(int field, std::uint64_t mantissa) {
    return SoftExtended::FromBits({mantissa, std::uint16_t(field)});
}

constexpr std::uint64_t kTop = std::uint64_t(1) << 63;
constexpr std::uint64_t kAllOnes = ~std::uint64_t(0);
constexpr int kBias = 16383;

}  // namespace

class TestFastPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void edges_data();
    void edges();
    void nearBoundaries();
};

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
    for (int i = 0; i < 2'000'000; ++i) {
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

QTEST_APPLESS_MAIN(TestFastPaths)
#include "test_fast_paths.moc"
