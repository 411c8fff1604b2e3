// End to end: the real program in a real X server (Xvfb), driven from
// outside as a user and a window manager would drive it, and checked by
// what the X server shows.
//
// The driver starts its own Xvfb before anything else, then connects to it
// itself: its palette is then the one the program resolves its system
// colours from, and it takes screenshots from the server.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "e2e/design_layout.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/x_windows.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::kWaitMs;
using e2e::RgbText;
using e2e::WaitFor;

using namespace e2e::layout;

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

QString SaveScreenshot(const QImage &shot, const QString &what) {
    return e2e::SaveScreenshot(shot, QStringLiteral("e2e"), what);
}

// Starts the program and waits for its main window on the screen; *client:
// where the window's client area is.
void Start(e2e::Program &program, QRect *client) {
    const QString why = program.StartOnX(
        [&program](QString *) {
            return e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid());
        },
        QStringLiteral("named Form1"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QString error;
    const std::optional<QRect> geometry = e2e::WindowGeometry(program.Window(), &error);
    QVERIFY2(geometry, qPrintable(error));
    *client = *geometry;
}

// Gives window the keyboard focus, as a window manager does for a window
// it activates, and waits until it has it.
void Activate(quint32 window) {
    CHECKED(e2e::GiveFocus(window));
    e2e::ExpectSoon([window] { return e2e::FocusIs(window, "the window"); });
}

// The desktop's resolution as an X desktop states it, Xft.dpi in the root
// window's resources, for as long as this lives; the X server's own stays
// the design's. Where it cannot be stated, error() says why.
class DesktopResolution {
public:
    explicit DesktopResolution(int dpi) {
        const e2e::ToolResult set =
            Xprop({QStringLiteral("-format"), QStringLiteral("RESOURCE_MANAGER"),
                   QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
                   QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)});
        error_ = set.error;
    }
    ~DesktopResolution() { Xprop({QStringLiteral("-remove"), QStringLiteral("RESOURCE_MANAGER")}); }
    DesktopResolution(const DesktopResolution &) = delete;
    DesktopResolution &operator=(const DesktopResolution &) = delete;

    QString error() const { return error_; }

private:
    static e2e::ToolResult Xprop(const QStringList &args) {
        return e2e::RunTool(QStringLiteral("xprop"), "x11-utils",
                            QStringList{QStringLiteral("-root")} + args);
    }

    QString error_;
};

}  // namespace

class TestE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstFrame();
    void platformQtEndsUpOn_data();
    void platformQtEndsUpOn();
    void closes_data();
    void closes();
    void underColourFromPicker();

private:
    QString PlotDifference(const QImage &shot, QPoint client, QRgb background, QRgb upper,
                           QRgb under) const;
    QString DefaultDifference(const QImage &shot, QPoint client) const;
    QString RecolouredDifference(const QImage &before, const QImage &after, QPoint client) const;

    QImage reference_;
    // The desktop colours the program's system colours resolve to.
    QRgb btnFace_ = 0, btnText_ = 0, window_ = 0;
};

// How the image area of a window whose client area starts at client
// differs from the reference plot drawn in the given colours: empty if
// it does not.
QString TestE2e::PlotDifference(const QImage &shot, QPoint client, QRgb background, QRgb upper,
                                QRgb under) const {
    return reference_plot::Difference(shot, client + kImage1.topLeft(), reference_,
                                      {background, upper, under});
}

// What differs from the window just started: its form background, and
// the plot in the default colours.
QString TestE2e::DefaultDifference(const QImage &shot, QPoint client) const {
    // A pixel of the form itself, between the controls.
    const QRgb form = shot.pixel(client + QPoint(4, 4)) & 0xFFFFFFu;
    if (form != (btnFace_ & 0xFFFFFFu))
        return QStringLiteral("the form's background is %1, not the button face colour %2")
            .arg(RgbText(form), RgbText(btnFace_));
    return PlotDifference(shot, client, btnFace_, btnText_, kNavy);
}

void TestE2e::initTestCase() {
    QString error;
    reference_ =
        reference_plot::Load(QStringLiteral(TESTS_DIR "/reference/default_505x385.png"), &error);
    QVERIFY2(!reference_.isNull(), qPrintable(error));
    QCOMPARE(reference_.size(), kImage1.size());
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kScreen);
    const QPalette desktop = QApplication::palette();
    btnFace_ = desktop.color(QPalette::Active, QPalette::Button).rgb();
    btnText_ = desktop.color(QPalette::Active, QPalette::ButtonText).rgb();
    window_ = desktop.color(QPalette::Active, QPalette::Base).rgb();
    // The underside must stand out from the background and the upper
    // side, or the check of a new underside colour would prove nothing.
    QVERIFY(btnFace_ != kRed && btnText_ != kRed && btnFace_ != btnText_);
}

// The first frame on the screen: the window where and as big as
// designed, a fixed size to the window manager, and the whole plot.
void TestE2e::firstFrame() {
    e2e::Program program;
    QRect client;
    CHECKED(Start(program, &client));

    // No window manager runs, so the window lands where it asks to be.
    QCOMPARE(client, QRect(kPosition, kClientSize));

    QString error;
    const std::optional<e2e::SizeHints> hints = e2e::NormalHints(program.Window(), &error);
    QVERIFY2(hints, qPrintable(error));
    // Fixed size: the least and the most it may be resized to are its size.
    QCOMPARE(hints->min.value_or(QSize()), kClientSize);
    QCOMPARE(hints->max.value_or(QSize()), kClientSize);

    QImage shot;
    const QString why = WaitFor([&] {
        shot = GrabScreen();
        return DefaultDifference(shot, kPosition);
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(why + QStringLiteral("; ") + SaveScreenshot(shot, "screen")));
}

// The platform Qt ends up on decides how the window scales and what the
// program does for X11, also where a list of platforms was asked for:
// with no compositor Qt falls back to xcb, and there the window follows
// the layout's rule for the desktop's 144 dpi (not Qt's own scaling) and,
// as on any X server with no window manager, takes the keyboard focus
// itself.
void TestE2e::platformQtEndsUpOn_data() {
    QTest::addColumn<QString>("asked");
    QTest::newRow("xcb") << QStringLiteral("xcb");
    QTest::newRow("wayland;xcb, no compositor") << QStringLiteral("wayland;xcb");
    QTest::newRow("wayland-egl;xcb, no compositor") << QStringLiteral("wayland-egl;xcb");
}

void TestE2e::platformQtEndsUpOn() {
    QFETCH(QString, asked);
    const DesktopResolution resolution(144);
    QVERIFY2(resolution.error().isEmpty(), qPrintable(resolution.error()));
    e2e::Program program;
    QProcessEnvironment env = program.Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), asked);
    // No compositor to be found, and Qt's scaling left to the program.
    for (const char *name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_ENABLE_HIGHDPI_SCALING"})
        env.remove(QLatin1String(name));
    QString why = program.Start(env);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = WaitFor([&program] {
        return e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid()).size() == 1
                   ? QString()
                   : QStringLiteral("no window Form1 on the screen: %1").arg(program.Errors());
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const quint32 window = e2e::VisibleWindows(QStringLiteral("^Form1$"), program.Pid()).front();
    QString error;
    const std::optional<QRect> geometry = e2e::WindowGeometry(window, &error);
    QVERIFY2(geometry, qPrintable(error));
    // The layout for 144 dpi (test_scaling's), where it asks to be.
    QCOMPARE(*geometry, QRect(kPosition, QSize(960, 615)));
    CHECKED(e2e::ExpectSoon([window] { return e2e::FocusIs(window, "the window"); }));
    QVERIFY2(e2e::RequestClose(window, &error), qPrintable(error));
    CHECKED(program.ExpectSuccess());
}

// Every way of ending the program ends it with status 0.
void TestE2e::closes_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter") << QStringLiteral("key Return");
    QTest::newRow("Space") << QStringLiteral("key space");
    QTest::newRow("click on Ok") << QStringLiteral("click Ok");
    QTest::newRow("window manager's close request") << QStringLiteral("close request");
}

void TestE2e::closes() {
    QFETCH(QString, how);
    e2e::Program program;
    QRect client;
    CHECKED(Start(program, &client));
    const QString window = QString::number(program.Window());
    if (how.startsWith(QLatin1String("key "))) {
        // Typed on the keyboard, so it goes to the window with the focus.
        CHECKED(Activate(program.Window()));
        const e2e::ToolResult typed =
            e2e::Xdotool({QStringLiteral("key"), how.section(QLatin1Char(' '), 1)});
        QVERIFY2(typed.ok, qPrintable(typed.error));
    } else if (how == QLatin1String("click Ok")) {
        const QPoint at = kButton1.center();
        const e2e::ToolResult clicked =
            e2e::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                          QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                          QStringLiteral("1")});
        QVERIFY2(clicked.ok, qPrintable(clicked.error));
    } else {
        QString error;
        QVERIFY2(e2e::RequestClose(program.Window(), &error), qPrintable(error));
    }
    CHECKED(program.ExpectSuccess());
}

// A real click on "График (низ)" opens the picker; red chosen in it
// turns that swatch and the underside red, swaps the captions' colours
// of the other two swatches and leaves every other pixel on the screen
// as it was.
void TestE2e::underColourFromPicker() {
    e2e::Program program;
    QRect client;
    CHECKED(Start(program, &client));
    // Active, with "Ok" showing its focus, as a window manager makes a
    // window it shows (and does again when its dialog has closed).
    CHECKED(Activate(program.Window()));
    // The pointer stays off the swatches for the screenshots (it is
    // parked in the screen's corner): a swatch's tool tip is a window of
    // its own, over the window.
    QImage before;
    QString why = WaitFor([&] {
        before = GrabScreen();
        return DefaultDifference(before, client.topLeft());
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(why + QStringLiteral("; ") + SaveScreenshot(before, "before")));

    const QPoint label = kStaticText3.center();
    const e2e::ToolResult clicked =
        e2e::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                      QString::number(program.Window()), QString::number(label.x()),
                      QString::number(label.y()), QStringLiteral("click"), QStringLiteral("1"),
                      QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY2(clicked.ok, qPrintable(clicked.error));

    // The picker is the program's one new window; it takes the focus.
    quint32 picker = 0;
    why = WaitFor([&] {
        const QList<quint32> windows = e2e::VisibleWindows(QStringLiteral("."), program.Pid());
        for (const quint32 w : windows)
            if (w != program.Window())
                picker = w;
        if (picker == 0)
            return QStringLiteral("no colour picker opened");
        if (e2e::FocusedWindow() != picker)
            return QStringLiteral("the colour picker did not get the keyboard focus");
        return QString();
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(why + QStringLiteral("; ") + SaveScreenshot(GrabScreen(), "click")));

    // Centred across the monitor, a third of the way down.
    QString error;
    const std::optional<QRect> placed = e2e::WindowGeometry(picker, &error);
    QVERIFY2(placed, qPrintable(error));
    QCOMPARE(placed->topLeft(), QPoint((kScreen.width() - placed->width()) / 2,
                                       (kScreen.height() - placed->height()) / 3));

    // Alt+H goes to the dialog's "HTML:" field; Enter confirms.
    for (const QStringList &keys :
         {QStringList{QStringLiteral("key"), QStringLiteral("alt+h"), QStringLiteral("ctrl+a")},
          QStringList{QStringLiteral("type"), QStringLiteral("#ff0000")},
          QStringList{QStringLiteral("key"), QStringLiteral("Return")}}) {
        const e2e::ToolResult typed = e2e::Xdotool(keys);
        QVERIFY2(typed.ok, qPrintable(typed.error));
    }
    why = WaitFor([&] {
        return e2e::VisibleWindows(QStringLiteral("."), program.Pid()).contains(picker)
                   ? QStringLiteral("the colour picker stayed open")
                   : QString();
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(why + QStringLiteral("; ") + SaveScreenshot(GrabScreen(), "typed")));

    // A window manager gives the focus back to the window once its
    // dialog has gone; none runs here.
    CHECKED(Activate(program.Window()));
    QImage after;
    why = WaitFor([&] {
        after = GrabScreen();
        return RecolouredDifference(before, after, client.topLeft());
    });
    if (!why.isEmpty())
        QFAIL(qPrintable(why + QStringLiteral("; ") + SaveScreenshot(before, "before") +
                         QStringLiteral(", ") + SaveScreenshot(after, "after")));

    QVERIFY2(e2e::RequestClose(program.Window(), &error), qPrintable(error));
    CHECKED(program.ExpectSuccess());
}

// What differs between the screen before and after red was chosen for
// the underside, beyond what should: empty if nothing.
QString TestE2e::RecolouredDifference(const QImage &before, const QImage &after,
                                      QPoint client) const {
    if (QString plot = PlotDifference(after, client, btnFace_, btnText_, kRed); !plot.isEmpty())
        return plot;
    const QRect image = kImage1.translated(client);
    const QRect upper = kStaticText2.translated(client);
    const QRect under = kStaticText3.translated(client);
    int underFill = 0, upperText = 0;
    for (int y = 0; y < kScreen.height(); ++y)
        for (int x = 0; x < kScreen.width(); ++x) {
            const QPoint at(x, y);
            const QRgb was = before.pixel(at) & 0xFFFFFFu, now = after.pixel(at) & 0xFFFFFFu;
            const auto changed = [&](const char *what, QRgb expected) {
                return QStringLiteral("%1 at screen (%2,%3) was %4, is %5 instead of %6")
                    .arg(QLatin1String(what))
                    .arg(x)
                    .arg(y)
                    .arg(RgbText(was), RgbText(now), RgbText(expected));
            };
            if (image.contains(at))
                continue;
            // The swatch's own colour, around its caption.
            if (under.contains(at) && was == (kNavy & 0xFFFFFFu)) {
                ++underFill;
                if (now != (kRed & 0xFFFFFFu))
                    return changed("the underside swatch", kRed);
                continue;
            }
            // The upper-side caption takes the background colour.
            if (upper.contains(at) && was == (window_ & 0xFFFFFFu)) {
                ++upperText;
                if (now != (btnFace_ & 0xFFFFFFu))
                    return changed("the upper-side caption", btnFace_);
                continue;
            }
            // Anti-aliased edges of the captions mix the two colours.
            if (under.contains(at) || upper.contains(at))
                continue;
            if (now != was)
                return changed("a pixel outside the plot and the swatches", was);
        }
    // Most of the swatch is its colour; its caption has solid strokes.
    if (underFill < under.width() * under.height() / 2)
        return QStringLiteral("only %1 pixels of the underside swatch were navy").arg(underFill);
    if (upperText == 0)
        return QStringLiteral("the upper-side caption had no pixel of the window colour %1")
            .arg(RgbText(window_));
    return QString();
}

int main(int argc, char *argv[]) {
    return e2e::ExecInPrivateXServer<TestE2e>(argc, argv);
}

#include "test_e2e.moc"
