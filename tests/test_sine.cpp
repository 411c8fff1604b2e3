// Our sine against a correctly rounded one (MPFR at the 64-bit mantissa),
// over the plot's arguments 0 to 25: the largest difference is printed and
// must be at most one unit in the last place. On x86 the x87's fsin is
// measured against the same reference, as a note only: its reduction by a
// 66-bit π errs near multiples of π by far more than that.
#include <cstdint>  // before mpfr.h, for its 64-bit integer functions

#include <mpfr.h>

#include <QTest>
#include <algorithm>
#include <random>
#include <vector>

#include "plot/horizon_plot.h"
#include "plot/soft_extended.h"
#if defined(__x86_64__) || defined(__i386__)
#include <cstring>

#include "plot/x87_extended.h"
#endif

namespace {

constexpr int kBias = 16383;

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

void Set(mpfr_ptr target, SoftExtended v) {
    const SoftExtended::Bits bits = v.ToBits();
    const int field = bits.signExponent & 0x7FFF;
    mpfr_set_uj_2exp(target, bits.mantissa, (field ? field : 1) - kBias - 63, MPFR_RNDN);
    if (bits.signExponent & 0x8000)
        mpfr_neg(target, target, MPFR_RNDN);
}

// sin v rounded to nearest at 64 bits; MPFR's own rounding is correct.
void ReferenceSine(mpfr_ptr target, SoftExtended v) {
    Mpfr argument(64);
    Set(argument.get(), v);
    mpfr_sin(target, argument.get(), MPFR_RNDN);
}

// |value - reference| in units in the last place of the reference's
// 64-bit mantissa.
double UlpsFrom(SoftExtended value, mpfr_ptr reference) {
    Mpfr difference(256), ours(64);
    Set(ours.get(), value);
    mpfr_sub(difference.get(), ours.get(), reference, MPFR_RNDN);
    if (mpfr_zero_p(difference.get()))
        return 0;
    mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
    mpfr_mul_2si(difference.get(), difference.get(), 64 - mpfr_get_exp(reference), MPFR_RNDN);
    return mpfr_get_d(difference.get(), MPFR_RNDN);
}

// The arguments: the plot's own (y² for every y of the walk), the extended
// values nearest each multiple of π/2 up to 25 and their neighbours, and
// seeded random ones over [0, 25], from tiny to large.
std::vector<SoftExtended> Arguments() {
    std::vector<SoftExtended> arguments;
    for (double y = -5.0; y <= 5.0;
         y = double(SoftExtended(y) + SoftExtended::Exact(0xA3D70A3D70A3D70A, -68)))
        arguments.push_back(SoftExtended(y) * SoftExtended(y));
    Mpfr multiple(64), exact(256);
    for (int k = 1; k * 1.5707963 < 25; ++k) {
        mpfr_const_pi(exact.get(), MPFR_RNDN);
        mpfr_mul_si(exact.get(), exact.get(), k, MPFR_RNDN);
        mpfr_div_2ui(exact.get(), exact.get(), 1, MPFR_RNDN);
        mpfr_set(multiple.get(), exact.get(), MPFR_RNDN);  // k·π/2 to 64 bits
        const mpfr_exp_t exponent = mpfr_get_exp(multiple.get());
        mpfr_mul_2si(multiple.get(), multiple.get(), 64 - exponent, MPFR_RNDN);
        const std::uint64_t mantissa = mpfr_get_uj(multiple.get(), MPFR_RNDN);
        for (int step = -3; step <= 3; ++step)
            if ((mantissa + step) >> 63)
                arguments.push_back(SoftExtended::Exact(mantissa + step, int(exponent) - 64));
    }
    std::mt19937_64 rng(25);
    while (arguments.size() < 300'000) {
        const int power = int(rng() % 40) - 35;  // [2^-35, 2^5)
        const SoftExtended v = SoftExtended::Exact(rng() | std::uint64_t(1) << 63, power - 63);
        if (v <= SoftExtended(25.0))
            arguments.push_back(v);
    }
    return arguments;
}

}  // namespace

class TestSine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withinOneUlp();
    void edges();
    void largeArguments();
#if defined(__x86_64__) || defined(__i386__)
    void fsinNote();
#endif
};

void TestSine::withinOneUlp() {
    Mpfr reference(64);
    double largest = 0;
    SoftExtended worst;
    const std::vector<SoftExtended> arguments = Arguments();
    const std::size_t count = arguments.size();
    for (const SoftExtended a : arguments) {
        ReferenceSine(reference.get(), a);
        const double ulps = UlpsFrom(Sin(a), reference.get());
        if (ulps > largest) {
            largest = ulps;
            worst = a;
        }
    }
    qInfo(
        "sine: largest difference from the correctly rounded sine over [0, 25]: %g ulp, over "
        "%zu arguments%s",
        largest, count,
        largest == 0 ? " (all correctly rounded)"
                     : qPrintable(QStringLiteral(" (at %1)").arg(double(worst), 0, 'g', 21)));
    QVERIFY2(largest <= 1, qPrintable(QStringLiteral("%1 ulp").arg(largest)));
}

// Zeros keep their sign, the sine is odd, and what needs no reduction
// still rounds right.
void TestSine::edges() {
    QCOMPARE(Sin(SoftExtended(0.0)).ToBits(), SoftExtended(0.0).ToBits());
    QCOMPARE(Sin(SoftExtended(-0.0)).ToBits(), SoftExtended(-0.0).ToBits());
    for (double v : {1e-300, 1e-10, 0.4, 0.5, 0.78, 1.0, 3.14159, 24.99}) {
        QCOMPARE(Sin(SoftExtended(-v)).ToBits(), (-Sin(SoftExtended(v))).ToBits());
        Mpfr reference(64);
        ReferenceSine(reference.get(), SoftExtended(v));
        QVERIFY2(UlpsFrom(Sin(SoftExtended(v)), reference.get()) <= 1,
                 qPrintable(QString::number(v)));
    }
    // Beyond 2^63 the argument comes back, as from fsin.
    QCOMPARE(Sin(SoftExtended(0x1p70)).ToBits(), SoftExtended(0x1p70).ToBits());
}

// Beyond the plot's arguments the reduction still keeps the unit: seeded
// random arguments from 25 to 2^63.
void TestSine::largeArguments() {
    std::mt19937_64 rng(63);
    Mpfr reference(64);
    for (int i = 0; i < 20'000; ++i) {
        const int power = 4 + int(rng() % 59);
        const SoftExtended a = SoftExtended::Exact(rng() | std::uint64_t(1) << 63, power - 63);
        ReferenceSine(reference.get(), a);
        const double ulps = UlpsFrom(Sin(a), reference.get());
        if (ulps > 1)
            QFAIL(qPrintable(QStringLiteral("%1 ulp at %2").arg(ulps).arg(double(a), 0, 'g', 21)));
    }
}

#if defined(__x86_64__) || defined(__i386__)
void TestSine::fsinNote() {
    Mpfr reference(64);
    double largest = 0, largestOurs = 0;
    int offByMore = 0;
    SoftExtended worst;
    for (const SoftExtended a : Arguments()) {
        const SoftExtended::Bits bits = a.ToBits();
        long double hardware = 0;
        std::memcpy(&hardware, &bits.mantissa, 8);
        std::memcpy(reinterpret_cast<char *>(&hardware) + 8, &bits.signExponent, 2);
        const long double fsin = Sin(X87Extended::FromLongDouble(hardware)).ToLongDouble();
        SoftExtended::Bits out{};
        std::memcpy(&out.mantissa, &fsin, 8);
        std::memcpy(&out.signExponent, reinterpret_cast<const char *>(&fsin) + 8, 2);
        ReferenceSine(reference.get(), a);
        const double ulps = UlpsFrom(SoftExtended::FromBits(out), reference.get());
        offByMore += ulps > 1;
        if (ulps > largest) {
            largest = ulps;
            worst = a;
        }
        largestOurs = std::max(largestOurs, UlpsFrom(Sin(a), reference.get()));
    }
    qInfo(
        "note: the x87 fsin differs from the correctly rounded sine by up to %g ulp (at %.21g), "
        "by more than one at %d of the arguments; ours by up to %g",
        largest, double(worst), offByMore, largestOurs);
}
#endif

QTEST_APPLESS_MAIN(TestSine)
#include "test_sine.moc"
