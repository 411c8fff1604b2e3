// Many colour changes in one process: memory stays flat and the same
// colours always give the same picture, byte for byte.
//
// It runs in a private X server, as the program does: Qt's offscreen
// platform holds on to about a hundred bytes each time a dialog window is
// activated, which would be measured here as the program's own growth.
#include <QColorDialog>
#include <QFile>
#include <QtTest>
#include <array>
#include <cstddef>
#include <cstring>

#include "common/plot_probe.h"
#include "e2e/xserver.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizers' allocator interface, which libasan provides; GCC 12
// ships no <sanitizer/allocator_interface.h> to declare it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

// AddressSanitizer holds freed memory back in quarantine, so the resident
// size grows without a leak; its allocator's own count of live bytes is the
// measure there.
qint64 MemoryInUse() {
    return qint64(__sanitizer_get_current_allocated_bytes());
}
const char *const kMemoryMeasure = "live heap";
#else
// Resident memory of this process, in bytes.
qint64 MemoryInUse() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/statm");
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}
const char *const kMemoryMeasure = "resident memory";
#endif

// Byte for byte: QImage's own == leaves out the unused byte of RGB32.
bool SameBytes(const QImage &a, const QImage &b) {
    return a.size() == b.size() && a.format() == b.format() && a.sizeInBytes() == b.sizeInBytes() &&
           std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

}  // namespace

class TestEndurance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tenThousandColourChanges();
};

void TestEndurance::tenThousandColourChanges() {
    PlotProbe form;
    form.FormCreate(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    vcl::TStaticText *const labels[] = {form.StaticText1, form.StaticText2, form.StaticText3};

    // The picker answers each run at once with the next colour of the cycle.
    const std::array<vcl::TColor, 4> cycle = {vcl::RGB(200, 30, 30), vcl::RGB(20, 160, 20),
                                              vcl::RGB(250, 250, 210), vcl::RGB(0, 0, 0)};
    vcl::TColor answer = 0;
    connect(form.ColorDialog1, &vcl::TColorDialog::Shown, this, [&answer](QColorDialog *dialog) {
        dialog->setCurrentColor(vcl::ToQColor(answer));
        dialog->accept();
    });

    // At each step label step % 3 takes cycle[(step / 3 + step % 3) % 4], so
    // once every label has had a colour of its own the colours repeat every
    // 12 steps; each picture is checked against the first one drawn in the
    // same colours.
    constexpr int kSteps = 10000, kPeriod = 12;
    // Memory is measured every kInterval changes; past the first interval
    // (warm-up: fonts, the picker, caches) it may grow by kMaxGrowth at most.
    // A leak fails at the first interval that exceeds it, not by the time
    // limit.
    constexpr int kInterval = 1000;
    constexpr qint64 kMaxGrowth = 2 * 1024 * 1024;
    std::array<QImage, kPeriod> first;
    qint64 warm = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int which = step % 3;
        answer = cycle[std::size_t((step / 3 + which) % 4)];
        QTest::mouseClick(labels[which], Qt::LeftButton);
        QVERIFY2(labels[which]->Color() == answer, qPrintable(QStringLiteral("step %1").arg(step)));
        const QImage &picture = form.Image1->Picture();
        QImage &expected = first[std::size_t(step % kPeriod)];
        if (step < kPeriod)
            continue;
        // A deep copy: a shared one would make the next drawing copy the raster.
        if (step < 2 * kPeriod)
            expected = picture.copy();
        else if (!SameBytes(picture, expected))
            QFAIL(
                qPrintable(QStringLiteral("step %1: the picture differs from the one drawn in the "
                                          "same colours at step %2")
                               .arg(step)
                               .arg(kPeriod + step % kPeriod)));
        const int done = step + 1;
        if (done % kInterval != 0)
            continue;
        if (done == kInterval) {
            warm = MemoryInUse();
            continue;
        }
        const qint64 growth = MemoryInUse() - warm;
        qInfo("colour change %d: %s %+lld KiB since change %d", done, kMemoryMeasure, growth / 1024,
              kInterval);
        if (growth > kMaxGrowth)
            QFAIL(qPrintable(QStringLiteral("%1 grew by %2 KiB between colour change %3 and %4, "
                                            "more than the %5 KiB allowed: memory leaks")
                                 .arg(QLatin1String(kMemoryMeasure))
                                 .arg(growth / 1024)
                                 .arg(kInterval)
                                 .arg(done)
                                 .arg(kMaxGrowth / 1024)));
    }
}

int main(int argc, char *argv[]) {
    return e2e::ExecInPrivateXServer<TestEndurance>(argc, argv);
}

#include "test_endurance.moc"
