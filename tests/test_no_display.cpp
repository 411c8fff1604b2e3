// The program started where no display can be opened: one line on standard
// error saying so, and status 1, not Qt's abort with a core dump.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class TestNoDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitsWithOneLine_data();
    void exitsWithOneLine();
};

void TestNoDisplay::exitsWithOneLine_data() {
    QTest::addColumn<QString>("display");  // empty: DISPLAY unset
    QTest::addColumn<QString>("named");    // what the line must name
    QTest::newRow("DISPLAY unset") << ""
                                   << "DISPLAY";
    QTest::newRow("no server on :987") << ":987"
                                       << "«:987»";
}

void TestNoDisplay::exitsWithOneLine() {
    QFETCH(QString, display);
    QFETCH(QString, named);
    if (!display.isEmpty() && QFile::exists("/tmp/.X11-unix/X" + display.mid(1)))
        QSKIP("an X server is listening on that display here");

    // No platform is forced, so Qt tries X11, as on a desktop.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert("DISPLAY", display);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(HORIZON_PLOT_BINARY), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QVERIFY2(program.waitForFinished(30000), "the program kept running");

    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(err.endsWith('\n'), qPrintable(err));
    const QStringList lines = err.chopped(1).split('\n');
    QVERIFY2(lines.size() == 1, qPrintable(err));
    QVERIFY2(lines.front().contains("диспле"), qPrintable(err));
    QVERIFY2(lines.front().contains(named), qPrintable(err));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

QTEST_MAIN(TestNoDisplay)
#include "test_no_display.moc"
