// The program started where no window can be opened: one line on standard
// error naming the reason, and status 1, not Qt's abort with a core dump;
// make run, seeing that line, points to make screenshot. And where a window
// can be opened: what Qt says while it starts still reaches standard error.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "e2e/process.h"
#include "e2e/wait.h"

namespace {

// Writes a KMS configuration at path that names a DRM device that is not
// there: eglfs, given it, fails at its start whatever this machine has.
void WriteNoDrmDevice(const QString &path) {
    QFile kms(path);
    QVERIFY2(kms.open(QIODevice::WriteOnly), qPrintable(kms.errorString()));
    kms.write(R"({"device": "/dev/horizon-no-drm-device"})");
}

}  // namespace

class TestNoDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitsWithOneLine_data();
    void exitsWithOneLine();
    void startUpWarningReachesStandardError();
    void makeRunPointsToScreenshot_data();
    void makeRunPointsToScreenshot();
};

void TestNoDisplay::exitsWithOneLine_data() {
    QTest::addColumn<QString>("platform");        // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<QString>("display");         // DISPLAY; empty: unset
    QTest::addColumn<QString>("waylandDisplay");  // WAYLAND_DISPLAY; empty: unset
    QTest::addColumn<bool>("hidePlugins");        // Qt finds no platform plugin
    QTest::addColumn<QStringList>("arguments");   // the program's command line
    QTest::addColumn<QStringList>("named");       // what the line must name
    QTest::newRow("DISPLAY unset")
        << ""
        << ""
        << "" << false << QStringList() << QStringList{"дисплея", "DISPLAY"};
    QTest::newRow("no server on :987")
        << ""
        << ":987"
        << "" << false << QStringList() << QStringList{"дисплею", "«:987»"};
    // No X display to be had, so the Wayland session's own display is tried.
    QTest::newRow("no X display, dead Wayland display")
        << ""
        << ":987"
        << "horizon-no-compositor" << false << QStringList()
        << QStringList{"Wayland", "«horizon-no-compositor»"};
    QTest::newRow("Wayland chosen, no compositor")
        << "wayland"
        << ""
        << "horizon-no-compositor" << false << QStringList()
        << QStringList{"Wayland", "«horizon-no-compositor»"};
    QTest::newRow("Wayland chosen, no Wayland plugin")
        << "wayland"
        << ""
        << "horizon-no-compositor" << true << QStringList() << QStringList{"qt6-wayland"};
    // Qt's own option chooses as the variable does: the Wayland line, with
    // no Wayland display named and none to be had in the runtime folder.
    QTest::newRow("-platform wayland, no compositor")
        << ""
        << ""
        << "" << false << QStringList{"-platform", "wayland"}
        << QStringList{"Wayland", "WAYLAND_DISPLAY"};
    QTest::newRow("--platform wayland, no compositor, an X display named")
        << ""
        << ":987"
        << "" << false << QStringList{"--platform", "wayland"}
        << QStringList{"Wayland", "WAYLAND_DISPLAY"};
    QTest::newRow("-platform xcb over QT_QPA_PLATFORM=wayland")
        << "wayland"
        << ":987"
        << "horizon-no-compositor" << false << QStringList{"-platform", "xcb"}
        << QStringList{"дисплею", "«:987»"};
    // Neither X11 nor Wayland: the line names what failed, not DISPLAY.
    // linuxfb starts with no screen where it has no framebuffer to use.
    QTest::newRow("linuxfb, no framebuffer to be found")
        << "linuxfb"
        << ""
        << "" << false << QStringList() << QStringList{"кадрового буфера", "linuxfb"};
    QTest::newRow("linuxfb, its framebuffer not there")
        << "linuxfb:fb=/dev/horizon-no-framebuffer"
        << ""
        << "" << false << QStringList() << QStringList{"кадрового буфера", "linuxfb"};
    QTest::newRow("eglfs, no DRM device")
        << "eglfs"
        << ""
        << "" << false << QStringList() << QStringList{"оконную систему «eglfs»"};
}

void TestNoDisplay::exitsWithOneLine() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, hidePlugins);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, named);
    if (!display.isEmpty() && QFile::exists("/tmp/.X11-unix/X" + display.mid(1)))
        QSKIP("an X server is listening on that display here");
    if (platform == QLatin1String("linuxfb") &&
        (QFile::exists("/dev/fb0") || QFile::exists("/dev/graphics/fb0")))
        QSKIP("this machine has a framebuffer linuxfb would use");

    QTemporaryDir runtime;
    QVERIFY2(runtime.isValid(), qPrintable(runtime.errorString()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"})
        env.remove(QString::fromLatin1(name));
    const auto set = [&env](const char *name, const QString &value) {
        if (!value.isEmpty())
            env.insert(QString::fromLatin1(name), value);
    };
    set("QT_QPA_PLATFORM", platform);
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", waylandDisplay);
    // A runtime directory of its own, where no compositor listens.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // eglfs, where chosen, finds no DRM device.
    CHECKED(WriteNoDrmDevice(runtime.filePath("kms.json")));
    env.insert("QT_QPA_EGLFS_INTEGRATION", "eglfs_kms");
    env.insert("QT_QPA_EGLFS_KMS_CONFIG", runtime.filePath("kms.json"));

    QString binary = QStringLiteral(HORIZON_PLOT_BINARY);
    if (hidePlugins) {
        // QT_QPA_PLATFORM_PLUGIN_PATH at an empty folder does not hide an
        // installed plugin: Qt looks in its own plugin folder after that
        // one. A qt.conf beside the program moves Qt's plugin folder, so the
        // program runs from a copy with an empty one.
        binary = runtime.filePath("horizon-plot");
        QVERIFY(QFile::copy(QStringLiteral(HORIZON_PLOT_BINARY), binary));
        QVERIFY(QDir(runtime.path()).mkdir("plugins"));
        QFile conf(runtime.filePath("qt.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins=plugins\n");
        conf.close();
        env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", runtime.filePath("plugins"));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QVERIFY2(program.waitForFinished(30000), "the program kept running");

    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(err.endsWith('\n'), qPrintable(err));
    const QStringList lines = err.chopped(1).split('\n');
    QVERIFY2(lines.size() == 1, qPrintable(err));
    for (const QString &word : named)
        QVERIFY2(lines.front().contains(word), qPrintable(err));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestNoDisplay::startUpWarningReachesStandardError() {
    // Qt warns of a setting it does not know while the windowing system
    // starts, and starts all the same: the program holds Qt's messages back
    // until it knows the start went well, then passes them on.
    QTemporaryDir runtime;
    QVERIFY2(runtime.isValid(), qPrintable(runtime.errorString()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "Sideways");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(HORIZON_PLOT_BINARY), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QString err;
    const QString warning = QStringLiteral("Unknown scale factor rounding policy: Sideways");
    QTRY_VERIFY2_WITH_TIMEOUT(
        (err += QString::fromLocal8Bit(program.readAllStandardError())).contains(warning) ||
            program.state() == QProcess::NotRunning,
        qPrintable(err), 10000);
    // Started, not ended at the warning: it was a good start-up.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    err += QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(running, qPrintable(err));
    QVERIFY2(err.contains(warning), qPrintable(err));
}

void TestNoDisplay::makeRunPointsToScreenshot_data() {
    QTest::addColumn<QStringList>("env");      // NAME=value, besides no display
    QTest::addColumn<QString>("programSays");  // the words of the program's line
    QTest::newRow("no display") << QStringList() << QStringLiteral("окно открыть негде");
    // A windowing system that finds no screen, an X display named (which it
    // does not use): the program's other line.
    QTest::newRow("the windowing system does not start")
        << QStringList{QStringLiteral("DISPLAY=:987"), QStringLiteral("QT_QPA_PLATFORM=eglfs"),
                       QStringLiteral("QT_QPA_EGLFS_INTEGRATION=eglfs_kms"),
                       QStringLiteral("QT_QPA_EGLFS_KMS_CONFIG=%1/kms.json")}
        << QStringLiteral("не удалось запустить оконную систему");
}

void TestNoDisplay::makeRunPointsToScreenshot() {
    QFETCH(QStringList, env);
    QFETCH(QString, programSays);
    QTemporaryDir runtime;
    QVERIFY2(runtime.isValid(), qPrintable(runtime.errorString()));
    CHECKED(WriteNoDrmDevice(runtime.filePath("kms.json")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display, and none of the make that may run this test.
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY",
                             "MAKEFLAGS", "MAKELEVEL", "MFLAGS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    for (const QString &setting : std::as_const(env))
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1).arg(runtime.path()));

    // make run's own recipe on the program built here: -o leaves the build
    // (and the set-up before it) as it is.
    const QString build = QFileInfo(QStringLiteral(HORIZON_PLOT_BINARY)).absolutePath();
    const e2e::ToolResult made =
        e2e::RunTool(QStringLiteral("make"), "make",
                     {QStringLiteral("-o"), QStringLiteral("program"), QStringLiteral("run"),
                      QStringLiteral("BUILD=") + build},
                     environment, QStringLiteral(TESTS_DIR "/.."));
    // The program's status 1, which make reports as its own failure.
    QCOMPARE(made.exitCode, 2);
    QVERIFY2(made.error.contains(programSays), qPrintable(made.error));
    QVERIFY2(made.output.contains("'make screenshot' runs the program under Xvfb"),
             made.output.constData());
}

QTEST_MAIN(TestNoDisplay)
#include "test_no_display.moc"
