#include "xserver.h"

#include <xcb/xcb.h>

#include "common/close_request.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace e2e {

namespace {

// The path of an installed program, or an error naming the Debian package
// that brings it (the set-up installs both).
// A program of the build's own, given by its path, has no package.
QString Installed(const QString &program, const char *package, QString *error) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        *error = package ? QStringLiteral(
                               "%1 is not installed (Debian package %2; `make setup-test` "
                               "installs it)")
                               .arg(program, QLatin1String(package))
                         : QStringLiteral("%1 is not built (`make build` builds it)").arg(program);
    return path;
}

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

QString Gone(quint32 window) {
    return QStringLiteral("window %1 is gone").arg(window);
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

// Whether the X server carried out the request sent; if not, says so in
// *error ("the X server refused " what).
bool Accepted(Connection &x, xcb_void_cookie_t sent, const QString &what, QString *error) {
    xcb_generic_error_t *failure = xcb_request_check(x.c, sent);
    if (!failure)
        return true;
    *error =
        QStringLiteral("the X server refused %1 (error %2)").arg(what).arg(failure->error_code);
    std::free(failure);
    return false;
}

// Whether a window manager manages the root window of connection x and has
// named itself there.
bool WindowManagerReady(Connection &x) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, root), nullptr),
        &std::free);
    if (!attributes || !(attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT))
        return false;
    const auto check = x.Property(root, x.Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    return check && !check->isEmpty();
}

}  // namespace

QString WaitFor(const std::function<QString()> &done, int ms) {
    const QDeadlineTimer deadline(ms);
    QString why = done();
    while (!why.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(25);
        why = done();
    }
    return why;
}

void ExpectSoon(const std::function<QString()> &done, int ms) {
    const QString why = WaitFor(done, ms);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void EndProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
}

void EndsWithTest(QProcess &process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool XServer::Start(QString *error, const QStringList &options) {
    const QString xvfb = Installed(QStringLiteral("Xvfb"), "xvfb", error);
    if (xvfb.isEmpty())
        return false;
    // scripts/xvfb, which every test and script starts its server with (its
    // options and why), writes the display number to descriptor 1 once the
    // server accepts connections. It execs the server, which so inherits
    // the death signal.
    EndsWithTest(process_);
    process_.start(QStringLiteral(PRIVATE_XVFB), QStringList{QStringLiteral("1")} + options);
    if (!process_.waitForStarted(kWaitMs)) {
        *error = QStringLiteral("cannot start %1: %2")
                     .arg(QStringLiteral(PRIVATE_XVFB), process_.errorString());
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

int InPrivateXServer(const char *program, const QStringList &options,
                     const std::function<int()> &body) {
    XServer server;
    QString error;
    if (!server.Start(&error, options)) {
        std::fprintf(stderr, "%s: no X server to test in: %s\n", program, qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return body();
}

bool WindowManager::Start(const QStringList &command, QString *error) {
    const QString path = Installed(command.front(), qPrintable(command.front()), error);
    if (path.isEmpty())
        return false;
    Connection x(error);
    if (!x.c)
        return false;
    if (WindowManagerReady(x)) {
        *error = QStringLiteral("a window manager already runs on DISPLAY=%1")
                     .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        return false;
    }
    // Its messages go straight to the test's own output: read by nobody,
    // they would fill the pipe and stall it.
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    EndsWithTest(process_);
    process_.start(path, command.mid(1));
    if (!process_.waitForStarted(kWaitMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(path, process_.errorString());
        return false;
    }
    const QDeadlineTimer deadline(2 * kWaitMs);
    while (!WindowManagerReady(x)) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral(
                         "%1 did not take over the screen within %2 s (its messages are above)")
                         .arg(command.join(QLatin1Char(' ')))
                         .arg(2 * kWaitMs / 1000);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool WindowManager::CaughtUp(QString *error) {
    Connection x(error);
    if (!x.c)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    const xcb_window_t probe = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t extents = x.Atom("_NET_FRAME_EXTENTS");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = x.Atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(x.c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(x.c);
    const QDeadlineTimer deadline(kWaitMs);
    bool answered = false;
    while (Running() && !deadline.hasExpired()) {
        const auto stated = x.Property(probe, extents, XCB_ATOM_CARDINAL, 4);
        if ((answered = stated && stated->size() == 4))
            break;
        // Also takes note of the window manager's end, where it ends.
        process_.waitForFinished(5);
    }
    xcb_destroy_window(x.c, probe);
    xcb_flush(x.c);
    if (answered)
        return true;
    *error =
        Running()
            ? QStringLiteral("the window manager did not answer within %1 s").arg(kWaitMs / 1000)
            : QStringLiteral("the window manager ended (status %1; its messages are above)")
                  .arg(process_.exitCode());
    return false;
}

ToolResult RunTool(const QString &program, const char *package, const QStringList &args,
                   const std::optional<QProcessEnvironment> &env, const QString &directory) {
    ToolResult result;
    const QString path = Installed(program, package, &result.error);
    if (path.isEmpty())
        return result;
    QProcess process;
    if (env)
        process.setProcessEnvironment(*env);
    process.setWorkingDirectory(directory);
    process.start(path, args);
    const QString command =
        (QStringList{QFileInfo(program).fileName()} + args).join(QLatin1Char(' '));
    if (!process.waitForFinished(kWaitMs)) {
        result.error =
            process.error() == QProcess::FailedToStart
                ? QStringLiteral("cannot start %1: %2").arg(path, process.errorString())
                : QStringLiteral("%1 did not finish within %2 s").arg(command).arg(kWaitMs / 1000);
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

ToolResult Xdotool(const QStringList &args) {
    return RunTool(QStringLiteral("xdotool"), "xdotool", args);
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

QString FocusIs(quint32 window, const char *what) {
    const quint32 focused = FocusedWindow();
    return focused == window ? QString()
                             : QStringLiteral("the keyboard focus is on window %1, not on %2")
                                   .arg(focused)
                                   .arg(QLatin1String(what));
}

void GiveFocus(quint32 window) {
    const ToolResult focused = Xdotool({QStringLiteral("windowfocus"), QString::number(window)});
    QVERIFY2(focused.ok, qPrintable(focused.error));
}

bool RequestClose(quint32 window, QString *error) {
    Connection x(error);
    if (!x.c)
        return false;
    const xcb_atom_t protocols = x.Atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.Atom("WM_DELETE_WINDOW");
    const auto taken = x.Property(window, protocols, XCB_ATOM_ATOM, 32);
    if (!taken) {
        *error = Gone(window);
        return false;
    }
    if (!taken->contains(deleteWindow)) {
        *error = QStringLiteral(
                     "window %1 does not list WM_DELETE_WINDOW in WM_PROTOCOLS, so no "
                     "window manager would ask it to close")
                     .arg(window);
        return false;
    }
    const xcb_client_message_event_t message = CloseRequest(window, protocols, deleteWindow);
    const xcb_void_cookie_t sent = xcb_send_event_checked(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&message));
    return Accepted(x, sent, QStringLiteral("the close request to window %1").arg(window), error);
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
        *error = Gone(window);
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

QList<quint32> ViewableWindows(qint64 pid, QString *error) {
    QList<quint32> found;
    Connection x(error);
    if (!x.c)
        return found;
    const xcb_atom_t pidAtom = x.Atom("_NET_WM_PID");
    // Window managers put each client window in a frame of their own, some
    // a few levels down; the search goes down to the clients.
    QList<xcb_window_t> level{xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QList<xcb_window_t> next;
        for (const xcb_window_t parent : std::as_const(level)) {
            const Owned<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(x.c, xcb_query_tree(x.c, parent), nullptr), &std::free);
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            next.append(QList<xcb_window_t>(children,
                                            children + xcb_query_tree_children_length(tree.get())));
        }
        level.clear();
        for (const xcb_window_t window : std::as_const(next)) {
            // The program's own windows inside its top-level ones (Qt marks
            // them with its process too) are not looked into.
            const auto owner = x.Property(window, pidAtom, XCB_ATOM_CARDINAL, 1);
            if (!owner || owner->isEmpty() || qint64(owner->front()) != pid) {
                level << window;
                continue;
            }
            const Owned<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, window),
                                                nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found << window;
        }
    }
    return found;
}

std::optional<QRect> ClientGeometry(quint32 window, QString *error) {
    Connection x(error);
    if (!x.c)
        return std::nullopt;
    const Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr), &std::free);
    if (!geometry) {
        *error = Gone(window);
        return std::nullopt;
    }
    const Owned<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(
            x.c, xcb_translate_coordinates(x.c, window, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin) {
        *error = Gone(window);
        return std::nullopt;
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<QRect> FrameGeometry(quint32 window, QString *error) {
    const std::optional<QRect> client = ClientGeometry(window, error);
    if (!client)
        return std::nullopt;
    Connection x(error);
    if (!x.c)
        return std::nullopt;
    const auto extents = x.Property(window, x.Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    if (!extents) {
        *error = Gone(window);
        return std::nullopt;
    }
    // Left, right, top, bottom.
    if (extents->size() == 4)
        return client->marginsAdded(QMargins(int(extents->at(0)), int(extents->at(2)),
                                             int(extents->at(1)), int(extents->at(3))));
    // A window manager that states no frame (i3): its frame window, the
    // window's ancestor that is a child of the root; the window itself where
    // it has no frame.
    xcb_window_t top = window;
    for (;;) {
        const Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, top), nullptr), &std::free);
        if (!tree) {
            *error = Gone(window);
            return std::nullopt;
        }
        if (tree->parent == tree->root)
            break;
        top = tree->parent;
    }
    const Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, top), nullptr), &std::free);
    if (!geometry) {
        *error = Gone(window);
        return std::nullopt;
    }
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool RequestResize(quint32 window, QSize size, QString *error) {
    Connection x(error);
    if (!x.c)
        return false;
    const quint32 values[] = {quint32(size.width()), quint32(size.height())};
    const xcb_void_cookie_t sent = xcb_configure_window_checked(
        x.c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    return Accepted(x, sent, QStringLiteral("to resize window %1").arg(window), error);
}

bool SetResources(const QByteArray &resources, QString *error) {
    Connection x(error);
    if (!x.c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const xcb_void_cookie_t sent = xcb_change_property_checked(
        x.c, XCB_PROP_MODE_REPLACE, root, x.Atom("RESOURCE_MANAGER"), XCB_ATOM_STRING, 8,
        quint32(resources.size()), resources.constData());
    return Accepted(x, sent, QStringLiteral("to set the X resources"), error);
}

}  // namespace e2e
