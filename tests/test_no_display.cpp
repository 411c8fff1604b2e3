// The program started where no window can be opened: one line on standard
// error naming the reason, and status 1, not Qt's abort with a core dump.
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
};

void TestNoDisplay::exitsWithOneLine_data() {
    QTest::addColumn<QString>("platform");        // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<QString>("display");         // DISPLAY; empty: unset
    QTest::addColumn<QString>("waylandDisplay");  // WAYLAND_DISPLAY; empty: unset
    QTest::addColumn<bool>("hidePlugins");        // Qt finds no platform plugin
    QTest::addColumn<QStringList>("named");       // what the line must name
    QTest::newRow("DISPLAY unset") << ""
                                   << ""
                                   << "" << false << QStringList{"дисплея", "DISPLAY"};
    QTest::newRow("no server on :987") << ""
                                       << ":987"
                                       << "" << false << QStringList{"дисплею", "«:987»"};
    // No X display to be had, so the Wayland session's own display is tried.
    QTest::newRow("no X display, dead Wayland display")
        << ""
        << ":987"
        << "horizon-no-compositor" << false << QStringList{"Wayland", "«horizon-no-compositor»"};
    QTest::newRow("Wayland chosen, no compositor")
        << "wayland"
        << ""
        << "horizon-no-compositor" << false << QStringList{"Wayland", "«horizon-no-compositor»"};
    QTest::newRow("Wayland chosen, no Wayland plugin")
        << "wayland"
        << ""
        << "horizon-no-compositor" << true << QStringList{"qt6-wayland"};
}

void TestNoDisplay::exitsWithOneLine() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, hidePlugins);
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
    program.start(binary, QStringList());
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

QTEST_MAIN(TestNoDisplay)
#include "test_no_display.moc"
