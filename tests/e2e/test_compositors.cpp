// End to end under the compositors of the two desktops most people run:
// GNOME's (mutter) and KDE Plasma's (kwin_wayland), each nested in the
// test's own Xvfb as a window there, the program on native Wayland and on
// the compositor's XWayland. The pointer and the keys go through that
// Xvfb as a real mouse and keyboard's would, and the pictures are taken
// from it. The Xvfb repeats no key for half a minute, so that a key held
// for a second reaches the compositor as one press and one release, and
// every repeat the program sees is the compositor's own. No window manager
// runs there, so the keyboard goes to the window under the pointer, which
// never leaves the compositor's window.
//
// One executable serves both; its first argument names the compositor, and
// ctest runs it once for each (tests/CMakeLists.txt). The compositor, its
// session bus and the X server are started here and ended here, also when
// a check fails.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstring>
#include <memory>
#include <optional>

#include "e2e/compositor.h"
#include "e2e/design_layout.h"
#include "e2e/desktop_main.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/x_windows.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::kWaitMs;
using e2e::RgbText;
using reference_plot::Colours;
using namespace e2e::layout;

// How long a window may take to show: the compositors draw in software,
// and the sanitizers slow the program's start.
constexpr int kShowMs = 15000;
// A key held this long would repeat at any usual repeat delay.
constexpr int kHoldMs = 1000;
// The compositor's output: its window in the Xvfb, at the top left.
const QRect kOutput(0, 0, 1024, 768);
// How many pixels of the screen an open picker changes at the least: its
// colour spectrum alone is larger.
constexpr qsizetype kPickerPixels = 20000;
// The picker's preview of the colour chosen (about 60 by 110 pixels): far
// more of the colour than any cell or spot of its spectrum shows.
constexpr qsizetype kPreviewPixels = 2000;
// How long the picker is given to show keys typed into it, before they
// are typed again.
constexpr int kTypedMs = 3000;

struct Desktop {
    const char *name;
    // The Debian package that brings it, for the message.
    const char *package;
};

const Desktop kDesktops[] = {
    {"mutter", "mutter"},
    {"kwin", "kwin-wayland"},
};

// A private session bus for the compositor (mutter will not run without
// one), listening in dir; ended when this goes.
class SessionBus {
public:
    bool Start(const QString &dir, QString *error) {
        const QString socket = dir + QStringLiteral("/bus");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
             QStringLiteral("--address=unix:path=") + socket});
        const QString why = e2e::WaitFor([&] {
            if (process_.state() == QProcess::NotRunning)
                return QStringLiteral("dbus-daemon (Debian package dbus) did not start: %1")
                    .arg(process_.errorString());
            return QFile::exists(socket) ? QString()
                                         : QStringLiteral("dbus-daemon opened no socket");
        });
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        address_ = QStringLiteral("unix:path=") + socket;
        return true;
    }
    QString Address() const { return address_; }

private:
    e2e::ChildProcess process_;
    QString address_;
};

// The compositor nested in the test's X server, with XWayland, its Wayland
// socket "wayland-test" in its runtime directory.
class Nested {
public:
    bool Start(const Desktop &desktop, QString *error) {
        if (!compositor_.Prepare(error) || !bus_.Start(compositor_.Runtime(), error))
            return false;
        // A client of its own that tells which X display its XWayland is
        // and its cookie (the compositor hands it DISPLAY and XAUTHORITY),
        // then stays, connected to XWayland, for as long as that runs:
        // mutter ends when the client it started ends.
        const QString said = compositor_.Runtime() + QStringLiteral("/xdisplay");
        const QString client = compositor_.WriteFile(
            QStringLiteral("tell-display"),
            QStringLiteral(
                "#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > %1.new && "
                "mv %1.new %1\n"
                "exec xprop -root -spy >/dev/null\n")
                .arg(said)
                .toLocal8Bit(),
            error);
        if (client.isEmpty() ||
            !QFile::setPermissions(client, QFile::ReadOwner | QFile::ExeOwner)) {
            if (error->isEmpty())
                *error = QStringLiteral("cannot make %1 executable").arg(client);
            return false;
        }
        QProcessEnvironment env = compositor_.Environment();
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.Address());
        QStringList command;
        if (std::strcmp(desktop.name, "mutter") == 0) {
            env.insert(QStringLiteral("MUTTER_DEBUG_DUMMY_MODE_SPECS"),
                       QStringLiteral("%1x%2").arg(kOutput.width()).arg(kOutput.height()));
            command = {QStringLiteral("mutter"),   QStringLiteral("--wayland"),
                       QStringLiteral("--nested"), QStringLiteral("--wayland-display=wayland-test"),
                       QStringLiteral("--"),       client};
        } else {
            // Debian's kwin_wayland carries a file capability (cap_sys_nice)
            // that a container's bounding set may lack, and then cannot be
            // started at all; a copy of it carries none.
            const QString kwin = compositor_.Runtime() + QStringLiteral("/kwin_wayland");
            if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin)) {
                *error =
                    QStringLiteral(
                        "cannot copy /usr/bin/kwin_wayland (Debian package kwin-wayland) to %1")
                        .arg(kwin);
                return false;
            }
            // Its software renderer: the Xvfb has no OpenGL to speak of.
            env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));
            command = {kwin,
                       QStringLiteral("--x11-display"),
                       qEnvironmentVariable("DISPLAY"),
                       QStringLiteral("--socket"),
                       QStringLiteral("wayland-test"),
                       QStringLiteral("--xwayland"),
                       QStringLiteral("--no-lockscreen"),
                       QStringLiteral("--width"),
                       QString::number(kOutput.width()),
                       QStringLiteral("--height"),
                       QString::number(kOutput.height()),
                       client};
        }
        // In the test's own network namespace, where the program reaches
        // XWayland: the compositor takes the first display number whose
        // lock file and abstract socket are both free.
        if (!compositor_.Start(command, env, desktop.package, error))
            return false;
        QStringList sockets;
        if (!compositor_.WaitForSockets({QStringLiteral("wayland-test")}, &sockets, error))
            return false;
        wayland_ = sockets.front();
        const QString why = e2e::WaitFor(
            [&] {
                if (!compositor_.Running())
                    return QStringLiteral("%1 ended: %2")
                        .arg(QLatin1String(desktop.name), compositor_.Log());
                QFile file(said);
                if (file.open(QIODevice::ReadOnly)) {
                    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
                    xwayland_ = lines.value(0);
                    xauthority_ = lines.value(1);
                }
                return xwayland_.isEmpty()
                           ? QStringLiteral("%1 started no client with an X display")
                                 .arg(QLatin1String(desktop.name))
                           : QString();
            },
            kShowMs);
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        return true;
    }

    bool Running() const { return compositor_.Running(); }
    QString Log() { return compositor_.Log(); }
    // The Wayland socket's full path, and XWayland's display.
    QString Wayland() const { return wayland_; }
    QString XWayland() const { return xwayland_; }
    // The file of XWayland's cookie where the compositor made one.
    QString XAuthority() const { return xauthority_; }

private:
    e2e::Compositor compositor_;
    SessionBus bus_;
    QString wayland_;
    QString xwayland_;
    QString xauthority_;
};

QImage Screenshot() {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, kOutput.x(), kOutput.y(), kOutput.width(), kOutput.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How many pixels two pictures of the same size differ in.
qsizetype Differing(const QImage &a, const QImage &b) {
    qsizetype count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += (p[x] & 0xFFFFFFu) != (q[x] & 0xFFFFFFu);
    }
    return count;
}

// How many pixels of a picture are of the colour.
qsizetype CountOf(const QImage &image, QRgb colour) {
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (p[x] & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    }
    return count;
}

void ExpectXdotool(const QStringList &args) {
    const e2e::ToolResult done = e2e::Xdotool(args);
    QVERIFY2(done.ok, qPrintable(done.error));
}

// A click at a point of the output, the pointer coming from a pixel away
// as a hand's does; then the pointer goes off to the output's corner, off
// every control and its tool tip.
void Click(QPoint at) {
    for (const QPoint step : {at + QPoint(1, 1), at})
        CHECKED(ExpectXdotool(
            {QStringLiteral("mousemove"), QString::number(step.x()), QString::number(step.y())}));
    CHECKED(ExpectXdotool({QStringLiteral("click"), QStringLiteral("1")}));
    CHECKED(ExpectXdotool({QStringLiteral("mousemove"), QString::number(kOutput.right()),
                           QString::number(kOutput.bottom())}));
}

// Holds key down for ms and lets it go, at once where the program ends.
void Hold(const QString &key, int ms, const e2e::Program &program) {
    CHECKED(ExpectXdotool({QStringLiteral("keydown"), key}));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < ms && program.Running())
        QTest::qWait(10);
    CHECKED(ExpectXdotool({QStringLiteral("keyup"), key}));
}

}  // namespace

class TestCompositors : public QObject {
    Q_OBJECT

public:
    explicit TestCompositors(const Desktop &desktop) : desktop_(desktop) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void shown_data();
    void shown();
    void colours_data();
    void colours();
    void ends_data();
    void ends();

private:
    void Start(e2e::Program &program, bool xwayland);
    std::optional<QPoint> WaitForPlot(e2e::Program &program, const Colours &colours,
                                      bool allColours, const QString &when,
                                      Colours *seen = nullptr);
    void WaitForPicker(const QImage &before, const QString &when);
    void TypeColour(QRgb colour, const QString &when);
    static void AddPlatforms();
    static QString RgbHex(QRgb c);

    const Desktop &desktop_;

    // A compositor of its own for every test, so that none inherits the
    // state another left.
    std::unique_ptr<Nested> session_;
    QImage plot_;
};

// Starts the program under the compositor: on native Wayland, offered
// no X display, or offered XWayland's, where it takes X11.
void TestCompositors::Start(e2e::Program &program, bool xwayland) {
    QProcessEnvironment env = program.Environment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_ENABLE_HIGHDPI_SCALING", "DISPLAY",
                             "QT_SCALE_FACTOR", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), session_->Wayland());
    if (xwayland) {
        env.insert(QStringLiteral("DISPLAY"), session_->XWayland());
        if (!session_->XAuthority().isEmpty())
            env.insert(QStringLiteral("XAUTHORITY"), session_->XAuthority());
    } else
        // Leaks beneath Qt 6.4's Wayland client at exit (see test_wayland).
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    const QString why = program.Start(env);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// Waits until the plot is on the screen, identical to the reference
// with the underside in colours.under, and where allColours in its other
// two as well (the default background follows the desktop's theme), and the
// underside swatch in its colour; returns where the window's client
// area is, and in *seen the plot's colours.
std::optional<QPoint> TestCompositors::WaitForPlot(e2e::Program &program, const Colours &colours,
                                                   bool allColours, const QString &when,
                                                   Colours *seen) {
    QImage shot;
    std::optional<QPoint> client;
    const QString why = e2e::WaitFor(
        [&]() -> QString {
            if (!program.Running())
                return QStringLiteral("the program ended: %1; %2 said: %3")
                    .arg(program.Errors(), QLatin1String(desktop_.name), session_->Log());
            if (!session_->Running())
                return QStringLiteral("%1 ended: %2")
                    .arg(QLatin1String(desktop_.name), session_->Log());
            shot = Screenshot();
            QString error;
            const std::optional<QPoint> image =
                reference_plot::Find(shot, plot_, colours.under, &error);
            if (!image)
                return error;
            const Colours drawn = reference_plot::ColoursAt(shot, *image, colours.under);
            if (seen)
                *seen = drawn;
            if (allColours && (drawn.background != (colours.background & 0xFFFFFFu) ||
                               drawn.upper != (colours.upper & 0xFFFFFFu)))
                return QStringLiteral("the plot's background is %1 and its upper side %2")
                    .arg(RgbText(drawn.background), RgbText(drawn.upper));
            client = *image - kImage1.topLeft();
            // The controls on the right are all there, not cut off: the
            // underside swatch in its colour, and "Ok" inside the output.
            const QPoint fill = *client + kStaticText3.topLeft() + kStaticText3Fill;
            const QRgb swatch = shot.pixel(fill) & 0xFFFFFFu;
            if (swatch != (colours.under & 0xFFFFFFu))
                return QStringLiteral("the underside swatch is %1, not %2")
                    .arg(RgbText(swatch), RgbText(colours.under));
            if (!shot.rect().contains(QRect(*client, kClientSize)))
                return QStringLiteral("the window is cut off by the output's edge");
            return QString();
        },
        kShowMs);
    if (!why.isEmpty()) {
        QTest::qFail(
            qPrintable(
                QStringLiteral("%1: %2; %3")
                    .arg(when, why, e2e::SaveScreenshot(shot, QLatin1String(desktop_.name), when))),
            __FILE__, __LINE__);
        return std::nullopt;
    }
    return client;
}

// Waits until the screen differs from before by a picker's worth.
void TestCompositors::WaitForPicker(const QImage &before, const QString &when) {
    QImage shot;
    const QString why = e2e::WaitFor([&] {
        shot = Screenshot();
        return Differing(before, shot) >= kPickerPixels
                   ? QString()
                   : QStringLiteral("no colour picker on the screen");
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(
            QStringLiteral("%1: %2; %3")
                .arg(when, why, e2e::SaveScreenshot(shot, QLatin1String(desktop_.name), when))));
}

// Types the colour into the open picker's "HTML:" field (Alt+H) and waits
// until the picker shows it. Mutter and KWin can show a new X window
// before they give it the keyboard, the later the busier the machine; keys
// typed in that moment go to the main window, where they do nothing, and
// the picker was then confirmed with the colour it opened with. So the
// keys are typed again until the picker's preview shows the colour.
void TestCompositors::TypeColour(QRgb colour, const QString &when) {
    const qsizetype before = CountOf(Screenshot(), colour);
    QImage shot;
    const QString why = e2e::WaitFor([&] {
        for (const QStringList &keys :
             {QStringList{QStringLiteral("key"), QStringLiteral("alt+h"), QStringLiteral("ctrl+a")},
              QStringList{QStringLiteral("type"), RgbHex(colour)}}) {
            const e2e::ToolResult typed = e2e::Xdotool(keys);
            if (!typed.ok)
                return typed.error;
        }
        return e2e::WaitFor(
            [&] {
                shot = Screenshot();
                return CountOf(shot, colour) >= before + kPreviewPixels
                           ? QString()
                           : QStringLiteral("the picker does not show %1 typed into it")
                                 .arg(RgbHex(colour));
            },
            kTypedMs);
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(
            QStringLiteral("%1: %2; %3")
                .arg(when, why, e2e::SaveScreenshot(shot, QLatin1String(desktop_.name), when))));
}

void TestCompositors::AddPlatforms() {
    QTest::addColumn<bool>("xwayland");
    QTest::newRow("wayland") << false;
    QTest::newRow("xwayland") << true;
}

void TestCompositors::initTestCase() {
    qInfo("desktop: %s", desktop_.name);
    QString error;
    plot_ =
        reference_plot::Load(QStringLiteral(TESTS_DIR "/reference/default_505x385.png"), &error);
    QVERIFY2(!plot_.isNull(), qPrintable(error));
}

void TestCompositors::init() {
    session_ = std::make_unique<Nested>();
    QString error;
    QVERIFY2(session_->Start(desktop_, &error), qPrintable(error));
    CHECKED(ExpectXdotool({QStringLiteral("mousemove"), QString::number(kOutput.right()),
                           QString::number(kOutput.bottom())}));
}

void TestCompositors::cleanup() {
    session_.reset();
}

// Shown at the designed size, the plot the reference picture; under
// XWayland the window is an X window of the designed size that a
// window manager must not resize.
void TestCompositors::shown_data() {
    AddPlatforms();
}

void TestCompositors::shown() {
    QFETCH(bool, xwayland);
    e2e::Program program;
    CHECKED(Start(program, xwayland));
    CHECKED(WaitForPlot(program, reference_plot::kReference, false, QStringLiteral("shown")));
    if (!xwayland)
        return;
    const QByteArray nesting = qgetenv("DISPLAY");
    qputenv("DISPLAY", session_->XWayland().toLocal8Bit());
    if (!session_->XAuthority().isEmpty())
        qputenv("XAUTHORITY", session_->XAuthority().toLocal8Bit());
    QString error;
    std::optional<QRect> client;
    std::optional<e2e::SizeHints> hints;
    const QString why = e2e::WaitFor([&] {
        const QList<quint32> windows = e2e::ViewableWindows(program.Pid(), &error);
        if (windows.size() != 1)
            return QStringLiteral("%1 X windows of the program on XWayland %2")
                .arg(windows.size())
                .arg(error);
        client = e2e::ClientGeometry(windows.front(), &error);
        hints = e2e::NormalHints(windows.front(), &error);
        return client && hints ? QString() : error;
    });
    qputenv("DISPLAY", nesting);
    qunsetenv("XAUTHORITY");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(client->size(), kClientSize);
    QCOMPARE(hints->max.value_or(QSize()), kClientSize);
}

// A click on the underside swatch opens the picker; a colour typed
// there and confirmed recolours the swatch and the whole plot. Then
// each swatch's Ctrl+digit opens the picker for it, the last confirmed
// by an Enter held for a second, which must not also press "Ok" once
// the picker has gone: the program keeps running.
void TestCompositors::colours_data() {
    AddPlatforms();
}

void TestCompositors::colours() {
    QFETCH(bool, xwayland);
    e2e::Program program;
    CHECKED(Start(program, xwayland));
    Colours colours = reference_plot::kReference;
    std::optional<QPoint> client;
    CHECKED(client = WaitForPlot(program, colours, false, QStringLiteral("shown"), &colours));
    QImage before = Screenshot();
    CHECKED(Click(*client + kStaticText3.center()));
    CHECKED(WaitForPicker(before, QStringLiteral("clicked")));
    CHECKED(TypeColour(kRed, QStringLiteral("clicked")));
    CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    colours.under = kRed;
    CHECKED(client = WaitForPlot(program, colours, true, QStringLiteral("recoloured")));

    struct Shortcut {
        const char *keys;
        QRgb Colours::*part;
        QRgb colour;
        bool held;
    };
    for (const Shortcut &s : {Shortcut{"ctrl+1", &Colours::background, 0x203040u, false},
                              Shortcut{"ctrl+2", &Colours::upper, 0xA0B0C0u, false},
                              Shortcut{"ctrl+3", &Colours::under, 0x00C000u, true}}) {
        const QString when = QLatin1String(s.keys);
        before = Screenshot();
        CHECKED(ExpectXdotool({QStringLiteral("key"), when}));
        CHECKED(WaitForPicker(before, when));
        CHECKED(TypeColour(s.colour, when));
        // The nesting Xvfb repeats no key (main() below): KWin 5.27's
        // X11 backend passes the X server's own repeats on as new
        // presses, a release and a press at one time, so that with the
        // Xvfb's usual repeat every held Enter here pressed "Ok" too
        // under KWin (6 of 6), and none under mutter. A real keyboard
        // under KWin repeats through KWin alone, as here.
        if (s.held)
            CHECKED(Hold(QStringLiteral("Return"), kHoldMs, program));
        else
            CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        colours.*s.part = s.colour;
        CHECKED(client = WaitForPlot(program, colours, true, when));
    }
    QVERIFY2(program.Running(),
             "Enter held to confirm the picker pressed \"Ok\" too: the program ended");
}

// Each way to end the program ends it with status 0 and nothing on
// standard error: "Ok" clicked, Enter, Space, and the compositor's own
// close (Alt+F4).
void TestCompositors::ends_data() {
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<QString>("way");
    for (const bool xwayland : {false, true})
        for (const char *way : {"Ok", "Return", "space", "alt+F4"})
            QTest::addRow("%s %s", xwayland ? "xwayland" : "wayland", way)
                << xwayland << QString::fromLatin1(way);
}

void TestCompositors::ends() {
    QFETCH(bool, xwayland);
    QFETCH(QString, way);
    e2e::Program program;
    CHECKED(Start(program, xwayland));
    std::optional<QPoint> client;
    CHECKED(client =
                WaitForPlot(program, reference_plot::kReference, false, QStringLiteral("shown")));
    if (way == QLatin1String("Ok"))
        CHECKED(Click(*client + kButton1.center()));
    else
        CHECKED(ExpectXdotool({QStringLiteral("key"), way}));
    CHECKED(program.ExpectSuccess(kWaitMs));
    QCOMPARE(program.Errors(), QString());
}

QString TestCompositors::RgbHex(QRgb c) {
    return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

int main(int argc, char *argv[]) {
    e2e::QtArguments args;
    const Desktop *const desktop = e2e::TakeDesktop(argc, argv, kDesktops, "COMPOSITOR", &args);
    if (!desktop)
        return 2;
    // The compositor's settings (KWin's, mutter's dconf) in a directory of
    // the test's, so that none of the user's are read or written.
    QTemporaryDir home;
    if (!e2e::UseAsConfigHome(argv[0], home))
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    // Keys held down in the Xvfb do not repeat for half a minute.
    return e2e::InPrivateXServer(argv[0], {QStringLiteral("-ardelay"), QStringLiteral("30000")},
                                 [&] {
                                     QGuiApplication app(args.count, args.values.data());
                                     TestCompositors test(*desktop);
                                     return QTest::qExec(&test, args.count, args.values.data());
                                 });
}

#include "test_compositors.moc"
