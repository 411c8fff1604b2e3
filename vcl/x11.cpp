#include "x11.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

namespace vcl::x11 {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's own connection to the X server, or none off X11.
xcb_connection_t *Connection() {
    if (!qGuiApp)
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
    const Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The ancestor of window that is a child of the root, which is the window
// manager's frame where it has framed the window and the window itself
// where not; none if the window is gone.
xcb_window_t TopLevel(xcb_connection_t *c, xcb_window_t window) {
    for (;;) {
        const Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

// A window's outer rectangle, border included, in root coordinates.
std::optional<QRect> OnScreen(xcb_connection_t *c, xcb_window_t window) {
    const Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    const Owned<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin)
        return std::nullopt;
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

// Whether window is mapped and all its ancestors too.
bool Viewable(xcb_connection_t *c, xcb_window_t window) {
    const Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

std::optional<bool> KeyDown(quint32 keycode) {
    xcb_connection_t *c = Connection();
    // X key codes run from 8 to 255.
    if (!c || keycode < 8 || keycode > 255)
        return std::nullopt;
    const Owned<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
    if (!keymap)
        return std::nullopt;
    return (keymap->keys[keycode / 8] >> (keycode % 8) & 1) != 0;
}

bool WindowManagerRuns() {
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    // The X server tells every client the union of all clients' event
    // masks on a window; only one client at a time can hold
    // SubstructureRedirect on the root, and that client is the window
    // manager. This holds for window managers that follow no desktop
    // standard too.
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem;
         xcb_screen_next(&screen)) {
        const Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen.data->root),
                                            nullptr),
            &std::free);
        if (attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT))
            return true;
    }
    return false;
}

std::optional<QMargins> FrameExtents(const QWindow *window) {
    xcb_connection_t *c = Connection();
    if (!c || !window || !window->handle())
        return std::nullopt;
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c,
            xcb_get_property(c, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top, bottom.
    const auto *v = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

std::optional<QRect> FrameOnScreen(const QWindow *window) {
    xcb_connection_t *c = Connection();
    if (!c || !window || !window->handle())
        return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    // A window manager may place a window as it maps it (awesome's default
    // placement does), after it has framed it and stated the frame: where
    // the frame is counts only once the window is shown.
    if (WindowManagerRuns() && !Viewable(c, id))
        return std::nullopt;
    if (const std::optional<QMargins> extents = FrameExtents(window)) {
        const std::optional<QRect> client = OnScreen(c, id);
        return client ? std::optional<QRect>(client->marginsAdded(*extents)) : std::nullopt;
    }
    const xcb_window_t top = TopLevel(c, id);
    if (top == XCB_WINDOW_NONE || (top == id && WindowManagerRuns()))
        return std::nullopt;
    return OnScreen(c, top);
}

std::optional<QPoint> ClientOnScreen(const QWindow *window) {
    xcb_connection_t *c = Connection();
    if (!c || !window || !window->handle())
        return std::nullopt;
    const std::optional<QRect> client = OnScreen(c, xcb_window_t(window->winId()));
    return client ? std::optional<QPoint>(client->topLeft()) : std::nullopt;
}

void MoveClient(const QWindow *window, QPoint position) {
    xcb_connection_t *c = Connection();
    if (!c || !window || !window->handle())
        return;
    const uint32_t values[] = {uint32_t(position.x()), uint32_t(position.y())};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

FrameWatch::FrameWatch(QWidget *window) : QObject(window), window_(window) {
    if (xcb_connection_t *c = Connection()) {
        frameExtentsAtom_ = Atom(c, "_NET_FRAME_EXTENTS");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

FrameWatch::~FrameWatch() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void FrameWatch::WatchFrameWindow() {
    xcb_connection_t *c = Connection();
    const QWindow *handle = window_->windowHandle();
    if (!c || !handle || !handle->handle())
        return;
    const auto id = xcb_window_t(handle->winId());
    const xcb_window_t top = TopLevel(c, id);
    if (top == XCB_WINDOW_NONE || top == id || top == frameWindow_)
        return;
    frameWindow_ = top;
    // Every client has a selection of its own on a window, so this takes
    // nothing from the window manager's.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, top, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool FrameWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    // The widget's X window, where it has one. Asking the widget for its
    // winId() would make it a native widget, and with it its siblings.
    const QWindow *handle = window_->windowHandle();
    if (!handle || !handle->handle() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    xcb_window_t about = XCB_WINDOW_NONE;
    const auto id = xcb_window_t(handle->winId());
    switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            about = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
            break;
        case XCB_REPARENT_NOTIFY:
            about = reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window;
            if (about == id)
                WatchFrameWindow();
            break;
        case XCB_CONFIGURE_NOTIFY:
            about = reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->atom == frameExtentsAtom_)
                about = property->window;
            break;
        }
        default:
            break;
    }
    // Queued: Qt takes its own note of the event first (its cached frame
    // margins, the window's geometry), then the watcher's user looks.
    if (about != XCB_WINDOW_NONE && about == frameWindow_)
        about = id;
    if (about != XCB_WINDOW_NONE && about == id)
        QMetaObject::invokeMethod(this, &FrameWatch::Changed, Qt::QueuedConnection);
    return false;
}

}  // namespace vcl::x11
