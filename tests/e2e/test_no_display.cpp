// The program started where no window can be opened: one line on standard
// error naming the reason, and status 1, not Qt's abort with a core dump.
// And where one can: what Qt says while it starts still reaches standard
// error.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

class TestNoDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitsWithOneLine_data();
    void exitsWithOneLine();
    void startUpWarningReachesStandardError();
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

QTEST_MAIN(TestNoDisplay)
#include "test_no_display.moc"
