#include "e2e/window_manager.h"

#include <QDeadlineTimer>
#include <QThread>

#include "e2e/wait.h"
#include "e2e/x_connection.h"

namespace e2e {

namespace {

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

}  // namespace e2e
