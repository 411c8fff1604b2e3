#include "xserver.h"

#include <xcb/xcb.h>

#include <QHash>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>

namespace e2e {

namespace {

// The path of an installed program, or an error naming the Debian package
// that brings it (the set-up installs both).
QString Installed(const QString &program, const char *package, QString *error) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        *error = QStringLiteral("%1 is not installed (Debian package %2; `make setup` installs it)")
                     .arg(program, QLatin1String(package));
    return path;
}

// One connection to the X server on DISPLAY, closed when it goes.
struct Connection {
    xcb_connection_t *c = nullptr;
    explicit Connection(QString *error) {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            *error = QStringLiteral("cannot connect to the X server on DISPLAY=%1")
                         .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
            xcb_disconnect(c);
            c = nullptr;
        }
    }
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    xcb_atom_t Atom(const char *name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The 32-bit items of a window's property, or nothing if it cannot be
    // read (no such window).
    std::optional<QList<quint32>> Property(quint32 window, xcb_atom_t property, xcb_atom_t type,
                                           uint32_t items) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(c, 0, window, property, type, 0, items);
        xcb_generic_error_t *failure = nullptr;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, cookie, &failure), &std::free);
        std::free(failure);
        if (!reply)
            return std::nullopt;
        QList<quint32> values;
        if (reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
            const int count = xcb_get_property_value_length(reply.get()) / 4;
            values = QList<quint32>(data, data + count);
        }
        return values;
    }
};

}  // namespace

XServer::~XServer() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs)) {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
}

bool XServer::Start(QString *error) {
    const QString xvfb = Installed(QStringLiteral("Xvfb"), "xvfb", error);
    if (xvfb.isEmpty())
        return false;
    // -displayfd 1: Xvfb takes the first free display number and writes it
    // to its standard output once it accepts connections. The resolution is
    // pinned to the design's 96 pixels per inch, so the window keeps its
    // designed size whatever the server's default.
    process_.start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                    QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!process_.waitForStarted(kWaitMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(xvfb, process_.errorString());
        return false;
    }
    QByteArray line;
    while (!line.contains('\n') && process_.waitForReadyRead(2 * kWaitMs))
        line += process_.readAllStandardOutput();
    bool ok = false;
    const int number = line.trimmed().toInt(&ok);
    if (!line.contains('\n') || !ok) {
        *error = QStringLiteral("Xvfb gave no display number within %1 s; it said: %2")
                     .arg(2 * kWaitMs / 1000)
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

ToolResult Xdotool(const QStringList &args) {
    ToolResult result;
    const QString xdotool = Installed(QStringLiteral("xdotool"), "xdotool", &result.error);
    if (xdotool.isEmpty())
        return result;
    QProcess process;
    process.start(xdotool, args);
    const QString command = QStringLiteral("xdotool ") + args.join(QLatin1Char(' '));
    if (!process.waitForFinished(kWaitMs)) {
        result.error =
            QStringLiteral("%1 did not finish within %2 s").arg(command).arg(kWaitMs / 1000);
        process.kill();
        process.waitForFinished(kWaitMs);
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.ok = result.exitCode == 0;
    if (!result.ok)
        result.error = QStringLiteral("%1 failed (status %2): %3")
                           .arg(command)
                           .arg(result.exitCode)
                           .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return result;
}

QList<quint32> VisibleWindows(const QString &name, qint64 pid) {
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    if (pid != 0)
        args << QStringLiteral("--pid") << QString::number(pid);
    args << QStringLiteral("--name") << name;
    // A search that finds nothing ends with status 1 and prints nothing.
    const ToolResult found = Xdotool(args);
    QList<quint32> windows;
    for (const QByteArray &line : found.output.split('\n')) {
        bool ok = false;
        const quint32 id = line.trimmed().toUInt(&ok);
        if (ok)
            windows << id;
    }
    return windows;
}

std::optional<QRect> WindowGeometry(quint32 window, QString *error) {
    const ToolResult geometry = Xdotool(
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!geometry.ok) {
        *error = geometry.error;
        return std::nullopt;
    }
    // Lines of NAME=value.
    QHash<QByteArray, int> values;
    for (const QByteArray &line : geometry.output.split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed().toInt());
    for (const char *key : {"X", "Y", "WIDTH", "HEIGHT"})
        if (!values.contains(key)) {
            *error = QStringLiteral("xdotool getwindowgeometry gave no %1 in: %2")
                         .arg(QLatin1String(key), QString::fromLocal8Bit(geometry.output));
            return std::nullopt;
        }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

quint32 FocusedWindow() {
    // With the focus on no window, or following the pointer, xdotool fails.
    const ToolResult focus = Xdotool({QStringLiteral("getwindowfocus")});
    return focus.ok ? focus.output.trimmed().toUInt() : 0;
}

bool RequestClose(quint32 window, QString *error) {
    Connection x(error);
    if (!x.c)
        return false;
    const xcb_atom_t protocols = x.Atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.Atom("WM_DELETE_WINDOW");
    const auto taken = x.Property(window, protocols, XCB_ATOM_ATOM, 32);
    if (!taken) {
        *error = QStringLiteral("window %1 is gone").arg(window);
        return false;
    }
    if (!taken->contains(deleteWindow)) {
        *error = QStringLiteral(
                     "window %1 does not list WM_DELETE_WINDOW in WM_PROTOCOLS, so no "
                     "window manager would ask it to close")
                     .arg(window);
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&message));
    if (xcb_generic_error_t *failure = xcb_request_check(x.c, sent)) {
        *error = QStringLiteral("the X server refused the close request to window %1 (error %2)")
                     .arg(window)
                     .arg(failure->error_code);
        std::free(failure);
        return false;
    }
    return true;
}

std::optional<SizeHints> NormalHints(quint32 window, QString *error) {
    Connection x(error);
    if (!x.c)
        return std::nullopt;
    // WM_SIZE_HINTS: flags, then x, y, width, height, min width and height,
    // max width and height, ... as 32-bit items.
    constexpr quint32 kMinSize = 1u << 4, kMaxSize = 1u << 5;
    const auto hints = x.Property(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    if (!hints) {
        *error = QStringLiteral("window %1 is gone").arg(window);
        return std::nullopt;
    }
    SizeHints result;
    if (hints->size() >= 9) {
        const quint32 flags = hints->at(0);
        if (flags & kMinSize)
            result.min = QSize(int(hints->at(5)), int(hints->at(6)));
        if (flags & kMaxSize)
            result.max = QSize(int(hints->at(7)), int(hints->at(8)));
    }
    return result;
}

}  // namespace e2e
