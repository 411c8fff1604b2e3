// End to end under Wayland: the real program under weston, nested in an Xvfb
// of its own (so that weston's own keys can be sent to it with xdotool) or
// headless at scale 2, and under XWayland; checked by what the compositor's
// screenshooter shows. Every server and compositor is started here and ended
// here, also when a check fails.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "e2e/compositor.h"
#include "e2e/design_layout.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/x_windows.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::EndProcess;
using e2e::kWaitMs;
using e2e::RgbText;
using e2e::WaitFor;
// How long a window may take to show under weston, from the program's start
// or the key that changed it: nested weston 10 now and then shows a new
// window only seconds after it was mapped.
constexpr int kShowMs = 60000;

using namespace e2e::layout;

// A weston of its own, with a runtime directory of its own, ended when this
// goes.
class Weston {
public:
    // extra: the backend and its options. display: the X display a nested
    // weston draws into, empty for none.
    bool Start(const QStringList &extra, const QString &display, QString *error) {
        if (!compositor_.Prepare(error))
            return false;
        QProcessEnvironment env = compositor_.Environment();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        // No fade-in at start, which screenshots would catch half done, and
        // no panel, whose launcher a stray click would start a terminal from.
        const QString config = compositor_.WriteFile(
            QStringLiteral("weston.ini"),
            "[core]\nidle-time=0\n[shell]\nstartup-animation=none\n"
            "panel-position=none\nlocking=false\nanimation=none\nclose-animation=none\n"
            "focus-animation=none\n",
            error);
        if (config.isEmpty())
            return false;
        // --debug lets weston-screenshooter take screenshots.
        return e2e::StartWeston(
            compositor_, QStringLiteral("wayland-test"),
            QStringList{QStringLiteral("--debug"), QStringLiteral("--config=") + config} + extra,
            env, error);
    }

    QString Runtime() const { return compositor_.Runtime(); }
    QString Log() { return compositor_.Log(); }

    // The X display weston's XWayland listens on, once it said so.
    QString XWaylandDisplay() {
        static const QRegularExpression listening(
            QStringLiteral("xserver listening on display (:\\d+)"));
        const QRegularExpressionMatch found = listening.match(Log());
        return found.hasMatch() ? found.captured(1) : QString();
    }

    // The whole output, as the compositor shows it.
    std::optional<QImage> Screenshot(QString *error) {
        QTemporaryDir into;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        const e2e::ToolResult shot =
            e2e::RunTool(QStringLiteral("weston-screenshooter"), "weston", {}, env, into.path());
        if (!shot.ok) {
            *error = shot.error;
            return std::nullopt;
        }
        const QStringList shots = QDir(into.path()).entryList({QStringLiteral("*.png")});
        if (shots.size() != 1) {
            *error = QStringLiteral("weston-screenshooter wrote %1 pictures").arg(shots.size());
            return std::nullopt;
        }
        return QImage(into.filePath(shots.front())).convertToFormat(QImage::Format_RGB32);
    }

private:
    e2e::Compositor compositor_;
};

// What the program's Wayland teardown guard did, as the probe library
// (wayland_teardown_probe.cpp) preloaded into a native Wayland run notes it:
// a line for every read the guard cancelled. stall: Qt's teardown is made to
// stall every time, as canary_wayland_teardown shows it does.
struct TeardownProbe {
    QTemporaryDir dir;
    bool stall = false;

    QString Log() const { return dir.filePath(QStringLiteral("cancelled")); }
    QStringList Cancels() const {
        QFile file(Log());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll())
                                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
    }
};

// Starts the program under a compositor. waylandRuntime: the compositor's
// runtime directory. display: the X display to offer, empty for none. No
// platform is chosen for it. probe: preloaded into a native Wayland run.
// settings: NAME=VALUE for its environment, where an empty VALUE unsets NAME.
void Start(e2e::Program &program, const QString &waylandRuntime, const QString &display,
           const TeardownProbe *probe = nullptr, const QStringList &settings = {}) {
    QProcessEnvironment env = program.Environment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_ENABLE_HIGHDPI_SCALING", "DISPLAY",
                             "QT_SCALE_FACTOR", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // Under the sanitizers, a native Wayland run leaks at exit beneath
    // Qt 6.4: protocol objects libwayland-client holds that Qt's Wayland
    // client never destroys, xkbcommon's compose state, and 128 bytes of
    // a Qt plugin unloaded before LeakSanitizer looks, which no
    // suppression can name. Leak checking is off for those runs only;
    // the program's own leaks are checked in its X11 runs (test_e2e,
    // test_endurance, and the XWayland case here).
    if (display.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    if (probe && display.isEmpty()) {
        QVERIFY2(probe->dir.isValid(), qPrintable(probe->dir.errorString()));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(WAYLAND_TEARDOWN_PROBE));
        env.insert(QStringLiteral("WAYLAND_TEARDOWN_PROBE_LOG"), probe->Log());
        if (probe->stall)
            env.insert(QStringLiteral("WAYLAND_TEARDOWN_PROBE_STALL"), QStringLiteral("1"));
        // The probe comes before the sanitizers' runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
    }
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), waylandRuntime);
    for (const QString &setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        const QString value = setting.section(QLatin1Char('='), 1);
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    const QString why = program.Start(env);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// An X authority file with one cookie, which a server started with it
// (-auth) asks of every client: a client without it is refused.
bool WriteCookie(const QString &path, QString *error) {
    QByteArray entry;
    const auto field = [&entry](const QByteArray &bytes) {
        entry.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xFF)).append(bytes);
    };
    entry.append(char(1)).append(char(0));  // FamilyLocal, 256
    field("localhost");
    field("0");
    field("MIT-MAGIC-COOKIE-1");
    field(QByteArray("sixteen bytes!!!"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString SaveScreenshot(const QImage &shot, const QString &what) {
    return e2e::SaveScreenshot(shot, QStringLiteral("wayland"), what);
}

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void nestedWeston();
    void endsPromptly();
    void teardown_data();
    void teardown();
    void scaleTwo();
    void quietStart_data();
    void quietStart();
    void xwayland_data();
    void xwayland();

private:
    // weston nested in an Xvfb, and the program in it on native Wayland;
    // ended in the reverse order.
    struct Nested {
        e2e::XServer x;
        Weston weston;
        quint32 output = 0;  // weston's X window
        TeardownProbe probe;
        e2e::Program program;
    };

    // What the probe notes of the guard where Qt's teardown stalled: it
    // cancelled a read while the other thread waited for it.
    static inline const QString kRightfulCancel =
        QStringLiteral("cancelled a read while 1 thread(s) waited to read");

    std::optional<QPoint> WaitForPlot(Weston &weston, e2e::Program &program, const QImage &plot,
                                      QRgb under, const QString &when,
                                      std::optional<QPoint> at = std::nullopt, int scale = 1);
    static void ExpectXdotool(const QStringList &args);
    static void Click(QPoint at);
    static void ExpectGuardQuiet(const TeardownProbe &probe);
    void ShowNested(Nested &session, const QString &when, std::optional<QPoint> *image);
    void StartNested(e2e::XServer &x, Weston &weston, const QStringList &extra, quint32 *output);
    std::optional<QImage> Screenshot(Weston &weston, QString *error);
    static bool PickerShown(const QImage &shot, QRgb current);
    void WaitForPicker(Weston &weston, QRgb current, bool shown, const char *when);
    void OpenPicker(Weston &weston, QPoint client, quint32 output);
    void ScaledPicker(Weston &weston, e2e::Program &program,
                      const std::function<void(const std::function<void()> &)> &onXWayland,
                      double factor, QSize layout);
    void OpenAndCancelPicker(Weston &weston, QPoint client, quint32 output);

    // The reference plots, for an image area at scale 1 and 2.
    QImage plot505_, plot1010_;
    bool nested_ = false;  // weston runs nested in an X server
};

// Waits for the plot to be on weston's screen in the given underside
// colour; returns where its image area is.
// at: where it must be, if anywhere in particular. scale: device pixels
// per layout pixel.
std::optional<QPoint> TestWayland::WaitForPlot(Weston &weston, e2e::Program &program,
                                               const QImage &plot, QRgb under, const QString &when,
                                               std::optional<QPoint> at, int scale) {
    QImage shot;
    std::optional<QPoint> found;
    const QString why = WaitFor(
        [&]() -> QString {
            if (!program.Running())
                return QStringLiteral("the program ended: %1").arg(program.Errors());
            QString error;
            const std::optional<QImage> taken = Screenshot(weston, &error);
            if (!taken)
                return error;
            shot = *taken;
            found = reference_plot::Find(shot, plot, under, &error);
            if (!found)
                return error;
            if (at && *found != *at)
                return QStringLiteral("the plot is at (%1,%2), not at (%3,%4)")
                    .arg(found->x())
                    .arg(found->y())
                    .arg(at->x())
                    .arg(at->y());
            // The swatches painted too: each its colour below its caption.
            const QPoint client = *found - kImage1.topLeft() * scale;
            const QPoint fill = client + (kStaticText3.topLeft() + kStaticText3Fill) * scale;
            const QRgb swatch = shot.pixel(fill) & 0xFFFFFFu;
            if (swatch != (under & 0xFFFFFFu))
                return QStringLiteral("the underside swatch is %1 at (%2,%3), not %4")
                    .arg(RgbText(swatch))
                    .arg(fill.x())
                    .arg(fill.y())
                    .arg(RgbText(under));
            return QString();
        },
        kShowMs);
    if (!why.isEmpty()) {
        QTest::qFail(
            qPrintable(QStringLiteral("%1: %2; %3").arg(when, why, SaveScreenshot(shot, when))),
            __FILE__, __LINE__);
        return std::nullopt;
    }
    return found;
}

// xdotool on the nested weston's X display.
void TestWayland::ExpectXdotool(const QStringList &args) {
    const e2e::ToolResult done = e2e::Xdotool(args);
    QVERIFY2(done.ok, qPrintable(done.error));
}

// A click at a point of weston's output. weston's x11 backend moves its
// own pointer by how far the X pointer moved, from where weston put it:
// pushed against two opposite corners of the output first, the two are
// in step. The pointer arrives from a pixel away, as a hand's would:
// under weston 14 an X window on XWayland that the pointer enters in one
// jump sees it where it was before the jump until it moves once more, so
// a click at once goes elsewhere (weston 10 passes the jump on whole).
void TestWayland::Click(QPoint at) {
    for (const QStringList &step :
         {QStringList{QStringLiteral("0"), QStringLiteral("0")},
          QStringList{QStringLiteral("1279"), QStringLiteral("1023")},
          QStringList{QString::number(at.x() + 1), QString::number(at.y() + 1)},
          QStringList{QString::number(at.x()), QString::number(at.y())}})
        CHECKED(ExpectXdotool(QStringList{QStringLiteral("mousemove")} + step));
    CHECKED(ExpectXdotool({QStringLiteral("click"), QStringLiteral("1")}));
}

void TestWayland::initTestCase() {
    QString error;
    for (const auto &[plot, name] :
         {std::pair{&plot505_, "default_505x385.png"}, {&plot1010_, "default_1010x770.png"}}) {
        *plot = reference_plot::Load(QStringLiteral(TESTS_DIR "/reference/") + QLatin1String(name),
                                     &error);
        QVERIFY2(!plot->isNull(), qPrintable(error));
    }
    QCOMPARE(plot505_.size(), kImage1.size());
    QCOMPARE(plot1010_.size(), kImage1.size() * 2);
}

// weston nested in an Xvfb: maximise and fullscreen from weston's own
// keys, a colour chosen in the picker, and the close.
void TestWayland::nestedWeston() {
    Nested session;
    std::optional<QPoint> image;
    CHECKED(ShowNested(session, "shown", &image));
    Weston &weston = session.weston;
    e2e::Program &program = session.program;
    const quint32 output = session.output;
    const QPoint normal = *image;

    // weston's keys reach it through its X window. After the second
    // press of each the window is back where it was.
    CHECKED(ExpectXdotool({QStringLiteral("windowfocus"), QString::number(output)}));
    for (const char *keys : {"super+shift+m", "super+shift+f"})
        for (const bool back : {false, true}) {
            CHECKED(ExpectXdotool({QStringLiteral("key"), QLatin1String(keys)}));
            CHECKED(image = WaitForPlot(
                        weston, program, plot505_, kNavy,
                        QStringLiteral("after %1 %2").arg(QLatin1String(keys)).arg(back + 1),
                        back ? std::optional<QPoint>(normal) : std::nullopt));
            if (!back)
                QVERIFY2(*image != normal, "the window did not change its state");
        }
    QCOMPARE(*image, normal);

    // A click on the underside swatch, red chosen in the picker.
    const QPoint client = normal - kImage1.topLeft();
    CHECKED(OpenPicker(weston, client, output));
    // The window takes no input while the picker is open: "Ok" clicked
    // there does nothing, and the keys still go to the picker.
    CHECKED(Click(client + kButton1.center()));
    CHECKED(ExpectXdotool(
        {QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")}));
    CHECKED(WaitForPicker(weston, kNavy, true, "Ok clicked under the picker"));
    QVERIFY2(program.Running(), "the program ended on a click while the picker was open");
    for (const QStringList &keys :
         {QStringList{QStringLiteral("key"), QStringLiteral("alt+h"), QStringLiteral("ctrl+a")},
          QStringList{QStringLiteral("type"), QStringLiteral("#ff0000")},
          QStringList{QStringLiteral("key"), QStringLiteral("Return")}})
        CHECKED(ExpectXdotool(keys));
    CHECKED(image = WaitForPlot(weston, program, plot505_, kRed, "recoloured", normal));

    CHECKED(Click(client + kButton1.center()));
    CHECKED(program.ExpectSuccess(1000));
    CHECKED(ExpectGuardQuiet(session.probe));
}

// Twenty runs in a row, the picker opened and cancelled in each: every
// one ends with status 0 within a second of "Ok", clicked or, every
// other run, pressed by Enter. Each run has a weston
// of its own: nested weston 10 shows a client's window late, or not
// until some input comes, once another client has closed its windows.
void TestWayland::endsPromptly() {
    for (int run = 1; run <= 20; ++run) {
        Nested session;
        std::optional<QPoint> image;
        CHECKED(ShowNested(session, QStringLiteral("run %1").arg(run), &image));
        const QPoint client = *image - kImage1.topLeft();
        CHECKED(OpenAndCancelPicker(session.weston, client, session.output));
        // "Ok" clicked, or pressed by Enter: the keyboard is back in the
        // window once the picker has gone.
        if (run % 2)
            CHECKED(Click(client + kButton1.center()));
        else
            CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        CHECKED(session.program.ExpectSuccess(1000));
        CHECKED(ExpectGuardQuiet(session.probe));
    }
}

// The program ends with status 0 after "Ok" whether Qt's teardown is
// sound or made to stall; the guard cancels the read Qt abandoned, once,
// while the other thread waits for it, where it stalled.
void TestWayland::teardown_data() {
    QTest::addColumn<bool>("stall");
    QTest::newRow("sound") << false;
    QTest::newRow("stalled") << true;
}

void TestWayland::teardown() {
    QFETCH(bool, stall);
    Nested session;
    session.probe.stall = stall;
    std::optional<QPoint> image;
    CHECKED(ShowNested(session, "shown", &image));
    CHECKED(Click(*image - kImage1.topLeft() + kButton1.center()));
    CHECKED(session.program.ExpectSuccess(kWaitMs));
    if (stall)
        QCOMPARE(session.probe.Cancels(), QStringList{kRightfulCancel});
    else
        CHECKED(ExpectGuardQuiet(session.probe));
}

// On an output of scale 2 the window is drawn at the output's own
// pixels: the plot is the one for an image area of 1010 x 770.
void TestWayland::scaleTwo() {
    nested_ = false;
    Weston weston;
    QString error;
    QVERIFY2(
        weston.Start({QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--scale=2"),
                      QStringLiteral("--width=1400"), QStringLiteral("--height=1000")},
                     QString(), &error),
        qPrintable(error));
    e2e::Program program;
    CHECKED(Start(program, weston.Runtime(), QString()));
    std::optional<QPoint> image;
    CHECKED(image = WaitForPlot(weston, program, plot1010_, kNavy, "shown", std::nullopt, 2));
}

// Nothing on standard error at a start that goes well, in the cases
// where something beneath the program would speak: an X display that
// refuses the program (it has no cookie for it), where the program goes
// on to native Wayland; and a character type other than UTF-8, which Qt
// would switch from itself with a warning, on native Wayland and on
// X11 (XWayland).
void TestWayland::quietStart_data() {
    QTest::addColumn<QString>("x");             // "refusing", "xwayland"; empty: no X display
    QTest::addColumn<QStringList>("settings");  // as Start takes them
    QTest::newRow("an X server refuses, native Wayland") << "refusing" << QStringList();
    QTest::newRow("LANG=C, native Wayland")
        << "" << QStringList{QStringLiteral("LC_ALL="), QStringLiteral("LANG=C")};
    QTest::newRow("LC_ALL=C, native Wayland") << "" << QStringList{QStringLiteral("LC_ALL=C")};
    QTest::newRow("LANG=C, XWayland")
        << "xwayland" << QStringList{QStringLiteral("LC_ALL="), QStringLiteral("LANG=C")};
}

void TestWayland::quietStart() {
    QFETCH(QString, x);
    QFETCH(QStringList, settings);
    nested_ = false;
    QString error;
    QTemporaryDir authority;
    e2e::XServer refusing;
    QString display;
    if (x == QLatin1String("refusing")) {
        const QString cookie = authority.filePath(QStringLiteral("cookie"));
        QVERIFY2(WriteCookie(cookie, &error), qPrintable(error));
        QVERIFY2(refusing.Start(&error, {QStringLiteral("-auth"), cookie}), qPrintable(error));
        display = refusing.Display();
    }
    Weston weston;
    QStringList options{QStringLiteral("--backend=headless-backend.so"),
                        QStringLiteral("--width=1280"), QStringLiteral("--height=1024")};
    if (x == QLatin1String("xwayland"))
        options << QStringLiteral("--xwayland");
    QVERIFY2(weston.Start(options, QString(), &error), qPrintable(error));
    if (x == QLatin1String("xwayland")) {
        const QString why = WaitFor([&] {
            display = weston.XWaylandDisplay();
            return display.isEmpty() ? QStringLiteral("weston did not say where XWayland listens")
                                     : QString();
        });
        QVERIFY2(why.isEmpty(), qPrintable(why + weston.Log()));
    }
    e2e::Program program;
    CHECKED(Start(program, weston.Runtime(), display, nullptr, settings));
    CHECKED(WaitForPlot(weston, program, plot505_, kNavy, "shown"));
    QCOMPARE(program.Errors(), QString());
}

// With an X display at hand (weston's XWayland) the program takes X11;
// the picker cancelled with Escape gives the focus back to the window,
// where Enter ends the program. Under QT_SCALE_FACTOR, alone and with a
// desktop resolution (Xft.dpi), the window is the layout's for that
// resolution scaled by the factor, and the picker opens and closes as
// unscaled. (weston places the picker itself, as its parent's dialog,
// unscaled too: where it goes is weston's, not the program's rule.)
void TestWayland::xwayland_data() {
    QTest::addColumn<double>("factor");  // 0 for none
    QTest::addColumn<int>("dpi");        // Xft.dpi; 0 for none
    // The client area the layout gives at that resolution, in Qt's
    // pixels (as test_scaling has it for each resolution).
    QTest::addColumn<QSize>("layout");
    QTest::newRow("unscaled") << 0.0 << 0 << kClientSize;
    QTest::newRow("QT_SCALE_FACTOR=2") << 2.0 << 0 << kClientSize;
    QTest::newRow("QT_SCALE_FACTOR=1.5, Xft.dpi 144") << 1.5 << 144 << QSize(960, 615);
}

void TestWayland::xwayland() {
    QFETCH(double, factor);
    QFETCH(int, dpi);
    QFETCH(QSize, layout);
    e2e::XServer x;
    Weston weston;
    quint32 output = 0;
    CHECKED(StartNested(x, weston, {QStringLiteral("--xwayland")}, &output));
    // weston starts XWayland with its first X client; it says where.
    QString xwayland;
    QString why = WaitFor([&] {
        xwayland = weston.XWaylandDisplay();
        return xwayland.isEmpty() ? QStringLiteral("weston did not say where XWayland listens")
                                  : QString();
    });
    QVERIFY2(why.isEmpty(), qPrintable(why + weston.Log()));
    // What is asked of XWayland's X server itself, on its display;
    // xdotool works on the nested weston's.
    const auto onXWayland = [&](const std::function<void()> &ask) {
        qputenv("DISPLAY", xwayland.toLocal8Bit());
        ask();
        qputenv("DISPLAY", x.Display().toLocal8Bit());
    };
    QString error;
    if (dpi)
        onXWayland([&] {
            QVERIFY2(e2e::SetResources("Xft.dpi:\t" + QByteArray::number(dpi) + "\n", &error),
                     qPrintable(error));
        });
    if (QTest::currentTestFailed())
        return;

    e2e::Program program;
    QStringList settings;
    if (factor)
        settings << QStringLiteral("QT_SCALE_FACTOR=") + QString::number(factor);
    CHECKED(Start(program, weston.Runtime(), xwayland, nullptr, settings));
    if (!factor) {
        std::optional<QPoint> image;
        CHECKED(image = WaitForPlot(weston, program, plot505_, kNavy, "shown"));
        const QPoint client = *image - kImage1.topLeft();
        // The window is an X window: the program chose xcb.
        onXWayland([&] {
            QVERIFY2(!e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid()).isEmpty(),
                     "the window is not an X window on XWayland");
        });
        if (QTest::currentTestFailed())
            return;
        CHECKED(OpenAndCancelPicker(weston, client, output));
    } else {
        CHECKED(ScaledPicker(weston, program, onXWayland, factor, layout));
    }
    CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    CHECKED(program.ExpectSuccess(kWaitMs));
}

// After a teardown not made to stall, the guard cancels nothing, unless
// the race happened by itself (rarely; it says so): a cancel where no
// thread waits would take a reader off the display that another still
// counts on, and one after the teardown touches a display already gone.
void TestWayland::ExpectGuardQuiet(const TeardownProbe &probe) {
    const QStringList cancels = probe.Cancels();
    if (cancels == QStringList{kRightfulCancel}) {
        qInfo("Qt's teardown stalled by itself, and the guard ended it");
        return;
    }
    QVERIFY2(cancels.isEmpty(), qPrintable(QStringLiteral("after a sound teardown the guard %1")
                                               .arg(cancels.join(QLatin1String("; ")))));
}

// Starts a nested session and the program in it with no X display (it
// takes native Wayland itself), with the session's teardown probe, and
// waits for its plot; *image: where the image area is.
void TestWayland::ShowNested(Nested &session, const QString &when, std::optional<QPoint> *image) {
    CHECKED(StartNested(session.x, session.weston, {}, &session.output));
    CHECKED(Start(session.program, session.weston.Runtime(), QString(), &session.probe));
    CHECKED(*image = WaitForPlot(session.weston, session.program, plot505_, kNavy, when));
}

// An Xvfb, and weston drawing into it; output: weston's X window.
void TestWayland::StartNested(e2e::XServer &x, Weston &weston, const QStringList &extra,
                              quint32 *output) {
    QString error;
    QVERIFY2(x.Start(&error), qPrintable(error));
    nested_ = true;
    // xdotool works on this display.
    qputenv("DISPLAY", x.Display().toLocal8Bit());
    QVERIFY2(
        weston.Start(QStringList{QStringLiteral("--backend=x11-backend.so"),
                                 QStringLiteral("--width=1280"), QStringLiteral("--height=1024")} +
                         extra,
                     x.Display(), &error),
        qPrintable(error));
    const QString why = WaitFor([&] {
        const e2e::ToolResult found = e2e::Xdotool(
            {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("^Weston")});
        *output = found.output.split('\n').front().trimmed().toUInt();
        return *output ? QString()
                       : QStringLiteral("weston's window did not appear: %1 %2")
                             .arg(found.error, weston.Log());
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The pointer off in a corner, since weston draws it into its
    // screenshots.
    CHECKED(ExpectXdotool({QStringLiteral("windowfocus"), QString::number(*output)}));
    CHECKED(ExpectXdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    CHECKED(ExpectXdotool(
        {QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")}));
}

// A screenshot of weston's output. Nested weston sometimes leaves a newly
// mapped window off its output until some input comes: the pointer, in
// its corner, is moved by a pixel and back first.
std::optional<QImage> TestWayland::Screenshot(Weston &weston, QString *error) {
    if (nested_)
        for (const char *step : {"-1", "1"}) {
            const e2e::ToolResult moved =
                e2e::Xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                              QLatin1String(step), QLatin1String(step)});
            if (!moved.ok) {
                *error = moved.error;
                return std::nullopt;
            }
        }
    return weston.Screenshot(error);
}

// Whether the picker is on the screen: its preview of the current
// colour, a solid field larger than anything of that colour in the main
// window (the swatch is 17 pixels high, the plot is drawn in lines). The
// window's title bar cannot tell: Qt's own Wayland decoration is painted
// again only with the window's contents, and under Qt 6.8 nothing in the
// window is painted again when it loses the focus, so its title bar
// stays drawn active while the picker has the focus.
bool TestWayland::PickerShown(const QImage &shot, QRgb current) {
    constexpr int kField = 40, kStep = 16;  // the preview is 56 wide and more
    const QRgb want = current & 0xFFFFFFu;
    for (int y = 0; y + kField <= shot.height(); y += kStep)
        for (int x = 0; x + kField <= shot.width(); x += kStep) {
            bool solid = true;
            for (int dy = 0; solid && dy < kField; ++dy) {
                const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y + dy));
                for (int dx = 0; solid && dx < kField; ++dx)
                    solid = (line[x + dx] & 0xFFFFFFu) == want;
            }
            if (solid)
                return true;
        }
    return false;
}

// Waits until the picker, preset to current, is on the screen, or gone.
void TestWayland::WaitForPicker(Weston &weston, QRgb current, bool shown, const char *when) {
    QImage shot;
    const QString why = WaitFor([&]() -> QString {
        QString error;
        const std::optional<QImage> taken = Screenshot(weston, &error);
        if (!taken)
            return error;
        shot = *taken;
        return PickerShown(shot, current) == shown
                   ? QString()
                   : QString::fromLatin1(shown ? "no picker preset to %1 on the screen"
                                               : "the picker preset to %1 is still on the "
                                                 "screen")
                         .arg(RgbText(current));
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(
            QStringLiteral("%1: %2; %3")
                .arg(QLatin1String(when), why, SaveScreenshot(shot, QLatin1String(when)))));
}

// Clicks the underside swatch and waits for the picker, preset to navy.
// The keyboard stays with weston's X window, so that keys sent there go
// to whichever window weston gave the focus.
void TestWayland::OpenPicker(Weston &weston, QPoint client, quint32 output) {
    CHECKED(Click(client + kStaticText3.center()));
    CHECKED(ExpectXdotool(
        {QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")}));
    CHECKED(ExpectXdotool({QStringLiteral("windowfocus"), QString::number(output)}));
    CHECKED(WaitForPicker(weston, kNavy, true, "picker opened"));
}

// Under a scale factor on XWayland: the window at the layout's size
// scaled, and the picker, opened by its key (the swatches may lie past
// the output's edge), then cancelled with Escape. onXWayland runs what
// asks XWayland's X server.
void TestWayland::ScaledPicker(Weston &weston, e2e::Program &program,
                               const std::function<void(const std::function<void()> &)> &onXWayland,
                               double factor, QSize layout) {
    quint32 window = 0;
    std::optional<QRect> client;
    QString why;
    onXWayland([&] {
        why = WaitFor(
            [&] {
                if (!program.Running())
                    return QStringLiteral("the program ended: %1").arg(program.Errors());
                const QList<quint32> found =
                    e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid());
                window = found.size() == 1 ? found.front() : 0;
                return window ? QString()
                              : QStringLiteral("the window is not an X window on XWayland");
            },
            kShowMs);
        if (why.isEmpty())
            client = e2e::ClientGeometry(window, &why);
    });
    QVERIFY2(client, qPrintable(why));
    QCOMPARE(client->size(), (QSizeF(layout) * factor).toSize());
    // A click on the plot gives the window weston's keyboard focus.
    CHECKED(Click(client->topLeft() + QPoint(40, 40)));
    CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}));
    CHECKED(WaitForPicker(weston, kNavy, true, "picker opened"));
    CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    CHECKED(WaitForPicker(weston, kNavy, false, "picker cancelled"));
}

// Opens the picker and cancels it with Escape, which only the picker
// takes: it goes away.
void TestWayland::OpenAndCancelPicker(Weston &weston, QPoint client, quint32 output) {
    CHECKED(OpenPicker(weston, client, output));
    CHECKED(ExpectXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    CHECKED(WaitForPicker(weston, kNavy, false, "picker cancelled"));
}

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"
