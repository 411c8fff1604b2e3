// Whether the faults of Qt's Wayland client that the program works around
// are still there: clients of the tests' own (wayland_canary_client.cpp),
// with nothing of the program in them, under a headless weston of their
// own. Each case passes where the program's workaround is on and its fault
// is there, or where the workaround is off and the fault gone; otherwise it
// fails and says which way the workaround's fence must move.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "e2e/compositor.h"
#include "e2e/process.h"
#include "e2e/wait.h"

namespace {

using e2e::EndProcess;
using e2e::kWaitMs;
using e2e::WaitFor;

// How long an ended client's teardown may take before it counts as stalled:
// a sound one takes milliseconds, and the sanitizers make it no more than
// a second.
constexpr int kStalledMs = 10000;

}  // namespace

class TestCanaryWayland : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::Compositor> weston_;

    QProcessEnvironment ClientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston_->Runtime());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-canary"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(WAYLAND_TEARDOWN_PROBE));
        // Under the sanitizers: the probe is preloaded ahead of their
        // runtime, and Qt 6.4's Wayland client leaks at exit (test_wayland).
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
        return env;
    }

    // Runs the teardown client to the end of its event loop; *stalled: whether its
    // teardown then did not end; *errors: what it said on standard error.
    void RunClient(const QProcessEnvironment &env, bool *stalled, QByteArray *errors) {
        QProcess client;
        client.setProcessEnvironment(env);
        e2e::EndsWithTest(client);
        client.start(QStringLiteral(WAYLAND_CANARY_CLIENT), {QStringLiteral("teardown")});
        QVERIFY2(client.waitForStarted(kWaitMs), qPrintable(client.errorString()));
        const QString why = WaitFor([&] {
            *errors += client.readAllStandardError();
            return errors->contains("event loop ended")
                       ? QString()
                       : QStringLiteral("the client did not get to the end of its event loop: %1")
                             .arg(QString::fromLocal8Bit(*errors));
        });
        if (!why.isEmpty()) {
            EndProcess(client);
            // With what the probe says of its hold as the client ends.
            QFAIL(qPrintable(why + QString::fromLocal8Bit(client.readAllStandardError())));
        }
        *stalled = !client.waitForFinished(kStalledMs);
        *errors += client.readAllStandardError();
        if (*stalled) {
            EndProcess(client);
            return;
        }
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
                 qPrintable(QStringLiteral("the client ended with status %1: %2")
                                .arg(client.exitCode())
                                .arg(QString::fromLocal8Bit(*errors + client.readAll()))));
    }

private Q_SLOTS:
    void initTestCase() {
        weston_ = std::make_unique<e2e::Compositor>();
        QString error;
        QVERIFY2(weston_->Prepare(&error) &&
                     e2e::StartWeston(*weston_, QStringLiteral("wayland-canary"),
                                      {QStringLiteral("--backend=headless-backend.so")},
                                      weston_->Environment(), &error),
                 qPrintable(error));
    }

    void cleanupTestCase() { weston_.reset(); }

    // Qt's Wayland client ends its two event threads one after the other.
    // The first, told to stop right after the main thread prepared a read
    // for it, leaves without cancelling that read, and the second waits for
    // it for ever: the client never ends. The teardown guard in
    // vcl/wayland_teardown.cpp answers it, on every release so far. The
    // client and the probe library (wayland_teardown_probe.cpp) bring the
    // race about in every run: the client quits only once the probe holds
    // Qt's event thread at a wake, a read prepared for it, and the frame
    // event thread waits in its read for that one; the probe lets the event
    // thread look again only once the stop is complete. A release that
    // mends the teardown (the read cancelled as the thread leaves) ends the
    // client all the same.
    void teardownStalls() {
        bool stalled = false;
        QByteArray errors;
        CHECKED(RunClient(ClientEnvironment(), &stalled, &errors));
        QVERIFY2(stalled,
                 qPrintable(QStringLiteral("Qt %1's Wayland client no longer stalls at exit: "
                                           "leave the teardown guard in "
                                           "vcl/wayland_teardown.cpp out from this release on")
                                .arg(QLatin1String(qVersion()))));
        // A stall that came some other way says nothing of the fault.
        QVERIFY2(errors.contains("the stop came while Qt's event thread was held"),
                 qPrintable(QStringLiteral("the client stalled at exit, but not with its event "
                                           "thread held until the stop: the probe no longer "
                                           "fits Qt %1's teardown: %2")
                                .arg(QLatin1String(qVersion()), QString::fromLocal8Bit(errors))));
    }

    // Qt 6.4 holds a window of fixed size to that size when the compositor
    // maximises it, and weston then ends the client for a protocol error;
    // Qt 6.8 lets it take the maximised size. vcl/wayland_maximise.cpp lets
    // the window grow itself before 6.8. The client may find the connection
    // gone before it has read weston's words (Qt then says only that it
    // broke): what tells is the size it painted at, which it says before
    // it hands it over.
    void fixedSizeMaximised() {
        QProcess client;
        client.setProcessEnvironment(ClientEnvironment());
        e2e::EndsWithTest(client);
        client.start(QStringLiteral(WAYLAND_CANARY_CLIENT), {QStringLiteral("maximise")});
        QVERIFY2(client.waitForStarted(kWaitMs), qPrintable(client.errorString()));
        // Ten round trips with the compositor: seconds under the sanitizers
        // on a busy machine.
        if (!client.waitForFinished(2 * kWaitMs)) {
            EndProcess(client);
            QFAIL(qPrintable(QStringLiteral("the client was not shown maximised: %1")
                                 .arg(QString::fromLocal8Bit(client.readAllStandardError()))));
        }
        const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
        const QStringList lines =
            QString::fromLocal8Bit(client.readAllStandardOutput()).split(QLatin1Char('\n'));
        const QString size = lines.size() > 1 ? lines[1].trimmed() : QString();
        const bool heldFixed = lines.front() == QLatin1String("painted 300x200");
        const bool refused = client.exitCode() != 0 && weston_->Running() &&
                             (heldFixed || errors.contains(QLatin1String("Protocol error")) ||
                              errors.contains(QLatin1String("configured maximized state")));
        const QString what =
            refused ? QStringLiteral("ends a fixed-size window maximised for a protocol error")
                    : QStringLiteral("lets a fixed-size window maximised be %1 (status %2) %3")
                          .arg(size)
                          .arg(client.exitCode())
                          .arg(errors);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        QVERIFY2(refused, qPrintable(QStringLiteral("Qt %1 %2: vcl/wayland_maximise.cpp "
                                                    "need not let the window grow from this "
                                                    "release on")
                                         .arg(QLatin1String(qVersion()), what)));
#else
        QVERIFY2(!refused && client.exitCode() == 0 && size != QLatin1String("300x200"),
                 qPrintable(QStringLiteral("Qt %1 %2: vcl/wayland_maximise.cpp must let "
                                           "the window grow on this release too")
                                .arg(QLatin1String(qVersion()), what)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestCanaryWayland)

#include "canary_wayland.moc"
