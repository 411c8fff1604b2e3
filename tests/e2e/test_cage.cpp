// End to end under a kiosk compositor: cage, nested in an Xvfb of its own
// (so that the pointer and the keys can be driven there with xdotool),
// starts the real program itself, with DISPLAY (its XWayland) and
// WAYLAND_DISPLAY set, as a user of a kiosk gets it. cage refuses to run as
// root, so a test run as root runs it as nobody; it has a runtime directory
// of its own, and is started here and ended here, also when a check fails.

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "e2e/compositor.h"
#include "e2e/design_layout.h"
#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::EndProcess;
using e2e::kWaitMs;
using e2e::WaitFor;

using namespace e2e::layout;

// "График (низ)" inside its one-pixel frame.
const QSize kSwatchInside = kStaticText3.size() - QSize(2, 2);
// The picker's custom colours are white until set; the window shows no
// white.
constexpr QRgb kWhite = qRgb(255, 255, 255);
// How long a click that had an effect would take to show it, at most.
constexpr int kNoEffectMs = 2000;
// A kiosk's screen may take a while to show a new window, and the sanitizers
// on two busy cores slow the program's start past 15 s.
constexpr int kShowMs = 60000;

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Moves the pointer to a pixel beside at, then to at, and clicks there, as
// a hand does: the pointer arrives first. No pause is needed between: the X
// server sends cage the motions and the click in order, and cage hands them
// to the window under the pointer in that order.
QString Click(QPoint at) {
    const e2e::ToolResult clicked = e2e::Xdotool(
        {QStringLiteral("mousemove"), QString::number(at.x() + 1), QString::number(at.y() + 1),
         QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    return clicked.ok ? QString() : clicked.error;
}

// cage's XWayland takes the first display number free of lock files in
// /tmp, and its abstract socket would meet those of X servers that another
// /tmp hides (a container's, a chroot's, the machine's own), which ends
// cage. So cage runs in a network namespace of its own, where abstract
// sockets are its own: root makes one, a normal user one inside a user
// namespace of its own, which the kernel refuses in a chroot. There, and
// only there, the display numbers that hidden X servers hold are reserved
// with lock files instead, each naming this process, removed when this goes.
class OwnDisplayNumbers {
public:
    OwnDisplayNumbers() {
        if (::geteuid() == 0) {
            wrapper_ = {QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--")};
            return;
        }
        QStringList own{QStringLiteral("unshare"), QStringLiteral("--user"),
                        QStringLiteral("--map-current-user"), QStringLiteral("--net")};
        if (e2e::RunTool(own.front(), "util-linux", own.mid(1) << QStringLiteral("true")).ok) {
            wrapper_ = own << QStringLiteral("--");
            return;
        }
        ReserveHidden();
    }
    ~OwnDisplayNumbers() {
        for (const QString &lock : locks_)
            QFile::remove(lock);
    }
    OwnDisplayNumbers(const OwnDisplayNumbers &) = delete;
    OwnDisplayNumbers &operator=(const OwnDisplayNumbers &) = delete;

    // The command that runs cage in its own network namespace; empty where
    // the display numbers are reserved instead.
    QStringList Wrapper() const { return wrapper_; }

private:
    // Every abstract X socket in use whose display has no lock file here.
    void ReserveHidden() {
        QFile sockets(QStringLiteral("/proc/net/unix"));
        if (!sockets.open(QIODevice::ReadOnly))
            return;
        static const QRegularExpression kAbstractX(QStringLiteral("@/tmp/\\.X11-unix/X(\\d+)$"));
        const QByteArray pid =
            QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ') + '\n';
        for (const QString &line : QString::fromLatin1(sockets.readAll()).split(u'\n')) {
            const QRegularExpressionMatch match = kAbstractX.match(line.trimmed());
            if (!match.hasMatch())
                continue;
            QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(match.captured(1)));
            // NewOnly: a display with a lock file here is left to its owner.
            if (lock.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                lock.write(pid) == pid.size())
                locks_ << lock.fileName();
        }
    }

    QStringList wrapper_;
    QStringList locks_;
};

// cage on the test's X display, not as root, running the program; ended
// when this goes.
class Cage {
public:
    // platform: QT_QPA_PLATFORM for the program, empty for none.
    bool Start(const QString &platform, QString *error) {
        if (!compositor_.Prepare(error))
            return false;
        // cage starts the program as its own user, nobody where the test
        // runs as root, who may not reach the build folder (a clone in
        // root's home): a copy in the runtime directory, which is cage's.
        const QString program = compositor_.Runtime() + QStringLiteral("/horizon-plot");
        if (!QFile::copy(QStringLiteral(HORIZON_PLOT_BINARY), program) ||
            !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther)) {
            *error = QStringLiteral("cannot copy the program %1 to %2 for cage")
                         .arg(QStringLiteral(HORIZON_PLOT_BINARY), program);
            return false;
        }
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment env = compositor_.Environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), compositor_.Runtime());
        env.insert(QStringLiteral("DISPLAY"), own.value(QStringLiteral("DISPLAY")));
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("x11"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (own.contains(QLatin1String(name)))
                env.insert(QLatin1String(name), own.value(QLatin1String(name)));
        // Leaks beneath Qt 6.4's Wayland client at exit (see test_wayland).
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // The Xvfb it runs in is reached through its socket file, from its
        // own network namespace too.
        return compositor_.Start({QStringLiteral("cage"), QStringLiteral("--"), program}, env,
                                 "cage", error, displays_.Wrapper());
    }

    bool Running() const { return compositor_.Running(); }
    QString Log() { return compositor_.Log(); }

private:
    // Outlives cage.
    OwnDisplayNumbers displays_;
    e2e::Compositor compositor_{e2e::Compositor::User::NotRoot};
};

}  // namespace

class TestCage : public QObject {
    Q_OBJECT

    // Waits until something of the given size and colour is on the screen,
    // at the same place in two screenshots in a row (cage may maximise a
    // window just after it is shown); where it is.
    std::optional<QPoint> WaitFor(Cage &cage, QSize size, QRgb colour, const QString &what) {
        QImage shot;
        std::optional<QPoint> found;
        const QString why = e2e::WaitFor(
            [&]() -> QString {
                if (!cage.Running())
                    return QStringLiteral("cage ended: %1").arg(cage.Log());
                shot = GrabScreen();
                const std::optional<QPoint> before = found;
                found = e2e::FindFilled(shot, size, colour);
                if (!found)
                    return QStringLiteral("%1 is not on the screen").arg(what);
                return found == before ? QString() : QStringLiteral("%1 has not settled").arg(what);
            },
            kShowMs);
        if (!why.isEmpty()) {
            const QString message =
                why + QStringLiteral("; ") +
                e2e::SaveScreenshot(shot, QStringLiteral("cage"), QStringLiteral("screen"));
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
            return std::nullopt;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase();
    void fillsTheScreen();
    void pickerClick_data();
    void pickerClick();
};

void TestCage::initTestCase() {
    if (const QString why = e2e::Compositor::CannotRunAsNonRoot(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

// With no platform chosen, the window fills cage's output from its
// first frame on, its controls centred in it: the underside swatch is
// first seen centred, where it stays.
void TestCage::fillsTheScreen() {
    Cage cage;
    QString error;
    QVERIFY2(cage.Start(QString(), &error), qPrintable(error));
    // cage's output: its window in the Xvfb, as xwininfo tells of it
    // (xdotool's search passes it over).
    std::optional<QRect> output;
    static const QRegularExpression listed(
        QStringLiteral("\"wlroots[^\"]*\": \\(.*\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    QString why = e2e::WaitFor([&] {
        const e2e::ToolResult tree =
            e2e::RunTool(QStringLiteral("xwininfo"), "x11-utils",
                         {QStringLiteral("-root"), QStringLiteral("-children")});
        if (!tree.ok)
            return tree.error;
        const QRegularExpressionMatch found = listed.match(QString::fromLocal8Bit(tree.output));
        if (!found.hasMatch())
            return QStringLiteral("no window of cage's in the Xvfb: %1").arg(cage.Log());
        output = QRect(found.captured(3).toInt(), found.captured(4).toInt(),
                       found.captured(1).toInt(), found.captured(2).toInt());
        return QString();
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QPoint centred = output->topLeft() +
                           QPoint((output->width() - kClientSize.width()) / 2,
                                  (output->height() - kClientSize.height()) / 2) +
                           kStaticText3.topLeft() + QPoint(1, 1);
    QImage shot;
    std::optional<QPoint> first;
    why = e2e::WaitFor(
        [&] {
            if (!cage.Running())
                return QStringLiteral("cage ended: %1").arg(cage.Log());
            shot = GrabScreen();
            first = e2e::FindFilled(shot, kSwatchInside, kNavy);
            return first ? QString() : QStringLiteral("\"График (низ)\" is not on the screen");
        },
        kShowMs);
    if (!why.isEmpty())
        QFAIL(
            qPrintable(why + QStringLiteral("; ") +
                       e2e::SaveScreenshot(shot, QStringLiteral("cage"), QStringLiteral("first"))));
    // Qt's own title bar, once drawn, stands above the client area and
    // puts the centred controls lower by half its height.
    constexpr int kHalfTitleBar = 20;
    const auto isCentred = [&](QPoint at) {
        return at.x() == centred.x() && at.y() >= centred.y() &&
               at.y() <= centred.y() + kHalfTitleBar;
    };
    const auto where = [&](const QString &when, QPoint at) {
        return QStringLiteral(
                   "\"График (низ)\" %1 at (%2,%3), not centred at (%4,%5) in "
                   "the %6x%7 output; %8")
            .arg(when)
            .arg(at.x())
            .arg(at.y())
            .arg(centred.x())
            .arg(centred.y())
            .arg(output->width())
            .arg(output->height())
            .arg(e2e::SaveScreenshot(shot, QStringLiteral("cage"), when));
    };
    if (!isCentred(*first))
        QFAIL(qPrintable(where(QStringLiteral("first shown"), *first)));
    // And it stays so once cage has maximised it, after its first frame.
    CHECKED(first = WaitFor(cage, kSwatchInside, kNavy, QStringLiteral("\"График (низ)\"")));
    shot = GrabScreen();
    if (!isCentred(*first))
        QFAIL(qPrintable(where(QStringLiteral("settled"), *first)));
}

// A click in the colour picker reaches it: the red chosen by a click
// and confirmed with Enter recolours the swatch. With no platform
// chosen, as cage starts the program. Under cage's XWayland the click
// reaches nothing (cage stacks the picker under the main window in the
// X server); the program chooses native Wayland under cage by itself
// for that, and the xcb row shows that cage still needs it: once it
// fails there, cage has mended its stacking, and the program can use
// XWayland under cage again.
void TestCage::pickerClick_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("none chosen") << QString() << true;
    QTest::newRow("xcb") << QStringLiteral("xcb") << false;
}

void TestCage::pickerClick() {
    QFETCH(QString, platform);
    QFETCH(bool, reaches);
    if (const e2e::ToolResult parked =
            e2e::Xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        !parked.ok)
        QFAIL(qPrintable(parked.error));
    // Nested in Xvfb, cage now and then takes no click from xdotool for
    // a whole run (about one run in five, under XWayland and native
    // Wayland alike; it loses the first click after it starts in
    // others), which would look like the fault looked for below. A
    // click on the swatch, which opens the picker in every run that
    // takes clicks at all, tells the two apart: it is tried three times
    // a run, in up to four runs of cage.
    std::unique_ptr<Cage> running;
    std::optional<QPoint> swatch, red;
    for (int run = 1; run <= 4 && !red; ++run) {
        if (running)
            qInfo("cage took no click on the swatch in run %d; starting it again", run - 1);
        running.reset();
        running = std::make_unique<Cage>();
        QString error;
        QVERIFY2(running->Start(platform, &error), qPrintable(error));
        CHECKED(swatch =
                    WaitFor(*running, kSwatchInside, kNavy, QStringLiteral("\"График (низ)\"")));
        for (int attempt = 0; attempt < 3 && !red; ++attempt) {
            // Where it stands now: cage may maximise the window late.
            if (const std::optional<QPoint> now =
                    e2e::FindFilled(GrabScreen(), kSwatchInside, kNavy))
                swatch = now;
            const QString clicked = Click(*swatch + QPoint(4, 4));
            QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
            e2e::WaitFor(
                [&] {
                    red = e2e::FindFilled(GrabScreen(), kCellInside, kRed);
                    return red ? QString() : QStringLiteral("no picker");
                },
                kNoEffectMs);
        }
    }
    Cage &cage = *running;
    CHECKED(red = WaitFor(cage, kCellInside, kRed, QStringLiteral("the picker's red")));
    const QString chosen = Click(*red + QPoint(4, 4));
    QVERIFY2(chosen.isEmpty(), qPrintable(chosen));
    // A click that reaches the picker shows its colour in the picker's
    // preview at once; one that does not shows nothing, however long.
    const QString previewed = e2e::WaitFor(
        [&] {
            return e2e::FindFilled(GrabScreen(), kPreviewInside, kRed)
                       ? QString()
                       : QStringLiteral("the picker shows no red after a click on its red");
        },
        reaches ? kShowMs : kNoEffectMs);
    if (reaches && !previewed.isEmpty())
        QFAIL(qPrintable(
            previewed + QStringLiteral("; ") +
            e2e::SaveScreenshot(GrabScreen(), QStringLiteral("cage"), QStringLiteral("chosen"))));
    if (!reaches)
        QVERIFY2(!previewed.isEmpty(),
                 "the picker under cage's XWayland took the click: cage stacks X windows "
                 "as it shows them now, and the program need not choose native Wayland "
                 "under cage any more");
    const e2e::ToolResult confirmed =
        e2e::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(confirmed.ok, qPrintable(confirmed.error));
    // Closed once its custom colours, all unset (white), are gone; the
    // swatch, drawn again, then shows what was chosen.
    const QRgb expected = (reaches ? kRed : kNavy) & 0xFFFFFFu;
    QImage shot;
    const QString recoloured = e2e::WaitFor(
        [&] {
            shot = GrabScreen();
            if (e2e::FindFilled(shot, kCellInside, kWhite))
                return QStringLiteral("the picker stayed open after Enter");
            // Found anew: cage may have maximised the window since, and
            // its controls then stand centred in it.
            return e2e::FindFilled(shot, kSwatchInside, expected)
                       ? QString()
                       : QStringLiteral(
                             "\"График (низ)\" is not %1 after a click on red "
                             "and Enter")
                             .arg(e2e::RgbText(expected));
        },
        kShowMs);
    if (!recoloured.isEmpty())
        QFAIL(
            qPrintable(recoloured + QStringLiteral("; ") +
                       e2e::SaveScreenshot(shot, QStringLiteral("cage"), QStringLiteral("after"))));
}

int main(int argc, char *argv[]) {
    return e2e::ExecInPrivateXServer<TestCage>(argc, argv);
}

#include "test_cage.moc"
