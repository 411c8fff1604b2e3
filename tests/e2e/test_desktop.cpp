// What the desktop knows the program by: the desktop entry, the AppStream
// metadata and the installed icons share one id, and the real program's
// window, in a real X server, carries the class the entry names and the
// icon compiled into it.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

const QString kId = QStringLiteral(HORIZON_PLOT_ID);
const QDir kWindowDir(QStringLiteral(TESTS_DIR "/../window"));

// The text of a file, or an empty string with the reason in *error.
QString ReadFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The value of key in the [Desktop Entry] group (its first line).
QString DesktopKey(const QString &entry, const QString &key) {
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    return line.match(entry).captured(1);
}

// xprop's answer about one property of a window, or why there is none.
e2e::ToolResult Xprop(quint32 window, const QStringList &args) {
    return e2e::RunTool(QStringLiteral("xprop"), "x11-utils",
                        QStringList{QStringLiteral("-id"), QString::number(window)} + args);
}

// The sizes of the icons in a _NET_WM_ICON, which is each icon's width,
// height and pixels, one after another, as xprop -notype 32c prints them.
QList<QSize> IconSizes(const QByteArray &xprop) {
    QList<quint64> items;
    const QByteArray values = xprop.mid(xprop.indexOf('=') + 1);
    for (const QByteArray &item : values.split(','))
        items << item.trimmed().toULongLong();
    QList<QSize> sizes;
    for (qsizetype at = 0; at + 1 < items.size(); at += 2 + items[at] * items[at + 1])
        sizes << QSize(int(items[at]), int(items[at + 1]));
    return sizes;
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesAgree_data();
    void namesAgree();
    void metainfoValid();
    void windowIsKnown();

private:
    QString entry_;
    QString metainfo_;
};

void TestDesktop::initTestCase() {
    QString error;
    entry_ = ReadFile(kWindowDir.filePath(kId + QStringLiteral(".desktop")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    metainfo_ = ReadFile(QStringLiteral(HORIZON_PLOT_METAINFO), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Software centres find the entry by the metadata's id and launchable;
// the entry finds the installed icon by its name.
void TestDesktop::namesAgree_data() {
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("expected");
    const auto element = [this](const QString &pattern) {
        return QRegularExpression(pattern).match(metainfo_).captured(1);
    };
    QTest::newRow("metadata id") << element(QStringLiteral("<id>([^<]*)</id>")) << kId;
    QTest::newRow("metadata launchable")
        << element(QStringLiteral("<launchable type=\"desktop-id\">([^<]*)</launchable>"))
        << kId + QStringLiteral(".desktop");
    QTest::newRow("entry icon") << DesktopKey(entry_, QStringLiteral("Icon")) << kId;
}

void TestDesktop::namesAgree() {
    QFETCH(QString, found);
    QFETCH(QString, expected);
    QCOMPARE(found, expected);
}

// The metadata as written for this machine passes its AppStream's
// strictest check, notes included: the form of <developer> differs
// between AppStream 0.16 and 1.0.
void TestDesktop::metainfoValid() {
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("appstreamcli"),
                   {QStringLiteral("validate"), QStringLiteral("--no-net"),
                    QStringLiteral("--strict"), QStringLiteral(HORIZON_PLOT_METAINFO)});
    QVERIFY2(validate.waitForFinished(60000), "appstreamcli (package appstream) could not be run");
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(validate.readAll())));
}

// The real program: its window's class is the entry's StartupWMClass,
// so that docks match the window to the entry, and it carries every
// size of the compiled-in icon, for those that take the icon from the
// window.
void TestDesktop::windowIsKnown() {
    e2e::Program program;
    QList<quint32> windows;
    const QString why = program.StartOnX(
        [&](QString *) {
            windows = e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid());
            return windows;
        },
        QStringLiteral("named Form1"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    const e2e::ToolResult wmClass =
        Xprop(windows.front(), {QStringLiteral("-notype"), QStringLiteral("WM_CLASS")});
    QVERIFY2(wmClass.ok, qPrintable(wmClass.error));
    // WM_CLASS = "instance", "class"
    const QString windowClass = QRegularExpression(QStringLiteral("\"([^\"]*)\"\\s*$"))
                                    .match(QString::fromLocal8Bit(wmClass.output).trimmed())
                                    .captured(1);
    QCOMPARE(windowClass, DesktopKey(entry_, QStringLiteral("StartupWMClass")));

    QList<QSize> compiled;
    const QDir icons(kWindowDir.filePath(QStringLiteral("icons")));
    for (const QString &png : icons.entryList({QStringLiteral("*.png")}, QDir::Files))
        compiled << QImageReader(icons.filePath(png)).size();
    QVERIFY2(!compiled.isEmpty(), "no PNG icons in window/icons");
    const e2e::ToolResult icon =
        Xprop(windows.front(),
              {QStringLiteral("-notype"), QStringLiteral("32c"), QStringLiteral("_NET_WM_ICON")});
    QVERIFY2(icon.ok, qPrintable(icon.error));
    QVERIFY2(icon.output.contains('='),
             qPrintable(QStringLiteral("the window has no icon: %1")
                            .arg(QString::fromLocal8Bit(icon.output).trimmed())));
    QList<QSize> carried = IconSizes(icon.output);
    const auto byWidth = [](QSize a, QSize b) { return a.width() < b.width(); };
    std::sort(compiled.begin(), compiled.end(), byWidth);
    std::sort(carried.begin(), carried.end(), byWidth);
    QCOMPARE(carried, compiled);
}

int main(int argc, char *argv[]) {
    return e2e::ExecInPrivateXServer<TestDesktop>(argc, argv);
}

#include "test_desktop.moc"
