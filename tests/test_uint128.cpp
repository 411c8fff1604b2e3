// Our 128-bit integer against the compiler's unsigned __int128, operation by
// operation: the edge cases of carries, borrows, shifts and division by
// rows, then seeded random operands. Where the compiler has no such type
// there is nothing to hold it against; test_extended holds the software
// extended type built on it against the x87 there.
#include <QTest>
#include <cstdint>
#include <limits>
#include <random>

#include "plot/uint128.h"

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Native;

namespace {

constexpr quint64 kAll = ~quint64(0);
constexpr quint64 kTop = quint64(1) << 63;

Native ToNative(PortableUInt128 v) {
    return Native(v.High()) << 64 | v.Low();
}

QString Show(Native v) {
    return QStringLiteral("%1:%2")
        .arg(std::uint64_t(v >> 64), 16, 16, QLatin1Char('0'))
        .arg(std::uint64_t(v), 16, 16, QLatin1Char('0'));
}

// Every operation on a and b (and the shift given) as both types do it; the
// first that differs is described in *failure.
bool Agree(Native a, Native b, int shift, QString *failure) {
    const PortableUInt128 x(std::uint64_t(a >> 64), std::uint64_t(a));
    const PortableUInt128 y(std::uint64_t(b >> 64), std::uint64_t(b));
    const struct {
        const char *name;
        Native native;
        PortableUInt128 ours;
    } results[] = {
        {"a + b", a + b, x + y},
        {"a - b", a - b, x - y},
        {"a * b", a * b, x * y},
        {"a / b", b ? a / b : 0, y != 0 ? x / y : 0},
        {"a % b", b ? a % b : 0, y != 0 ? x % y : 0},
        {"a & b", a & b, x & y},
        {"a | b", a | b, x | y},
        {"a ^ b", a ^ b, x ^ y},
        {"~a", ~a, ~x},
        {"a << shift", a << shift, x << shift},
        {"a >> shift", a >> shift, x >> shift},
        {"a * uint64(b)", a * std::uint64_t(b), x * std::uint64_t(y)},
        {"uint64(a) * uint64(b)", Native(std::uint64_t(a)) * std::uint64_t(b),
         PortableUInt128(std::uint64_t(x)) * std::uint64_t(y)},
    };
    for (const auto &r : results) {
        if (ToNative(r.ours) != r.native) {
            *failure = QStringLiteral("%1 with a = %2, b = %3, shift %4: native %5, ours %6")
                           .arg(QLatin1String(r.name), Show(a), Show(b), QString::number(shift),
                                Show(r.native), Show(ToNative(r.ours)));
            return false;
        }
    }
    const bool orders[][2] = {
        {a == b, x == y}, {a != b, x != y}, {a < b, x < y},     {a <= b, x <= y},
        {a > b, x > y},   {a >= b, x >= y}, {bool(a), bool(x)},
    };
    for (const auto &o : orders) {
        if (o[0] != o[1]) {
            *failure =
                QStringLiteral("comparisons of a = %1 and b = %2 differ").arg(Show(a), Show(b));
            return false;
        }
    }
    if (std::uint32_t(a) != std::uint32_t(x) || std::uint64_t(a) != std::uint64_t(x)) {
        *failure = QStringLiteral("the low bits of %1 differ").arg(Show(a));
        return false;
    }
    return true;
}

}  // namespace

class TestUInt128 : public QObject {
    Q_OBJECT
private slots:
    void edgeCases_data();
    void edgeCases();
    void fromSignedIntegers_data();
    void fromSignedIntegers();
    void randomOperands();
};

// Where a carry or borrow crosses the halves, a product fills both, a
// division's quotient or divisor is at its extremes; each at every shift.
void TestUInt128::edgeCases_data() {
    QTest::addColumn<quint64>("aHigh");
    QTest::addColumn<quint64>("aLow");
    QTest::addColumn<quint64>("bHigh");
    QTest::addColumn<quint64>("bLow");
    QTest::newRow("zeros") << quint64(0) << quint64(0) << quint64(0) << quint64(0);
    QTest::newRow("carry into the high half") << quint64(0) << kAll << quint64(0) << quint64(1);
    QTest::newRow("carry out of the top") << kAll << kAll << quint64(0) << quint64(1);
    QTest::newRow("borrow from the high half")
        << quint64(1) << quint64(0) << quint64(0) << quint64(1);
    QTest::newRow("borrow past the top") << quint64(0) << quint64(0) << quint64(0) << quint64(1);
    QTest::newRow("largest 64-bit squared") << quint64(0) << kAll << quint64(0) << kAll;
    QTest::newRow("largest values") << kAll << kAll << kAll << kAll;
    QTest::newRow("top bits") << kTop << quint64(0) << kTop << quint64(0);
    QTest::newRow("top bit of each half") << kTop << kTop << quint64(0) << kTop;
    QTest::newRow("equal high halves") << quint64(5) << quint64(1) << quint64(5) << quint64(2);
    QTest::newRow("high decides the order") << quint64(1) << quint64(0) << quint64(0) << kAll;
    QTest::newRow("divisor above 2^127") << kAll << kAll << kTop << quint64(1);
    QTest::newRow("divisor 1") << quint64(0x0123456789abcdef) << quint64(0xfedcba9876543210)
                               << quint64(0) << quint64(1);
    QTest::newRow("divisor larger than dividend")
        << quint64(1) << quint64(0) << quint64(2) << quint64(0);
    QTest::newRow("64-bit divisor, 128-bit quotient")
        << kAll << quint64(12345) << quint64(0) << quint64(3);
    QTest::newRow("divisor equal to dividend")
        << quint64(7) << quint64(9) << quint64(7) << quint64(9);
    QTest::newRow("mantissa-like") << quint64(0xc90fdaa22168c234) << quint64(0xc4c6628b80dc1cd1)
                                   << quint64(0) << quint64(0xa2f9836e4e441529);
}

void TestUInt128::edgeCases() {
    QFETCH(quint64, aHigh);
    QFETCH(quint64, aLow);
    QFETCH(quint64, bHigh);
    QFETCH(quint64, bLow);
    const Native a = Native(aHigh) << 64 | aLow, b = Native(bHigh) << 64 | bLow;
    for (int shift = 0; shift < 128; ++shift) {
        QString failure;
        QVERIFY2(Agree(a, b, shift, &failure), qPrintable(failure));
        QVERIFY2(Agree(b, a, shift, &failure), qPrintable(failure));
    }
}

// A signed value converts modulo 2^128, as the native type's does.
void TestUInt128::fromSignedIntegers_data() {
    QTest::addColumn<qint64>("value");
    QTest::newRow("-1") << qint64(-1);
    QTest::newRow("the smallest") << std::numeric_limits<qint64>::min();
    QTest::newRow("the largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("0") << qint64(0);
}

void TestUInt128::fromSignedIntegers() {
    QFETCH(qint64, value);
    QCOMPARE(Show(ToNative(PortableUInt128(value))), Show(Native(value)));
    QCOMPARE(Show(ToNative(PortableUInt128(int(value)))), Show(Native(int(value))));
}

// Halves of every kind: random, small, all ones, a single bit, so that the
// carries, the borrows and the division's both branches are all met often.
void TestUInt128::randomOperands() {
    std::mt19937_64 random(128);
    const auto half = [&random]() -> std::uint64_t {
        switch (random() % 5) {
            case 0:
                return 0;
            case 1:
                return kAll;
            case 2:
                return std::uint64_t(1) << (random() % 64);
            case 3:
                return random() % 1000;
            default:
                return random();
        }
    };
    for (int i = 0; i < 200000; ++i) {
        const Native a = Native(half()) << 64 | half(), b = Native(half()) << 64 | half();
        QString failure;
        QVERIFY2(Agree(a, b, int(random() % 128), &failure), qPrintable(failure));
    }
}

#else

class TestUInt128 : public QObject {
    Q_OBJECT
private slots:
    void againstTheNativeType();
};

void TestUInt128::againstTheNativeType() {
    QSKIP("this compiler has no unsigned __int128 to hold ours against");
}

#endif

QTEST_APPLESS_MAIN(TestUInt128)
#include "test_uint128.moc"
