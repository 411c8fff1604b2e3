// End to end on the desktops people run: the real program in an Xvfb of its
// own, under one window manager from the table below (or none), driven
// from outside with xdotool and checked by what the X server reports.
//
// One executable serves every desktop; its first argument names the
// desktop, and ctest runs it once for each (tests/CMakeLists.txt), so that
// each desktop has its own X server and window manager, started here and
// ended here, also when a check fails.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QScopeGuard>
#include <QSizeF>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "e2e/design_layout.h"
#include "e2e/desktop_main.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/window_manager.h"
#include "e2e/x_windows.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::kWaitMs;
using e2e::WaitFor;

// A desktop: the window manager's command, none for a bare X server, what
// it needs in the test's configuration directory first, if anything (why
// not, empty on success), and whether it answers a request for a window's
// frame extents, by which the tests know it has caught up.
struct Desktop {
    const char *name;
    QStringList command;
    QString (*setUp)(const QDir &config) = nullptr;
    bool answersFrameRequest = true;
    // Whether it may place a new window itself as it maps it, wherever the
    // window asked to go: the program can then only move the picker once it
    // is mapped, and on no opening is it mapped in its place for sure.
    bool placesAtMapping = false;
};

// i3's default configuration as Debian installs it, without its first-run
// wizard, which would otherwise offer to write one.
QString SetUpI3(const QDir &config) {
    QFile system(QStringLiteral("/etc/i3/config"));
    if (!system.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read i3's default configuration %1: %2")
            .arg(system.fileName(), system.errorString());
    QByteArray text;
    for (const QByteArray &line : system.readAll().split('\n'))
        if (!line.trimmed().startsWith("exec i3-config-wizard"))
            text += line + '\n';
    if (!config.mkpath(QStringLiteral("i3")))
        return QStringLiteral("cannot make %1").arg(config.filePath(QStringLiteral("i3")));
    QFile own(config.filePath(QStringLiteral("i3/config")));
    if (!own.open(QIODevice::WriteOnly) || own.write(text) != text.size())
        return QStringLiteral("cannot write %1: %2").arg(own.fileName(), own.errorString());
    return QString();
}

const Desktop kDesktops[] = {
    // A kiosk, or an X session of this program alone.
    {"bare", {}},
    {"openbox", {QStringLiteral("openbox"), QStringLiteral("--sm-disable")}},
    // GNOME's window manager before mutter, and MATE's.
    {"metacity", {QStringLiteral("metacity")}},
    // A tiling window manager, which floats a window of fixed size. It
    // states no frame extents, and frames a new window where its client
    // area asked to go.
    {"i3", {QStringLiteral("i3")}, SetUpI3},
    // A tiling window manager configured in Lua, in its default
    // configuration: its first layout floats every window, and it places a
    // new one where it overlaps no other as it maps it. It states frame
    // extents but does not answer a request for them.
    {"awesome", {QStringLiteral("awesome")}, nullptr, false, true},
    // The tests' own (tools/late_frame_wm.cpp): it states a window's frame
    // only after it has mapped the window, frames a dialog unlike a normal
    // window, and gives the keyboard back to nobody when a window closes.
    {"late-frame", {QStringLiteral(LATE_FRAME_WM_BINARY)}},
    // Not mutter (GNOME's, in its X11 mode): mutter 43 passes these tests
    // in most runs, but in about one in thirty the first click on a swatch
    // reaches no window of the program (not even the pointer's entering
    // it), although the pointer is over the swatch and the window has the
    // focus; no picker opens. A second click opens it, and by then nobody
    // holds a grab, so something in mutter takes the pointer for a moment
    // after a window is mapped. It also dies of the BadWindow that metacity
    // dies of (see init() below).
};

using namespace e2e::layout;
// A key held down this long repeats (the X server's default delay is 660 ms).
constexpr int kHoldMs = 1000;

// How soon after the picker is mapped its frame must be in place.
constexpr int kPlacedWithinMs = 200;
// How long the picker is watched after it is mapped: long enough for a
// late correction (or a window manager's own move) to show.
constexpr int kWatchPickerMs = 600;

// Where the picker is expected: the monitor its rule centres it on, how
// many device pixels the window's controls have for one of the design's,
// and how far from the rule its frame may be.
struct PickerScreen {
    QRect monitor = kScreen;
    double scale = 1;
    int slack = 0;
};

// Whether frame is the size of rule and at most slack pixels off it.
bool Near(const QRect &frame, const QRect &rule, int slack) {
    return frame.size() == rule.size() && std::abs(frame.left() - rule.left()) <= slack &&
           std::abs(frame.top() - rule.top()) <= slack;
}

QString Rect(const QRect &r) {
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Starts the program, with extra in its environment, and waits for its
// window to be viewable.
void Start(e2e::Program &program, const QProcessEnvironment &extra = {}) {
    const QString why = program.StartOnX(
        [&program](QString *error) { return e2e::ViewableWindows(program.Pid(), error); },
        QStringLiteral("of the program"), extra);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// One look at the picker's frame, so many milliseconds after it was
// first seen mapped.
struct Sample {
    qint64 ms = 0;
    QRect frame;
};

// The frames seen, each with when it was first seen.
QString History(const QList<Sample> &samples) {
    QStringList seen;
    for (int i = 0; i < samples.size(); ++i)
        if (i == 0 || samples[i].frame != samples[i - 1].frame)
            seen << QStringLiteral("%1 from %2 ms").arg(Rect(samples[i].frame)).arg(samples[i].ms);
    return seen.join(QStringLiteral(", "));
}

}  // namespace

class TestWm : public QObject {
    Q_OBJECT

public:
    // manager runs desktop's window manager; null for a bare server.
    TestWm(const Desktop &desktop, e2e::WindowManager *manager)
        : desktop_(desktop), manager_(manager) {}

private:
    const Desktop &desktop_;
    e2e::WindowManager *manager_;
    bool Bare() const { return manager_ == nullptr; }

    // The rows of a test that holds Enter: the main keyboard's and the
    // keypad's, which press "Ok" alike.
    static void EnterKeys() {
        QTest::addColumn<QString>("key");
        QTest::newRow("Enter") << QStringLiteral("Return");
        QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
    }

    // Presses key (xdotool's name) for whichever window has the focus.
    static void Key(const QString &key) {
        const e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("key"), key});
        QVERIFY2(typed.ok, qPrintable(typed.error));
    }

    // Holds key (xdotool's name) down for ms, for whichever window has the
    // focus; what(), when given, is asked all along and stops the hold at
    // its first complaint, which fails the test once the key is up.
    static void Hold(const QString &key, int ms, const std::function<QString()> &what = {}) {
        e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("keydown"), key});
        QVERIFY2(typed.ok, qPrintable(typed.error));
        QString complaint;
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < ms && complaint.isEmpty()) {
            QTest::qWait(10);
            if (what)
                complaint = what();
        }
        typed = e2e::Xdotool({QStringLiteral("keyup"), key});
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
        QVERIFY2(typed.ok, qPrintable(typed.error));
    }

    // A screenshot of one area of the screen, or nothing with *error.
    static std::optional<QImage> ScreenArea(QRect area, QString *error) {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            *error = dir.errorString();
            return std::nullopt;
        }
        const QString path = dir.filePath(QStringLiteral("area.png"));
        const e2e::ToolResult grab =
            e2e::RunTool(QStringLiteral(GRAB_SCREEN_BINARY), nullptr,
                         {path, QString::number(area.x()), QString::number(area.y()),
                          QString::number(area.width()), QString::number(area.height())});
        if (!grab.ok) {
            *error = QStringLiteral("no screenshot: %1").arg(grab.error);
            return std::nullopt;
        }
        const QImage shot(path);
        if (shot.isNull()) {
            *error = QStringLiteral("the screenshot %1 cannot be read").arg(path);
            return std::nullopt;
        }
        return shot;
    }

    // Waits until window has the keyboard focus, given by the window
    // manager or taken by the program, never by the test.
    static void ExpectFocusOn(quint32 window, const char *what) {
        e2e::ExpectSoon([&] { return e2e::FocusIs(window, what); });
    }

    // Empty where a key xdotool has just pressed went to window: xdotool
    // ends only once the X server has answered it (it closes its display
    // with a round trip), so the press has gone to the window that had the
    // focus then; this asks the server, after that, which one has it.
    static QString PressedIn(quint32 window) {
        return e2e::FocusIs(window, "the other program as the key went down");
    }

    // Starts another program's window (xmessage) and gives it the keyboard
    // focus; its window in *window. other ends with the test.
    static void FocusAnotherProgram(QProcess &other, quint32 *window) {
        e2e::EndsWithTest(other);
        other.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-title"), QStringLiteral("another program"),
                     QStringLiteral("-geometry"), QStringLiteral("+0+0"),
                     QStringLiteral("another program")});
        QVERIFY2(other.waitForStarted(kWaitMs), qPrintable(other.errorString()));
        CHECKED(e2e::ExpectSoon([&] {
            const QList<quint32> found =
                e2e::VisibleWindows(QStringLiteral("^another program$"), other.processId());
            *window = found.size() == 1 ? found.front() : 0;
            return *window ? QString() : QStringLiteral("xmessage shows no window");
        }));
        CHECKED(e2e::GiveFocus(*window));
        CHECKED(ExpectFocusOn(*window, "the other program"));
    }

    // Clicks "График (низ)" and watches the picker it opens from the moment
    // it is mapped; fails the test where its placement is wrong. Its
    // window and frame are returned in *picker and *frame. The
    // pointer goes back to the screen's corner at once: left on the swatch,
    // it would show the swatch's tool tip, a window of the program's own.
    // again: the picker was open before, and the program knows by now where
    // the window manager puts it, so it is mapped in its place and never
    // moves after, by what the X server tells of every place it takes.
    static void OpenPicker(const e2e::Program &program, quint32 *picker, QRect *frame,
                           const PickerScreen &screen = {}, bool again = false) {
        e2e::TopLevelWatch watch;
        QString watching;
        QVERIFY2(watch.Start(&watching), qPrintable(watching));
        const QPoint swatch = (QPointF(kStaticText3.center()) * screen.scale).toPoint();
        const e2e::ToolResult clicked =
            e2e::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                          QString::number(program.Window()), QString::number(swatch.x()),
                          QString::number(swatch.y()), QStringLiteral("click"), QStringLiteral("1"),
                          QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY2(clicked.ok, qPrintable(clicked.error));
        *picker = 0;
        QString error;
        const QDeadlineTimer opened(kWaitMs);
        while (*picker == 0 && !opened.hasExpired()) {
            for (const quint32 w : e2e::ViewableWindows(program.Pid(), &error))
                if (w != program.Window())
                    *picker = w;
            if (*picker == 0)
                QThread::msleep(2);
        }
        if (*picker == 0)
            QFAIL(qPrintable(QStringLiteral("no colour picker was mapped within %1 s %2")
                                 .arg(kWaitMs / 1000)
                                 .arg(error)));
        QElapsedTimer since;
        since.start();
        QList<Sample> samples;
        while (since.elapsed() < kWatchPickerMs) {
            const std::optional<QRect> seen = e2e::FrameGeometry(*picker, &error);
            QVERIFY2(seen, qPrintable(error));
            samples << Sample{since.elapsed(), *seen};
            QThread::msleep(5);
        }
        // The rule by the frame's final size.
        *frame = samples.back().frame;
        const QRect rule = PickerRule(screen.monitor, frame->size());
        qsizetype placed = 0;
        while (placed < samples.size() && !Near(samples[placed].frame, rule, screen.slack))
            ++placed;
        if (placed == samples.size() || samples[placed].ms > kPlacedWithinMs)
            QFAIL(qPrintable(
                QStringLiteral("the picker's frame was not at %1 within %2 ms of being mapped: %3")
                    .arg(Rect(rule))
                    .arg(kPlacedWithinMs)
                    .arg(History(samples))));
        for (qsizetype i = placed; i < samples.size(); ++i)
            if (!Near(samples[i].frame, rule, screen.slack))
                QFAIL(qPrintable(QStringLiteral("the picker's frame left its place %1: %2")
                                     .arg(Rect(rule), History(samples))));
        if (!again)
            return;
        const std::optional<QList<QRect>> shown = watch.Shown(*picker, &error);
        QVERIFY2(shown, qPrintable(error));
        QVERIFY2(!shown->isEmpty(), "the X server told of no mapping of the picker");
        QStringList places;
        for (const QRect &place : *shown)
            places << Rect(place);
        QVERIFY2(shown->count(shown->front()) == shown->size(),
                 qPrintable(QStringLiteral("the picker was mapped at %1 and moved after: %2")
                                .arg(Rect(shown->front()), places.join(QStringLiteral(", ")))));
    }

    // The rows of a test that holds a swatch's shortcut.
    static void ShortCutKeys() {
        QTest::addColumn<QString>("key");
        QTest::newRow("Ctrl+1") << QStringLiteral("ctrl+1");
        QTest::newRow("Ctrl+2") << QStringLiteral("ctrl+2");
        QTest::newRow("Ctrl+3") << QStringLiteral("ctrl+3");
    }

    // The program's windows other than its main one, as seen again and
    // again: how often one was newly mapped, and the one seen last.
    struct Openings {
        const e2e::Program &program;
        int count = 0;
        quint32 picker = 0;

        // Looks once; complains of a second opening.
        QString Look() {
            QString error;
            quint32 shown = 0;
            for (const quint32 w : e2e::ViewableWindows(program.Pid(), &error))
                if (w != program.Window())
                    shown = w;
            if (shown != 0 && picker == 0)
                ++count;
            picker = shown;
            return count > 1 ? QStringLiteral("the picker opened %1 times").arg(count) : error;
        }
    };

    // Clicks the picker's last button (its OK or its Cancel, whichever the
    // platform puts last): either closes it.
    static QString ClickLastButton(quint32 picker) {
        QString error;
        const std::optional<QRect> client = e2e::ClientGeometry(picker, &error);
        if (!client)
            return error;
        const QPoint button = client->bottomRight() - QPoint(50, 24);
        const e2e::ToolResult clicked =
            e2e::Xdotool({QStringLiteral("mousemove"), QString::number(button.x()),
                          QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1"),
                          QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        return clicked.ok ? QString() : clicked.error;
    }

    // Waits until the window manager has handled every request of the
    // test's so far: it maps a new window (xmessage's) only as it handles
    // that window's map request, which the X server sent it after them.
    static void ExpectWmCaughtUp() {
        QProcess other;
        e2e::EndsWithTest(other);
        other.start(
            QStringLiteral("xmessage"),
            {QStringLiteral("-title"), QStringLiteral("caught up"), QStringLiteral("-geometry"),
             QStringLiteral("+0+0"), QStringLiteral("caught up")});
        QVERIFY2(other.waitForStarted(kWaitMs), qPrintable(other.errorString()));
        CHECKED(e2e::ExpectSoon([&] {
            return e2e::VisibleWindows(QStringLiteral("^caught up$"), other.processId()).isEmpty()
                       ? QStringLiteral("the window manager mapped no new window")
                       : QString();
        }));
        e2e::EndProcess(other);
    }

    // Waits until the program, its window holding the keyboard focus, has
    // handled every key event before this, and fails with ended where it
    // is gone: Ctrl+3 pressed now opens the picker only once the program
    // has handled every key event the X server sent it before (the server
    // and Qt deliver them in order), and only where the program still runs.
    // The picker is closed again with Escape.
    static void ExpectKeysHandled(const e2e::Program &program, const char *ended) {
        CHECKED(Key(QStringLiteral("ctrl+3")));
        Openings openings{program};
        CHECKED(e2e::ExpectSoon([&] {
            if (!program.Running())
                return QLatin1String(ended) + QStringLiteral(" (Ctrl+3 after it opened nothing)");
            openings.Look();
            return openings.picker ? QString() : QStringLiteral("Ctrl+3 opened no picker");
        }));
        CHECKED(ExpectFocusOn(openings.picker, "the picker"));
        CHECKED(Key(QStringLiteral("Escape")));
        CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void window();
    void pickerPlacementAndFocus();
    void scaleFactors_data();
    void scaleFactors();
    void keys_data();
    void keys();
    void heldKeys_data();
    void heldKeys();
    void heldEnterConfirmsPicker_data();
    void heldEnterConfirmsPicker();
    void enterPressedElsewhere_data();
    void enterPressedElsewhere();
    void shortCuts_data();
    void shortCuts();
    void heldShortCut_data();
    void heldShortCut();
    void shortCutPressedElsewhere_data();
    void shortCutPressedElsewhere();
    void closeBox();
};

void TestWm::initTestCase() {
    qInfo("desktop: %s", desktop_.name);
}

// Every Qt program, as it ends, creates a window and destroys it at once
// (its X connection wakes its own reader thread that way). Now and then
// metacity handles that window's creation after it is gone, without
// trapping the error, and dies of BadWindow. That is the window
// manager's fault and not what these tests are about: once a test is
// over, the window manager is waited for, and the next test starts with
// a new one where it has ended. One that ends during a test fails the
// checks that need it.
void TestWm::init() {
    if (Bare() || manager_->Running())
        return;
    qWarning("%s ended after the test before (its messages are above); starting it again",
             desktop_.name);
    QString error;
    QVERIFY2(manager_->Start(desktop_.command, &error), qPrintable(error));
}

void TestWm::cleanup() {
    QString error;
    if (!Bare() && desktop_.answersFrameRequest && !manager_->CaughtUp(&error))
        qWarning("%s", qPrintable(error));
}

// The outer frame where the window asks for it, the client area as
// designed, and a size that stays.
void TestWm::window() {
    e2e::Program program;
    CHECKED(Start(program));
    QString error;
    std::optional<QRect> frame = e2e::FrameGeometry(program.Window(), &error);
    QVERIFY2(frame, qPrintable(error));
    QCOMPARE(frame->topLeft(), kPosition);
    std::optional<QRect> client = e2e::ClientGeometry(program.Window(), &error);
    QVERIFY2(client, qPrintable(error));
    QCOMPARE(client->size(), kClientSize);

    const std::optional<e2e::SizeHints> hints = e2e::NormalHints(program.Window(), &error);
    QVERIFY2(hints, qPrintable(error));
    QCOMPARE(hints->min.value_or(QSize()), kClientSize);
    QCOMPARE(hints->max.value_or(QSize()), kClientSize);

    // Another program asks for a larger window; the window manager
    // refuses by the size hints. Without one the X server would grant
    // it: nothing there enforces a window's hints.
    if (Bare())
        return;
    QVERIFY2(e2e::RequestResize(program.Window(), QSize(800, 600), &error), qPrintable(error));
    CHECKED(ExpectWmCaughtUp());
    client = e2e::ClientGeometry(program.Window(), &error);
    QVERIFY2(client, qPrintable(error));
    QCOMPARE(client->size(), kClientSize);
    frame = e2e::FrameGeometry(program.Window(), &error);
    QVERIFY2(frame, qPrintable(error));
    QCOMPARE(frame->topLeft(), kPosition);
}

// The picker's frame placed by the rule from the moment it is mapped,
// on the first opening and on the next, where it is mapped in place and
// stays there; after it closes, cancelled
// (Escape) or confirmed (Enter), the keyboard is back in the window, so
// that Enter then ends the program.
void TestWm::pickerPlacementAndFocus() {
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    const QString closings[] = {QStringLiteral("Escape"), QStringLiteral("Return")};
    QRect frames[2];
    for (int i = 0; i < 2; ++i) {
        quint32 picker = 0;
        CHECKED(OpenPicker(program, &picker, &frames[i], {}, i > 0 && !desktop_.placesAtMapping));
        CHECKED(ExpectFocusOn(picker, "the picker"));
        CHECKED(Key(closings[i]));
        CHECKED(e2e::ExpectSoon([&] {
            QString error;
            return e2e::ViewableWindows(program.Pid(), &error).contains(picker)
                       ? QStringLiteral("the picker stayed open after %1").arg(closings[i])
                       : error;
        }));
        CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    }
    QCOMPARE(frames[1], frames[0]);
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// Under QT_SCALE_FACTOR, alone and with a desktop resolution (Xft.dpi),
// the window is Qt's scaling of the window at that resolution: its frame
// where it asks to be, in Qt's pixels, its client area the layout's for
// the resolution, both scaled by the factor. The picker is placed by its
// rule in the screen's own pixels. Under openbox alone, on a screen of
// its own large enough for the window at twice its size.
void TestWm::scaleFactors_data() {
    if (std::strcmp(desktop_.name, "openbox") != 0)
        QSKIP("the scale factors are tried under openbox alone");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("dpi");  // Xft.dpi; 0 for none
    // The client area the layout gives at that resolution, in Qt's
    // pixels (as test_scaling has it for each resolution).
    QTest::addColumn<QSize>("layout");
    QTest::newRow("1.25") << 1.25 << 0 << kClientSize;
    QTest::newRow("1.5") << 1.5 << 0 << kClientSize;
    QTest::newRow("2") << 2.0 << 0 << kClientSize;
    QTest::newRow("1.25, Xft.dpi 192") << 1.25 << 192 << QSize(1200, 769);
    QTest::newRow("1.5, Xft.dpi 144") << 1.5 << 144 << QSize(960, 615);
    QTest::newRow("2, Xft.dpi 120") << 2.0 << 120 << QSize(768, 492);
}

void TestWm::scaleFactors() {
    QFETCH(double, factor);
    QFETCH(int, dpi);
    QFETCH(QSize, layout);
    const QRect monitor(0, 0, 2560, 1600);
    e2e::XServer x;
    QString error;
    QVERIFY2(
        x.Start(&error, {QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("%1x%2x24").arg(monitor.width()).arg(monitor.height())}),
        qPrintable(error));
    const QByteArray display = qgetenv("DISPLAY");
    const auto restore = qScopeGuard([&display] { qputenv("DISPLAY", display); });
    qputenv("DISPLAY", x.Display().toLocal8Bit());
    if (dpi)
        QVERIFY2(e2e::SetResources("Xft.dpi:\t" + QByteArray::number(dpi) + "\n", &error),
                 qPrintable(error));
    e2e::WindowManager manager;
    QVERIFY2(manager.Start(desktop_.command, &error), qPrintable(error));
    e2e::Program program;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(factor));
    CHECKED(Start(program, extra));

    const std::optional<QRect> frame = e2e::FrameGeometry(program.Window(), &error);
    QVERIFY2(frame, qPrintable(error));
    QCOMPARE(frame->topLeft(), (QPointF(kPosition) * factor).toPoint());
    const std::optional<QRect> client = e2e::ClientGeometry(program.Window(), &error);
    QVERIFY2(client, qPrintable(error));
    QCOMPARE(client->size(), (QSizeF(layout) * factor).toSize());

    quint32 picker = 0;
    QRect pickerFrame;
    const double scale = double(client->width()) / kClientSize.width();
    CHECKED(OpenPicker(program, &picker, &pickerFrame, {monitor, scale, 2}));
    CHECKED(ExpectFocusOn(picker, "the picker"));
    CHECKED(Key(QStringLiteral("Escape")));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// Enter or Space, pressed once the window is shown, ends the program:
// the window has the keyboard focus without anyone giving it by hand.
void TestWm::keys_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Enter") << QStringLiteral("Return");
    QTest::newRow("Space") << QStringLiteral("space");
}

void TestWm::keys() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    CHECKED(Key(key));
    CHECKED(program.ExpectSuccess());
}

// Enter or Space held down on the window (past the key's repeat delay)
// ends the program once: with status 0, no error box, nothing said.
void TestWm::heldKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Enter") << QStringLiteral("Return");
    QTest::newRow("Space") << QStringLiteral("space");
}

void TestWm::heldKeys() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    CHECKED(Hold(key, kHoldMs, [&program] {
        QString error;
        const QList<quint32> shown = e2e::ViewableWindows(program.Pid(), &error);
        for (const quint32 w : shown)
            if (w != program.Window())
                return QStringLiteral("the program opened a second window %1").arg(w);
        return QString();
    }));
    CHECKED(program.ExpectSuccess());
    QCOMPARE(program.Errors(), QString());
}

// A colour confirmed in the picker with Enter (or the keypad's Enter)
// held a little long: the picker closes with it, and the key's repeats,
// which then reach the window, press nothing.
void TestWm::heldEnterConfirmsPicker_data() {
    EnterKeys();
}

void TestWm::heldEnterConfirmsPicker() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    quint32 picker = 0;
    QRect frame;
    CHECKED(OpenPicker(program, &picker, &frame));
    CHECKED(ExpectFocusOn(picker, "the picker"));
    // Red is chosen with a click on the picker's red cell among its
    // basic colours, not with the picker's Alt+H: window managers bind
    // Alt and a letter for themselves (i3's default configuration binds
    // Alt+H).
    QString error;
    const std::optional<QImage> shot = ScreenArea(frame, &error);
    QVERIFY2(shot, qPrintable(error));
    const std::optional<QPoint> red = e2e::FindFilled(*shot, kCellInside, kRed);
    if (!red)
        QFAIL(qPrintable(
            QStringLiteral("the picker shows no red cell; ") +
            e2e::SaveScreenshot(*shot, QLatin1String(desktop_.name), QStringLiteral("picker"))));
    const QPoint cell = frame.topLeft() + *red + QPoint(4, 4);
    const e2e::ToolResult clicked =
        e2e::Xdotool({QStringLiteral("mousemove"), QString::number(cell.x()),
                      QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1"),
                      QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY2(clicked.ok, qPrintable(clicked.error));
    // Enter is held only once the picker shows the red clicked: until then
    // the picker holds the colour it opened with, and Enter would confirm
    // that.
    CHECKED(e2e::ExpectSoon([&] {
        QString error;
        const std::optional<QImage> shown = ScreenArea(frame, &error);
        if (!shown)
            return error;
        return e2e::FindFilled(*shown, kPreviewInside, kRed)
                   ? QString()
                   : QStringLiteral("the picker shows no red after a click on its red");
    }));
    CHECKED(Hold(key, kHoldMs));
    CHECKED(e2e::ExpectSoon([&] {
        QString error;
        return e2e::ViewableWindows(program.Pid(), &error).contains(picker)
                   ? QStringLiteral("the picker stayed open after Enter")
                   : error;
    }));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    // Any repeat that got through has ended the program by then.
    CHECKED(
        ExpectKeysHandled(program, "the program ended when the picker was confirmed with Enter"));
    const std::optional<QRect> client = e2e::ClientGeometry(program.Window(), &error);
    QVERIFY2(client, qPrintable(error));
    CHECKED(e2e::ExpectSoon([&] {
        QString why;
        const std::optional<QImage> pixel = ScreenArea(
            QRect(client->topLeft() + kStaticText3.topLeft() + kStaticText3Fill, QSize(1, 1)),
            &why);
        if (!pixel)
            return why;
        const QRgb swatch = pixel->pixel(0, 0) & 0xFFFFFFu;
        return swatch == (kRed & 0xFFFFFFu)
                   ? QString()
                   : QStringLiteral("\"График (низ)\" is %1, not red").arg(e2e::RgbText(swatch));
    }));
    // A new press still ends it.
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// Enter (or the keypad's Enter) pressed in another program's window and
// still held when the focus has moved to ours presses nothing here,
// however long it is held; a new press does.
void TestWm::enterPressedElsewhere_data() {
    EnterKeys();
}

void TestWm::enterPressedElsewhere() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    QProcess other;
    quint32 otherWindow = 0;
    CHECKED(FocusAnotherProgram(other, &otherWindow));
    e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("keydown"), key});
    QVERIFY2(typed.ok, qPrintable(typed.error));
    // The key goes up again whatever happens to the focus.
    QString focused = PressedIn(otherWindow);
    if (focused.isEmpty()) {
        const e2e::ToolResult moved =
            e2e::Xdotool({QStringLiteral("windowfocus"), QString::number(program.Window())});
        focused = moved.ok ? WaitFor([&] { return e2e::FocusIs(program.Window(), "the window"); })
                           : moved.error;
    }
    if (focused.isEmpty())
        QTest::qWait(kHoldMs);
    typed = e2e::Xdotool({QStringLiteral("keyup"), key});
    QVERIFY2(focused.isEmpty(), qPrintable(focused));
    QVERIFY2(typed.ok, qPrintable(typed.error));
    CHECKED(ExpectKeysHandled(program, "the program ended on a key pressed in another window"));
    e2e::EndProcess(other);
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// Each swatch's shortcut opens the picker from the keyboard alone; once
// it is cancelled the keyboard is back on "Ok", so Enter ends the
// program.
void TestWm::shortCuts_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Фон") << QStringLiteral("ctrl+1");
    QTest::newRow("График (верх)") << QStringLiteral("ctrl+2");
    QTest::newRow("График (низ)") << QStringLiteral("ctrl+3");
}

void TestWm::shortCuts() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    CHECKED(Key(key));
    quint32 picker = 0;
    CHECKED(e2e::ExpectSoon([&] {
        QString error;
        for (const quint32 w : e2e::ViewableWindows(program.Pid(), &error))
            if (w != program.Window())
                picker = w;
        return picker ? QString() : QStringLiteral("no picker opened %1").arg(error);
    }));
    CHECKED(ExpectFocusOn(picker, "the picker"));
    CHECKED(Key(QStringLiteral("Escape")));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// A swatch's shortcut held down opens the picker once, however long it
// is held; the picker closed (with the mouse, or Escape) while the key
// is still down does not open again. A new press still opens it.
void TestWm::heldShortCut_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("mouse");  // the picker closed with the mouse, else Escape
    for (const char *digit : {"1", "2", "3"}) {
        const QString key = QStringLiteral("ctrl+") + QLatin1String(digit);
        QTest::addRow("Ctrl+%s, closed with the mouse", digit) << key << true;
        QTest::addRow("Ctrl+%s, closed with Escape", digit) << key << false;
    }
}

void TestWm::heldShortCut() {
    QFETCH(QString, key);
    QFETCH(bool, mouse);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    Openings openings{program};
    e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("keydown"), key});
    QVERIFY2(typed.ok, qPrintable(typed.error));
    // The key goes up again whatever happens.
    const QString held = [&] {
        if (const QString opened = WaitFor([&] {
                const QString complaint = openings.Look();
                return openings.picker ? complaint : QStringLiteral("no picker opened");
            });
            !opened.isEmpty())
            return opened;
        if (const QString focused =
                WaitFor([&] { return e2e::FocusIs(openings.picker, "the picker"); });
            !focused.isEmpty())
            return focused;
        // Escape with Control still down would be Ctrl+Escape: xdotool
        // lets Control go for it and presses it again after.
        // A click that comes while the window manager still moves the
        // picker can miss its button: the mouse tries again.
        const auto closed = [&] {
            const QString complaint = openings.Look();
            if (!complaint.isEmpty())
                return complaint;
            return openings.picker ? QStringLiteral("the picker stayed open") : QString();
        };
        QString shut = QStringLiteral("the picker was not closed");
        for (int attempt = 0; attempt < (mouse ? 3 : 1) && !shut.isEmpty(); ++attempt) {
            if (mouse) {
                if (const QString clicked = ClickLastButton(openings.picker); !clicked.isEmpty())
                    return clicked;
            } else {
                const e2e::ToolResult escaped =
                    e2e::Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                  QStringLiteral("Escape")});
                if (!escaped.ok)
                    return escaped.error;
            }
            shut = WaitFor(closed, mouse ? kWaitMs / 3 : kWaitMs);
            if (openings.count > 1)
                return shut;
        }
        if (!shut.isEmpty())
            return shut;
        // Held on, past the key's repeat delay, with the focus back on
        // the window.
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < kHoldMs) {
            QTest::qWait(10);
            if (const QString complaint = openings.Look(); openings.count > 1)
                return complaint;
        }
        return QString();
    }();
    typed = e2e::Xdotool({QStringLiteral("keyup"), key});
    QVERIFY2(held.isEmpty(), qPrintable(held));
    QVERIFY2(typed.ok, qPrintable(typed.error));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    CHECKED(Key(key));
    CHECKED(e2e::ExpectSoon([&] {
        openings.Look();
        return openings.picker ? QString() : QStringLiteral("a new press opened no picker");
    }));
    CHECKED(ExpectFocusOn(openings.picker, "the picker"));
    CHECKED(Key(QStringLiteral("Escape")));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// A swatch's shortcut pressed in another program's window and still
// held when the focus has moved to ours opens nothing, however long it
// is held; a new press does.
void TestWm::shortCutPressedElsewhere_data() {
    ShortCutKeys();
}

void TestWm::shortCutPressedElsewhere() {
    QFETCH(QString, key);
    e2e::Program program;
    CHECKED(Start(program));
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    QProcess other;
    quint32 otherWindow = 0;
    CHECKED(FocusAnotherProgram(other, &otherWindow));
    Openings openings{program};
    e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("keydown"), key});
    QVERIFY2(typed.ok, qPrintable(typed.error));
    // The key goes up again whatever happens to the focus.
    const QString held = [&] {
        if (const QString pressed = PressedIn(otherWindow); !pressed.isEmpty())
            return pressed;
        const e2e::ToolResult moved =
            e2e::Xdotool({QStringLiteral("windowfocus"), QString::number(program.Window())});
        if (!moved.ok)
            return moved.error;
        if (const QString focused =
                WaitFor([&] { return e2e::FocusIs(program.Window(), "the window"); });
            !focused.isEmpty())
            return focused;
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < kHoldMs) {
            QTest::qWait(10);
            openings.Look();
            if (openings.count > 0)
                return QStringLiteral("a key pressed in another window opened the picker");
        }
        return QString();
    }();
    typed = e2e::Xdotool({QStringLiteral("keyup"), key});
    QVERIFY2(held.isEmpty(), qPrintable(held));
    QVERIFY2(typed.ok, qPrintable(typed.error));
    e2e::EndProcess(other);
    CHECKED(ExpectFocusOn(program.Window(), "the window"));
    CHECKED(Key(key));
    CHECKED(e2e::ExpectSoon([&] {
        openings.Look();
        return openings.picker ? QString() : QStringLiteral("a new press opened no picker");
    }));
    CHECKED(ExpectFocusOn(openings.picker, "the picker"));
    CHECKED(Key(QStringLiteral("Escape")));
    CHECKED(ExpectFocusOn(program.Window(), "the window after the picker closed"));
    CHECKED(Key(QStringLiteral("Return")));
    CHECKED(program.ExpectSuccess());
}

// The close box: the window manager's WM_DELETE_WINDOW request.
void TestWm::closeBox() {
    e2e::Program program;
    CHECKED(Start(program));
    QString error;
    QVERIFY2(e2e::RequestClose(program.Window(), &error), qPrintable(error));
    CHECKED(program.ExpectSuccess());
}

int main(int argc, char *argv[]) {
    e2e::QtArguments args;
    const Desktop *const desktop = e2e::TakeDesktop(argc, argv, kDesktops, "DESKTOP", &args);
    if (!desktop)
        return 2;

    // The window manager's own settings in a directory of the test's, so
    // that none of the user's are read; metacity keeps its GSettings in
    // memory and finds no session bus to talk to.
    QTemporaryDir home;
    if (!e2e::UseAsConfigHome(argv[0], home))
        return 1;
    qputenv("GSETTINGS_BACKEND", "memory");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toLocal8Bit());
    if (desktop->setUp)
        if (const QString failed = desktop->setUp(QDir(home.path())); !failed.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(failed));
            return 1;
        }

    return e2e::InPrivateXServer(argv[0], {}, [&] {
        e2e::WindowManager manager;
        QString error;
        if (!desktop->command.isEmpty() && !manager.Start(desktop->command, &error)) {
            std::fprintf(stderr, "%s: no window manager: %s\n", argv[0], qPrintable(error));
            return 1;
        }
        QCoreApplication app(args.count, args.values.data());
        TestWm test(*desktop, desktop->command.isEmpty() ? nullptr : &manager);
        return QTest::qExec(&test, args.count, args.values.data());
    });
}

#include "test_wm.moc"
