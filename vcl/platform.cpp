#include "platform.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "cage_xwayland.h"
#include "errors.h"

namespace vcl {

namespace {

// The platform ChoosePlatform chose; empty before.
QString &Chosen() {
    static QString platform;
    return platform;
}

// The platform the user chose: Qt's -platform option, else QT_QPA_PLATFORM;
// empty when neither is given.
QString UserChoice(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
}

// Whether the X server on DISPLAY takes a connection from the program.
// libxcb writes a refusing server's reason ("Authorization required, but no
// authorization protocol specified") straight to standard error; here the
// refusal is the answer asked for, and the program goes on to Wayland, so
// this one connection is made with standard error on /dev/null. Qt has
// started no thread yet that could write meanwhile.
bool XDisplayReachable() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool quiet = saved >= 0 && null >= 0 && ::dup2(null, STDERR_FILENO) >= 0;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (quiet)
        ::dup2(saved, STDERR_FILENO);
    for (const int fd : {saved, null})
        if (fd >= 0)
            ::close(fd);
    return reachable;
}

// Whether a Wayland compositor takes connections where Qt's Wayland client
// looks for one: the socket it was handed (WAYLAND_SOCKET), else
// WAYLAND_DISPLAY, a path or a name in XDG_RUNTIME_DIR, else wayland-0.
bool WaylandDisplayReachable() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reachable =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return reachable;
}

// The platform Qt will run of those chosen: Qt takes a list separated by
// ';' and runs the first that starts, which for X11 and Wayland is the
// first whose display can be reached; any other platform is taken to start.
// Where none can, the first, whose failure Qt then reports. A platform
// chosen alone is not asked. The name only, without the platform's options
// (after ':').
QString FirstThatStarts(const QString &choice) {
    QStringList names;
    for (const QString &platform : choice.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << platform.section(QLatin1Char(':'), 0, 0);
    if (names.isEmpty())
        return choice;
    const auto starts = [](const QString &name) {
        if (name == QLatin1String("xcb"))
            return XDisplayReachable();
        if (name.startsWith(QLatin1String("wayland")))
            return WaylandDisplayReachable();
        return true;
    };
    if (names.size() > 1)
        for (const QString &name : std::as_const(names))
            if (starts(name))
                return name;
    return names.front();
}

// Qt's messages while its windowing system starts.
QList<QPair<QtMsgType, QString>> &HeldMessages() {
    static QList<QPair<QtMsgType, QString>> held;
    return held;
}

QtMessageHandler &HandlerBeforeHolding() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

// The platform plugin Qt said it could not find, if it said so.
QString MissingPlugin() {
    static const QRegularExpression notFound(
        QStringLiteral("Could not find the Qt platform plugin \"([^\"]+)\""));
    for (const auto &[type, text] : HeldMessages())
        if (const QRegularExpressionMatch found = notFound.match(text); found.hasMatch())
            return found.captured(1);
    return QString();
}

bool HeldMessageContains(QLatin1String what) {
    for (const auto &[type, text] : HeldMessages())
        if (text.contains(what))
            return true;
    return false;
}

// The one line that says why no window can be opened, for the platform
// Qt was asked to start. Each ends in "окно открыть негде" or begins with
// "не удалось запустить оконную систему": make run looks for these words
// before it adds its hint (Makefile).
QString WhyNoWindow(const QString &fatal) {
    if (const QString plugin = MissingPlugin(); !plugin.isEmpty()) {
        if (plugin.startsWith(QLatin1String("wayland")))
            return QStringLiteral(
                "модуль Qt для Wayland не установлен: нужен пакет qt6-wayland, окно открыть "
                "негде");
        return QStringLiteral("модуль Qt для оконной системы «%1» не найден, окно открыть негде")
            .arg(plugin);
    }
    if (OnWayland()) {
        const QByteArray name = qgetenv("WAYLAND_DISPLAY");
        return name.isEmpty()
                   ? QStringLiteral(
                         "нет дисплея Wayland: композитор не запущен или "
                         "WAYLAND_DISPLAY не задана, окно открыть негде")
                   : QStringLiteral("нет доступа к дисплею Wayland «%1», окно открыть негде")
                         .arg(QString::fromLocal8Bit(name));
    }
    if (OnX11()) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            return QStringLiteral("нет дисплея: переменная DISPLAY не задана, окно открыть негде");
        if (HeldMessageContains(QLatin1String("could not connect to display")))
            return QStringLiteral("нет доступа к дисплею «%1», окно открыть негде")
                .arg(QString::fromLocal8Bit(display));
    }
    return QStringLiteral("не удалось запустить оконную систему «%1»: %2")
        .arg(Platform(), fatal.section(QLatin1Char('\n'), 0, 0));
}

// The one line for a windowing system that started with no screen at all,
// where no window can be opened either.
QString WhyNoScreen() {
    if (Platform() == QLatin1String("linuxfb"))
        return QStringLiteral(
            "нет кадрового буфера: linuxfb не нашёл устройство или не смог его открыть, окно "
            "открыть негде");
    return QStringLiteral("оконная система «%1» не нашла ни одного экрана, окно открыть негде")
        .arg(Platform());
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg)
        Fail(WhyNoWindow(text).toUtf8().constData());
    HeldMessages().append({type, text});
}

}  // namespace

// Only X11 lets the window open where it asks to and the colour picker be
// placed by the program, so X11 is used wherever an X display can be opened,
// the X server of a Wayland session (XWayland) included; native Wayland only
// where there is none, or where the compositor's XWayland would not let the
// picker be used. A platform the user chose is used as chosen.
void ChoosePlatform(int argc, char **argv) {
    QString platform = UserChoice(argc, argv);
    if (platform.isEmpty()) {
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        platform = !wayland || (XDisplayReachable() && !XWaylandTakesNoPointer())
                       ? QStringLiteral("xcb")
                       : QStringLiteral("wayland");
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    }
    Chosen() = FirstThatStarts(platform);
}

QString Platform() {
    const QString running = QGuiApplication::platformName();
    return running.isEmpty() ? Chosen() : running;
}

void HoldStartupMessages() {
    HandlerBeforeHolding() = qInstallMessageHandler(HoldStartupMessage);
}

void PassOnStartupMessages() {
    // linuxfb with no framebuffer it can use starts all the same, with no
    // screen, and every window would be opened on none.
    if (!QGuiApplication::primaryScreen())
        Fail(WhyNoScreen().toUtf8().constData());
    qInstallMessageHandler(HandlerBeforeHolding());
    const QMessageLogContext context;
    for (const auto &[type, text] : std::as_const(HeldMessages()))
        qt_message_output(type, context, text);
    HeldMessages().clear();
}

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

}  // namespace vcl
