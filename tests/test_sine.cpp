// Our sine against the correctly rounded one (MPFR at the 64-bit mantissa):
// over |a| <= 32, every argument the plot meets and millions of others, then
// the cases that decide the rounding: arguments whose sine lies a tiny
// fraction of a unit from the midpoint between two extended values, next to
// multiples of π/2, at the edges of the reduction and beyond 2^63. Each must
// be the correctly rounded value, to the last bit. On x86 the x87's fsin,
// which the plot uses there, is measured against the same reference: it is
// not held to the last bit, as its reduction by a π of 66 bits errs near
// multiples of π by far more than that, but it errs by no more.
#include <QTest>
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "plot/horizon_plot.h"
#include "plot/soft_extended.h"
#include "support/mpfr_value.h"
#if defined(__x86_64__) || defined(__i386__)
#include "plot/x87_extended.h"
#include "support/x87_bits.h"
#endif

namespace {

constexpr int kBias = 16383;
constexpr std::uint64_t kTop = std::uint64_t(1) << 63;

void Set(mpfr_ptr target, SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    const int field = bits.signExponent & 0x7FFF;
    mpfr_set_uj_2exp(target, bits.mantissa, (field ? field : 1) - kBias - 63, MPFR_RNDN);
    if (bits.signExponent & 0x8000)
        mpfr_neg(target, target, MPFR_RNDN);
}

// The extended value nearest a normal, finite MPFR number.
SoftExtended Nearest(mpfr_ptr value) {
    Mpfr rounded(64);
    mpfr_set(rounded.get(), value, MPFR_RNDN);
    const bool negative = mpfr_sgn(rounded.get()) < 0;
    mpfr_abs(rounded.get(), rounded.get(), MPFR_RNDN);
    const mpfr_exp_t exponent = mpfr_get_exp(rounded.get());
    mpfr_mul_2si(rounded.get(), rounded.get(), 64 - exponent, MPFR_RNDN);
    const SoftExtended v =
        SoftExtended::Exact(mpfr_get_uj(rounded.get(), MPFR_RNDN), int(exponent) - 64);
    return negative ? -v : v;
}

// sin v rounded to nearest at 64 bits; MPFR's own rounding is correct. A
// zero or a denormal is its own sine so rounded (the sine differs from it by
// less than |v|³/6).
SoftExtended ReferenceSine(SoftExtended v) {
    if ((v.ToBits().signExponent & 0x7FFF) == 0)
        return v;
    Mpfr argument(64), sine(64);
    Set(argument.get(), v);
    mpfr_sin(sine.get(), argument.get(), MPFR_RNDN);
    return Nearest(sine.get());
}

// How far the true sine of v lies from the nearest midpoint between two
// extended values, in units in the last place; positive above it.
double FromMidpoint(SoftExtended v) {
    Mpfr argument(64), sine(400);
    Set(argument.get(), v);
    mpfr_sin(sine.get(), argument.get(), MPFR_RNDN);
    mpfr_abs(sine.get(), sine.get(), MPFR_RNDN);
    mpfr_mul_2si(sine.get(), sine.get(), 64 - mpfr_get_exp(sine.get()), MPFR_RNDN);
    mpfr_frac(sine.get(), sine.get(), MPFR_RNDN);
    mpfr_sub_d(sine.get(), sine.get(), 0.5, MPFR_RNDN);
    return mpfr_get_d(sine.get(), MPFR_RNDN);
}

QString Show(SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    return QStringLiteral("%1:%2 (%3)")
        .arg(bits.signExponent, 4, 16, QLatin1Char('0'))
        .arg(bits.mantissa, 16, 16, QLatin1Char('0'))
        .arg(double(v), 0, 'g', 21);
}

// Empty where Sin(a) is the correctly rounded sine, else what differs.
QString Misrounded(SoftExtended a) {
    const SoftExtended ours = Sin(a), reference = ReferenceSine(a);
    if (ours.ToBits() == reference.ToBits())
        return {};
    return QStringLiteral("sin %1: %2, correctly rounded %3")
        .arg(Show(a), Show(ours), Show(reference));
}

SoftExtended Random(std::mt19937_64 &rng, int power) {
    return SoftExtended::Exact(rng() | kTop, power - 63);
}

// The arguments |a| <= 32: the plot's own (y² for every y of the walk), the
// extended values nearest each multiple of π/2 up to 32 with neighbours and
// points a relative 2^-40 to 2^-64 away (the reduced fraction then starts
// anywhere in its first words), and seeded random ones of either sign, half
// spread over the exponents from 2^-40 up, half over the binades from 0.5
// to 32.
std::vector<SoftExtended> Arguments(std::size_t count) {
    std::vector<SoftExtended> arguments;
    for (double y = -5.0; y <= 5.0;
         y = double(SoftExtended(y) + SoftExtended::Exact(0xA3D70A3D70A3D70A, -68)))
        arguments.push_back(SoftExtended(y) * SoftExtended(y));
    Mpfr exact(256), near(256);
    for (int k = 1; k <= 20; ++k) {
        mpfr_const_pi(exact.get(), MPFR_RNDN);
        mpfr_mul_si(exact.get(), exact.get(), k, MPFR_RNDN);
        mpfr_div_2ui(exact.get(), exact.get(), 1, MPFR_RNDN);
        const SoftExtended::Bits nearest = Nearest(exact.get()).ToBits();
        for (int step = -3; step <= 3; ++step)
            arguments.push_back(
                SoftExtended::FromBits({nearest.mantissa + step, nearest.signExponent}));
        for (int p = 40; p <= 64; ++p)
            for (int side : {-1, 1}) {
                mpfr_mul_2si(near.get(), exact.get(), -p, MPFR_RNDN);
                mpfr_mul_si(near.get(), near.get(), side, MPFR_RNDN);
                mpfr_add(near.get(), near.get(), exact.get(), MPFR_RNDN);
                arguments.push_back(Nearest(near.get()));
            }
    }
    std::mt19937_64 rng(25);
    while (arguments.size() < count) {
        const int power = rng() & 1 ? int(rng() % 45) - 40 : int(rng() % 6) - 1;
        const SoftExtended v = Random(rng, power);  // [2^power, 2^(power + 1)), below 32
        arguments.push_back(rng() & 1 ? -v : v);
    }
    return arguments;
}

SoftExtended Bits(std::uint16_t signExponent, std::uint64_t mantissa) {
    return SoftExtended::FromBits({mantissa, signExponent});
}

#if defined(__x86_64__) || defined(__i386__)
// The x87's fsin of the same bits.
SoftExtended Fsin(SoftExtended a) {
    return ToSoftware(Sin(X87Extended::FromLongDouble(ToHardware(a))).ToLongDouble());
}
#endif

}  // namespace

Q_DECLARE_METATYPE(SoftExtended)

class TestSine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void correctlyRounded();
    void nearMidpoints_data();
    void nearMidpoints();
    void edges_data();
    void edges();
    void nearMultiplesBeyond32_data();
    void nearMultiplesBeyond32();
    void largeArguments();
    void notFinite();
#if defined(__x86_64__) || defined(__i386__)
    void fsinErrsOnlyByItsReduction();
#endif
};

void TestSine::correctlyRounded() {
    const std::vector<SoftExtended> arguments = Arguments(2'000'000);
    int wrong = 0;
    QString first;
    for (const SoftExtended a : arguments) {
        const QString failure = Misrounded(a);
        if (!failure.isEmpty() && wrong++ == 0)
            first = failure;
    }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of %2 arguments misrounded, first %3")
                                        .arg(wrong)
                                        .arg(arguments.size())
                                        .arg(first)));
}

// Arguments whose true sine lies within 2^-22 of a unit from a midpoint,
// found by a search with MPFR: above it and below, where the sine series
// is summed and where the cosine's is, and in [0.97, 1). A series one term
// short, or a reduction whose fraction loses its last bits, rounds some of
// these the wrong way.
void TestSine::nearMidpoints_data() {
    QTest::addColumn<quint64>("mantissa");
    QTest::addColumn<int>("exponent");  // a = mantissa · 2^exponent
    // clang-format off
    QTest::newRow("sine series, 6.4e-9 below") << quint64(0xc65c9d3a7e328d65) << -64;
    QTest::newRow("sine series, 3.0e-8 below") << quint64(0xc184df76a0ccb66c) << -64;
    QTest::newRow("sine series, 1.8e-7 below") << quint64(0xc1f1b3e2365043bf) << -64;
    QTest::newRow("sine series, 4.6e-10 above") << quint64(0xc6f69a57cab0b6cf) << -64;
    QTest::newRow("sine series, 8.9e-10 above") << quint64(0xc4d1c4155a91030a) << -64;
    QTest::newRow("sine series, 9.7e-10 above") << quint64(0xc7b576403081fed1) << -64;
    QTest::newRow("cosine series, 8.9e-9 above") << quint64(0x969b3c08bb98923c) << -62;
    QTest::newRow("cosine series, 1.8e-8 above") << quint64(0x9676beac8955b1d3) << -62;
    QTest::newRow("cosine series, 2.8e-10 below") << quint64(0x96b16779fb106ae8) << -62;
    QTest::newRow("cosine series, 4.1e-10 below") << quint64(0x96aac58e4104741d) << -62;
    QTest::newRow("below 1, 1.1e-9 below") << quint64(0xfe41e29dff360bcd) << -64;
    QTest::newRow("below 1, 1.9e-9 below") << quint64(0xf9e8567d4888adae) << -64;
    QTest::newRow("below 1, 1.2e-9 below") << quint64(0xffd66e152a19d7b1) << -64;
    QTest::newRow("below 1, 3.0e-10 below") << quint64(0xf9765459201c056f) << -64;
    QTest::newRow("below 1, 1.1e-9 above") << quint64(0xfd03a21ca5110753) << -64;
    // clang-format on
}

void TestSine::nearMidpoints() {
    QFETCH(quint64, mantissa);
    QFETCH(int, exponent);
    const SoftExtended a = SoftExtended::Exact(mantissa, exponent);
    const double distance = FromMidpoint(a);
    QVERIFY2(std::abs(distance) < 0x1p-22, qPrintable(QString::number(distance)));
    for (const SoftExtended v : {a, -a}) {
        const QString failure = Misrounded(v);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

// The powers of two where the reduction changes course (none below 0.5,
// whole quadrants from 0.5 on, none again from 2^63, where the argument
// comes back as from fsin), π/4 where the fraction turns to the next
// quadrant, the smallest values and the largest.
void TestSine::edges_data() {
    QTest::addColumn<SoftExtended>("a");
    QTest::addColumn<bool>("unchanged");  // the argument comes back
    const auto row = [](const char *name, SoftExtended a) {
        const bool large = (a.ToBits().signExponent & 0x7FFF) >= kBias + 63;
        QTest::newRow(name) << a << large;
    };
    row("+0", SoftExtended(0.0));
    row("-0", SoftExtended(-0.0));
    row("smallest denormal", Bits(0x0000, 1));
    row("largest denormal", Bits(0x0000, kTop - 1));
    row("smallest normal", Bits(0x0001, kTop));
    row("2^-33", SoftExtended::Exact(kTop, -96));
    row("2^-32 - ulp", SoftExtended::Exact(~std::uint64_t(0), -96));
    row("2^-32", SoftExtended::Exact(kTop, -95));
    row("2^-32 + ulp", SoftExtended::Exact(kTop + 1, -95));
    row("0.5 - ulp", SoftExtended::Exact(~std::uint64_t(0), -65));
    row("0.5", SoftExtended(0.5));
    row("0.5 + ulp", SoftExtended::Exact(kTop + 1, -64));
    row("π/4 - 2 ulp", SoftExtended::Exact(0xc90fdaa22168c233, -64));
    row("π/4 - ulp", SoftExtended::Exact(0xc90fdaa22168c234, -64));
    row("π/4", SoftExtended::Exact(0xc90fdaa22168c235, -64));
    row("π/4 + ulp", SoftExtended::Exact(0xc90fdaa22168c236, -64));
    row("1 - ulp", SoftExtended::Exact(~std::uint64_t(0), -64));
    row("1", SoftExtended(1.0));
    row("2", SoftExtended(2.0));
    row("32 - ulp", SoftExtended::Exact(~std::uint64_t(0), -59));
    row("32", SoftExtended(32.0));
    row("2^62", SoftExtended(0x1p62));
    row("2^63 - 1/2", SoftExtended::Exact(~std::uint64_t(0), -1));
    row("2^63", SoftExtended(0x1p63));
    row("2^63 + 1", SoftExtended::Exact(kTop + 1, 0));
    row("2^64 - 1", SoftExtended::Exact(~std::uint64_t(0), 0));
    row("2^64", SoftExtended(0x1p64));
    row("2^70", SoftExtended(0x1p70));
    row("largest double", SoftExtended(std::numeric_limits<double>::max()));
    row("largest", Bits(0x7FFE, ~std::uint64_t(0)));
}

void TestSine::edges() {
    QFETCH(SoftExtended, a);
    QFETCH(bool, unchanged);
    for (const SoftExtended v : {a, -a}) {
        const SoftExtended expected = unchanged ? v : ReferenceSine(v);
        QVERIFY2(Sin(v).ToBits() == expected.ToBits(),
                 qPrintable(QStringLiteral("sin %1: %2, expected %3")
                                .arg(Show(v), Show(Sin(v)), Show(expected))));
#if defined(__x86_64__) || defined(__i386__)
        if (unchanged)  // as the x87 does
            QVERIFY2(Fsin(v).ToBits() == v.ToBits(), qPrintable(Show(Fsin(v))));
#endif
    }
}

// Beyond 32 the arguments nearest a multiple of π/2 for their exponent (the
// continued fraction of 2/π gives them; the closest, at 2^48, is 2^-68.9
// quadrants from one): the reduction must keep the fraction's bits through
// the last word of 2/π. Near an even multiple the sine is about r, and
// takes r's error whole: without the last word, the even one at 2^62 is
// misrounded.
void TestSine::nearMultiplesBeyond32_data() {
    QTest::addColumn<quint64>("mantissa");
    QTest::addColumn<int>("power");  // a = mantissa · 2^(power - 63)
    // clang-format off
    QTest::newRow("2^9")  << quint64(0x8cfa9dccae6cf42c) << 9;
    QTest::newRow("2^14") << quint64(0x8cfa9dccae6cf42c) << 14;
    QTest::newRow("2^17") << quint64(0xb0171b0e337b83ea) << 17;
    QTest::newRow("2^21") << quint64(0xc84d32b0ce81b9f1) << 21;
    QTest::newRow("2^29") << quint64(0x9a09018f04f2c2d4) << 29;
    QTest::newRow("2^33") << quint64(0x9a09018f04f2c2d4) << 33;
    QTest::newRow("2^39") << quint64(0x818b73217b401e93) << 39;
    QTest::newRow("2^40") << quint64(0xd5924ce4197e8637) << 40;
    QTest::newRow("2^46") << quint64(0xab5c94d71f534c7e) << 46;
    QTest::newRow("2^48") << quint64(0xfb3ab09a4ba1d149) << 48;
    QTest::newRow("2^54") << quint64(0xfb3ab09a4ba1d149) << 54;
    QTest::newRow("2^55") << quint64(0xa4d2e387f0db7b15) << 55;
    QTest::newRow("2^58") << quint64(0x8cf410d20c7f2a29) << 58;
    QTest::newRow("2^59") << quint64(0x98e37a2cfead529f) << 59;
    QTest::newRow("2^60") << quint64(0x92ebc57f85963e64) << 60;
    QTest::newRow("2^61") << quint64(0x92ebc57f85963e64) << 61;
    QTest::newRow("2^62") << quint64(0x92ebc57f85963e64) << 62;
    QTest::newRow("2^62, an even multiple") << quint64(0xdc61a83f48615d96) << 62;
    // clang-format on
}

void TestSine::nearMultiplesBeyond32() {
    QFETCH(quint64, mantissa);
    QFETCH(int, power);
    const SoftExtended a = SoftExtended::Exact(mantissa, power - 63);
    for (int step = -2; step <= 2; ++step)
        for (const SoftExtended v : {a, -a}) {
            const SoftExtended::Bits bits = v.ToBits();
            const QString failure =
                Misrounded(Bits(bits.signExponent, bits.mantissa + std::uint64_t(step)));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
}

// Seeded random arguments from 32 to 2^63, every exponent.
void TestSine::largeArguments() {
    std::mt19937_64 rng(63);
    for (int i = 0; i < 100'000; ++i) {
        const SoftExtended a = Random(rng, 5 + i % 58);
        const QString failure = Misrounded(i & 1 ? -a : a);
        if (!failure.isEmpty())
            QFAIL(qPrintable(failure));
    }
}

// What the x87 gives: the default NaN for an infinity, a NaN quieted.
void TestSine::notFinite() {
    for (const std::uint16_t sign : {0x0000, 0x8000}) {
        QCOMPARE(Sin(Bits(sign | 0x7FFF, kTop)).ToBits(), Bits(0xFFFF, kTop | kTop >> 1).ToBits());
        QCOMPARE(Sin(Bits(sign | 0x7FFF, kTop | 1)).ToBits(),
                 Bits(sign | 0x7FFF, kTop | kTop >> 1 | 1).ToBits());
    }
}

#if defined(__x86_64__) || defined(__i386__)
// fsin reduces its argument by a π of 66 bits, so its sine of a may be off
// by what k multiples of that π are off, k = |a| / π rounded, beyond its
// last bit: at most k · 2^-66 (π's error is about 0.3 · 2^-66).
void TestSine::fsinErrsOnlyByItsReduction() {
    Mpfr reference(64), fsinValue(64), difference(256), pi(256), multiples(256);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    double largest = 0;
    int offByMore = 0;
    SoftExtended worst;
    QString beyond;
    for (const SoftExtended a : Arguments(300'000)) {
        const SoftExtended correct = ReferenceSine(a);
        if ((correct.ToBits().signExponent & 0x7FFF) == 0)
            continue;  // a zero or a denormal, its own sine
        Set(reference.get(), correct);
        Set(fsinValue.get(), Fsin(a));
        mpfr_sub(difference.get(), fsinValue.get(), reference.get(), MPFR_RNDN);
        mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
        // In units in the last place of the correct sine.
        const int unit = int(mpfr_get_exp(reference.get())) - 64;
        mpfr_mul_2si(difference.get(), difference.get(), -unit, MPFR_RNDN);
        const double ulps = mpfr_get_d(difference.get(), MPFR_RNDN);
        Set(multiples.get(), a);
        mpfr_abs(multiples.get(), multiples.get(), MPFR_RNDN);
        mpfr_div(multiples.get(), multiples.get(), pi.get(), MPFR_RNDN);
        mpfr_rint(multiples.get(), multiples.get(), MPFR_RNDN);
        const double bound = 1 + std::ldexp(mpfr_get_d(multiples.get(), MPFR_RNDN), -66 - unit);
        if (ulps > bound && beyond.isEmpty())
            beyond = QStringLiteral("fsin %1: %2, off by %3 units, beyond %4")
                         .arg(Show(a), Show(Fsin(a)))
                         .arg(ulps)
                         .arg(bound);
        offByMore += ulps > 1;
        if (ulps > largest) {
            largest = ulps;
            worst = a;
        }
    }
    QVERIFY2(beyond.isEmpty(), qPrintable(beyond));
    // Were it right to the last bit everywhere, this would not be the
    // x87's fsin.
    QVERIFY2(largest > 1, "fsin gave the correctly rounded sine at every argument");
    qInfo(
        "the x87's fsin differs from the correctly rounded sine by up to %g units in the last "
        "place (at %.21g), by more than one at %d of the arguments",
        largest, double(worst), offByMore);
}
#endif

QTEST_APPLESS_MAIN(TestSine)
#include "test_sine.moc"
