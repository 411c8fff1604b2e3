#include "application.h"

#include <dlfcn.h>
#include <qpa/qplatformnativeinterface.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "forms.h"
#include "x11.h"

namespace vcl {

namespace {

// While the windowing system starts, Qt's messages are held back: if it
// cannot start, Qt would print several lines and abort with a core dump;
// instead the user gets one line and status 1. If it does start, the held
// messages are passed on unchanged.
struct StartupMessages {
    QtMessageHandler previous = nullptr;
    QList<QPair<QtMsgType, QString>> held;
    QString platform;  // the platform Qt is asked to start
};

StartupMessages &Startup() {
    static StartupMessages messages;
    return messages;
}

// The platform plugin Qt said it could not find, if it said so.
QString MissingPlugin() {
    static const QRegularExpression notFound(
        QStringLiteral("Could not find the Qt platform plugin \"([^\"]+)\""));
    for (const auto &[type, text] : Startup().held)
        if (const QRegularExpressionMatch found = notFound.match(text); found.hasMatch())
            return found.captured(1);
    return QString();
}

bool HeldMessageContains(QLatin1String what) {
    for (const auto &[type, text] : Startup().held)
        if (text.contains(what))
            return true;
    return false;
}

// The one line that says why no window can be opened, for the platform
// Qt was asked to start.
QString WhyNoWindow(const QString &platform, const QString &fatal) {
    if (const QString plugin = MissingPlugin(); !plugin.isEmpty()) {
        if (plugin.startsWith(QLatin1String("wayland")))
            return QStringLiteral(
                "модуль Qt для Wayland не установлен: нужен пакет qt6-wayland, окно открыть "
                "негде");
        return QStringLiteral("модуль Qt для оконной системы «%1» не найден, окно открыть негде")
            .arg(plugin);
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        const QByteArray name = qgetenv("WAYLAND_DISPLAY");
        return name.isEmpty()
                   ? QStringLiteral(
                         "нет дисплея Wayland: композитор не запущен или "
                         "WAYLAND_DISPLAY не задана, окно открыть негде")
                   : QStringLiteral("нет доступа к дисплею Wayland «%1», окно открыть негде")
                         .arg(QString::fromLocal8Bit(name));
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("нет дисплея: переменная DISPLAY не задана, окно открыть негде");
    if (HeldMessageContains(QLatin1String("could not connect to display")))
        return QStringLiteral("нет доступа к дисплею «%1», окно открыть негде")
            .arg(QString::fromLocal8Bit(display));
    return QStringLiteral("не удалось запустить оконную систему: %1")
        .arg(fatal.section(QLatin1Char('\n'), 0, 0));
}

[[noreturn]] void FailToStart(const QString &fatal) {
    const QString line = WhyNoWindow(Startup().platform, fatal);
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 line.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg)
        FailToStart(text);
    Startup().held.append({type, text});
}

// The platform the user chose: Qt's -platform option, else QT_QPA_PLATFORM;
// empty when neither is given.
QString ChosenPlatform(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
}

bool XDisplayReachable() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

// The name of the program that serves the Wayland display the session
// names, as the kernel tells of the socket's other end; empty if unknown.
QByteArray WaylandCompositor() {
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (!path.startsWith('/'))
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return {};
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool known =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0;
    ::close(fd);
    if (!known)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(peer.pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Workaround (cage 0.1.4 and 0.2.0, XWayland stacking): cage's window
// manager for XWayland puts every new X window at the bottom of the X
// server's stacking order and never raises it, although cage shows it on
// top. XWayland then sends the pointer over the colour picker to no
// window, since by the X server's order the full-screen main window lies
// above it: the picker takes no click. Under cage the program therefore
// chooses native Wayland by itself, where every click arrives (a kiosk
// places every window itself anyway). test_cage (pickerClick, its row
// xcb) shows whether cage still does this.
bool XWaylandTakesNoPointer() {
    return WaylandCompositor() == "cage";
}

// Only X11 lets the window open where it asks to and the colour picker be
// placed by the program, so X11 is used wherever an X display can be opened,
// the X server of a Wayland session (XWayland) included; native Wayland only
// where there is none, or where the compositor's XWayland would not let the
// picker be used. A platform the user chose is used as chosen.
QString ChoosePlatform(int argc, char **argv) {
    if (const QString chosen = ChosenPlatform(argc, argv); !chosen.isEmpty())
        return chosen;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platform = !wayland || (XDisplayReachable() && !XWaylandTakesNoPointer())
                                 ? QStringLiteral("xcb")
                                 : QStringLiteral("wayland");
    qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    return platform;
}

// Workaround (Qt 6.4 to 6.8, Wayland teardown): Qt's Wayland client ends
// its two event threads one after the other. The first, told to stop right
// after the main thread prepared a read for it (wl_display_prepare_read),
// leaves without cancelling that read; the second then waits in
// wl_display_read_events for ever, and QWaylandDisplay's destructor waits
// for it: the program never ends. The test canary_wayland_teardown shows
// whether a Qt release still does this; no release is known yet that does
// not, so the guard is on wherever the program runs on native Wayland.
//
// While it lives, a thread of its own waits for the teardown to end; where it
// has not ended after a while, it cancels the one abandoned read on Qt's
// Wayland display. Once only: each cancel takes one reader off the display's
// count, and one too many would make a reader wait for ever in its turn.
class WaylandTeardownGuard {
public:
    WaylandTeardownGuard() {
        using CancelRead = void (*)(void *);
        void *display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(
            QByteArrayLiteral("wl_display"));
        // libwayland-client is loaded already, with Qt's Wayland plugin. The
        // function is looked up the way the dynamic linker binds Qt's own
        // calls to it, so that both reach the same one.
        void *library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
        const auto cancelRead =
            library ? reinterpret_cast<CancelRead>(dlsym(RTLD_DEFAULT, "wl_display_cancel_read"))
                    : nullptr;
        if (!display || !cancelRead) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         "не удалось подготовить завершение работы с Wayland; программа может "
                         "не завершиться сама");
            if (library)
                dlclose(library);
            return;
        }
        library_ = library;
        watcher_ = std::thread([this, display, cancelRead] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, kStall, [this] { return done_; }))
                cancelRead(display);
        });
    }
    ~WaylandTeardownGuard() {
        if (!watcher_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
        dlclose(library_);
    }
    WaylandTeardownGuard(const WaylandTeardownGuard &) = delete;
    WaylandTeardownGuard &operator=(const WaylandTeardownGuard &) = delete;

private:
    // Far longer than a sound teardown takes, short enough for the program
    // to end promptly.
    static constexpr std::chrono::milliseconds kStall{500};

    void *library_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace

TApplication::TApplication(int &argc, char **argv) {
    // Start-up that fails for want of memory ends the program in one line.
    try {
        Start(argc, argv);
    } catch (...) {
        FailOnCurrentException();
    }
}

void TApplication::Start(int &argc, char **argv) {
    QCoreApplication::setApplicationName(QStringLiteral("horizon-plot"));
    Startup().platform = ChoosePlatform(argc, argv);
    // Under X11 the window scales itself to the desktop's resolution by the
    // layout's own rule, so Qt's automatic high-DPI scaling must stay off
    // there, or the layout would be scaled twice. A Wayland compositor gives
    // each output a whole-number scale instead and no resolution: there Qt's
    // scaling draws the design layout at the output's own pixels.
    if (!Startup().platform.startsWith(QLatin1String("wayland")))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    Startup().previous = qInstallMessageHandler(HoldStartupMessage);
    app_ = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(Startup().previous);
    const QMessageLogContext context;
    for (const auto &[type, text] : std::as_const(Startup().held))
        qt_message_output(type, context, text);
    Startup().held.clear();

    BoundDialogFonts();

    // Qt's own dialogs (the colour picker, the error box's button) speak the
    // desktop's language where Qt has a translation for it, as the desktop's
    // own dialogs would; without one they stay in English.
    auto *translator = new QTranslator(app_.get());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void TApplication::BoundDialogFonts() {
    // Qt's own dialogs (the error box, the colour picker) size their text in
    // points from the desktop's resolution. Where that resolution is out of
    // the range the window is fitted to, their font is sized for the nearer
    // end of the range instead, as the window's is.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double ppi = screen->logicalDotsPerInchY();
    const int bounded = BoundedResolution(ppi);
    if (ppi >= kMinPixelsPerInch && ppi <= kMaxPixelsPerInch)
        return;
    QFont font = QApplication::font();
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    font.setPixelSize(std::max(1, int(std::lround(points * bounded / 72.0))));
    QApplication::setFont(font);
}

TApplication::~TApplication() {
    forms_.clear();
    // The guard cancels a read Qt abandoned once Qt's teardown has stalled
    // (WaylandTeardownGuard), so that the waiting thread wakes and stops.
    const std::optional<WaylandTeardownGuard> guard =
        Startup().platform.startsWith(QLatin1String("wayland"))
            ? std::optional<WaylandTeardownGuard>(std::in_place)
            : std::nullopt;
    app_.reset();
}

void TApplication::AdoptForm(TForm *form) {
    form->DoCreate();
}

int TApplication::Run() noexcept {
    try {
        if (!forms_.empty()) {
            TForm *main = forms_.front().get();
            main->show();
            // A window manager gives a window it shows the keyboard focus.
            // Where none runs (a kiosk, an X session of this program alone),
            // the focus stays with the root window and Qt takes no key for a
            // window that was never activated: the window takes the focus
            // itself, so that Enter and Space work from the start. Under a
            // window manager the focus stays its business.
            if (x11::Active() && !x11::WindowManagerRuns())
                main->activateWindow();
        }
        return QApplication::exec();
    } catch (...) {
        FailOnCurrentException();
    }
}

void TApplication::FailOnCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        Fail("Не хватает памяти");
    } catch (const std::exception &e) {
        Fail(e.what());
    } catch (...) {
        Fail("Неизвестная ошибка");
    }
}

namespace {

TApplication::ErrorBoxHook errorBoxHook = nullptr;

}  // namespace

void TApplication::SetErrorBoxHook(ErrorBoxHook hook) noexcept {
    errorBoxHook = hook;
}

void TApplication::ShowException(const std::exception &e) noexcept {
    ShowError(e.what());
}

void TApplication::ShowError(const char *utf8Message) noexcept {
    try {
        if (errorBoxHook)
            errorBoxHook();
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                        QString::fromUtf8(utf8Message), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    } catch (...) {
        Fail(utf8Message);
    }
}

void TApplication::Fail(const char *utf8Message) noexcept {
    // The message as it was raised, in UTF-8: converting it to the locale's
    // encoding would need memory that may be gone.
    std::fputs("horizon-plot: ", stderr);
    std::fputs(utf8Message, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace vcl
