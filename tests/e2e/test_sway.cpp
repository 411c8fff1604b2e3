// End to end under a tiling Wayland compositor: the real program, native
// Wayland, under a headless sway beside a second window, checked by what
// sway's tree reports and by a screenshot (grim). sway refuses to run as
// root, so a test run as root runs it as nobody; it has a runtime directory
// of its own, and is started here and ended here, also when a check fails.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "e2e/compositor.h"
#include "e2e/design_layout.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"

namespace {

using e2e::EndProcess;
using e2e::kWaitMs;
using e2e::WaitFor;

using namespace e2e::layout;
const QString kAppId = QStringLiteral("io.github.horizon_plot.horizon_plot");

// A headless sway, not run as root, ended when this goes.
class Sway {
public:
    ~Sway() { EndProcess(terminal_); }

    bool Start(QString *error) {
        if (!compositor_.Prepare(error))
            return false;
        const QString config = compositor_.WriteFile(
            QStringLiteral("config"),
            "output * resolution 1280x1024 position 0 0\nxwayland disable\n", error);
        if (config.isEmpty())
            return false;
        QProcessEnvironment env = compositor_.Environment();
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        QStringList sockets;
        if (!compositor_.Start({QStringLiteral("sway"), QStringLiteral("-c"), config}, env, "sway",
                               error) ||
            !compositor_.WaitForSockets({QStringLiteral("wayland-?"), QStringLiteral("sway-ipc.*")},
                                        &sockets, error))
            return false;
        socket_ = sockets[0];
        ipc_ = sockets[1];
        return true;
    }

    // The Wayland socket, as a full path, which clients of any user take.
    QString Socket() const { return socket_; }
    QString Log() { return compositor_.Log(); }

    // A second window, resizable, which sway tiles.
    bool StartTerminal(QString *error) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositor_.Runtime());
        terminal_.setProcessEnvironment(env);
        terminal_.setProcessChannelMode(QProcess::MergedChannels);
        e2e::EndsWithTest(terminal_);
        terminal_.start(QStringLiteral("weston-terminal"), {});
        if (!terminal_.waitForStarted(kWaitMs)) {
            *error = QStringLiteral("cannot start weston-terminal (Debian package weston): %1")
                         .arg(terminal_.errorString());
            return false;
        }
        return true;
    }

    // sway's tree of outputs, workspaces and windows.
    std::optional<QJsonObject> Tree(QString *error) {
        const e2e::ToolResult tree = e2e::RunTool(
            QStringLiteral("swaymsg"), "sway",
            {QStringLiteral("-s"), ipc_, QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!tree.ok) {
            *error = tree.error;
            return std::nullopt;
        }
        return QJsonDocument::fromJson(tree.output).object();
    }

    std::optional<QImage> Screenshot(QString *error) {
        QTemporaryDir into;
        const QString file = into.filePath(QStringLiteral("shot.png"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositor_.Runtime());
        const e2e::ToolResult grim = e2e::RunTool(QStringLiteral("grim"), "grim", {file}, env);
        if (!grim.ok) {
            *error = grim.error;
            return std::nullopt;
        }
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

private:
    e2e::Compositor compositor_{e2e::Compositor::User::NotRoot};
    QProcess terminal_;
    QString socket_;
    QString ipc_;
};

// Every window in a sway tree, tiled or floating, with its node type.
void Windows(const QJsonObject &node, QList<QJsonObject> *into) {
    if (node.contains(QStringLiteral("app_id")) && !node.value(QStringLiteral("app_id")).isNull())
        into->append(node);
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            Windows(child.toObject(), into);
}

QRect Rect(const QJsonValue &value) {
    const QJsonObject r = value.toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(),
                 r.value(QStringLiteral("height")).toInt());
}

QString Text(const QRect &r) {
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

}  // namespace

class TestSway : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void floatsBesideAnotherWindow();
};

void TestSway::initTestCase() {
    if (const QString why = e2e::Compositor::CannotRunAsNonRoot(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

// Native Wayland, beside a window that sway tiles: the window floats at
// its own size, whole on the screen, its controls drawn.
void TestSway::floatsBesideAnotherWindow() {
    Sway sway;
    QString error;
    QVERIFY2(sway.Start(&error), qPrintable(error));
    QVERIFY2(sway.StartTerminal(&error), qPrintable(error));
    e2e::Program program;
    QProcessEnvironment env = program.Environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway.Socket());
    // Leaks beneath Qt 6.4's Wayland client at exit (see test_wayland).
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    const QString started = program.Start(env);
    QVERIFY2(started.isEmpty(), qPrintable(started));

    QRect content;
    const QString why = WaitFor([&]() -> QString {
        QString failed;
        const std::optional<QJsonObject> tree = sway.Tree(&failed);
        if (!tree)
            return failed;
        QList<QJsonObject> windows;
        Windows(*tree, &windows);
        std::optional<QJsonObject> ours;
        for (const QJsonObject &w : std::as_const(windows))
            if (w.value(QStringLiteral("app_id")).toString() == kAppId)
                ours = w;
        if (windows.size() != 2 || !ours)
            return QStringLiteral("sway shows %1 windows, %2 of the program's: %3")
                .arg(windows.size())
                .arg(ours ? 1 : 0)
                .arg(sway.Log());
        const QString type = ours->value(QStringLiteral("type")).toString();
        const QRect outer = Rect(ours->value(QStringLiteral("rect")));
        const QRect inner = Rect(ours->value(QStringLiteral("window_rect")));
        content = inner.translated(outer.topLeft());
        if (type != QLatin1String("floating_con") || content.size() != kClientSize)
            return QStringLiteral("the window is a %1 of %2, not a floating %3x%4")
                .arg(type, Text(content))
                .arg(kClientSize.width())
                .arg(kClientSize.height());
        return QString();
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(
        QRect(QPoint(0, 0), kScreen.size()).contains(content),
        qPrintable(QStringLiteral("the window's %1 is not all on the screen").arg(Text(content))));

    // The controls are drawn, whole: the navy swatch, at the right edge
    // of the layout, is on the screen in its colour, where the layout
    // puts it across the window.
    QImage shot;
    const QString drawn = WaitFor([&]() -> QString {
        QString failed;
        const std::optional<QImage> taken = sway.Screenshot(&failed);
        if (!taken)
            return failed;
        shot = *taken;
        if (shot.size() != kScreen.size())
            return QStringLiteral("the screenshot is %1x%2").arg(shot.width()).arg(shot.height());
        // Inside its one-pixel frame.
        const std::optional<QPoint> swatch =
            e2e::FindFilled(shot, kStaticText3.size() - QSize(2, 2), kNavy);
        if (!swatch)
            return QStringLiteral("\"График (низ)\" is nowhere on the screen");
        if (swatch->x() - 1 != content.x() + kStaticText3.x())
            return QStringLiteral("\"График (низ)\" is at (%1,%2), the window's client area %3")
                .arg(swatch->x())
                .arg(swatch->y())
                .arg(Text(content));
        return QString();
    });
    if (!drawn.isEmpty())
        QFAIL(qPrintable(
            drawn + QLatin1Char(' ') +
            e2e::SaveScreenshot(shot, QStringLiteral("sway"), QStringLiteral("controls"))));
}

QTEST_GUILESS_MAIN(TestSway)

#include "test_sway.moc"
