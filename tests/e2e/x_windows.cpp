#include "e2e/x_windows.h"

#include <QMargins>
#include <utility>

#include "common/close_request.h"
#include "e2e/x_connection.h"

namespace e2e {

namespace {

// The ancestor of window that is a child of the root, the window itself
// where it is one; nothing where it is gone.
std::optional<xcb_window_t> TopLevelOf(Connection &x, xcb_window_t window) {
    for (;;) {
        const Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
}

// A window's place on the screen with its border, from what the X server
// says of a child of the root.
QRect Outer(int x, int y, int width, int height, int border) {
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

}  // namespace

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
    const std::optional<xcb_window_t> top = TopLevelOf(x, window);
    const Owned<xcb_get_geometry_reply_t> geometry(
        top ? xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, *top), nullptr) : nullptr,
        &std::free);
    if (!geometry) {
        *error = Gone(window);
        return std::nullopt;
    }
    return Outer(geometry->x, geometry->y, geometry->width, geometry->height,
                 geometry->border_width);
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

TopLevelWatch::TopLevelWatch() = default;
TopLevelWatch::~TopLevelWatch() = default;

bool TopLevelWatch::Start(QString *error) {
    x_ = std::make_unique<Connection>(error);
    if (!x_->c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_->c)).data->root;
    // Told of every child of the root made, moved, resized, mapped or
    // unmapped from here on; the ones there already as they are now.
    const quint32 mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    if (!Accepted(*x_, xcb_change_window_attributes_checked(x_->c, root, XCB_CW_EVENT_MASK, mask),
                  QStringLiteral("to tell of the root window's children"), error))
        return false;
    const Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, root), nullptr), &std::free);
    if (!tree) {
        *error = QStringLiteral("the X server lists no windows");
        return false;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const Owned<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, children[i]), nullptr),
            &std::free);
        const Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, children[i]),
                                            nullptr),
            &std::free);
        if (geometry && attributes)
            topLevels_.insert(children[i], {Outer(geometry->x, geometry->y, geometry->width,
                                                  geometry->height, geometry->border_width),
                                            attributes->map_state != XCB_MAP_STATE_UNMAPPED,
                                            {}});
    }
    return true;
}

void TopLevelWatch::Read() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(x_->c)) {
        switch (event->response_type & ~0x80) {
            case XCB_CREATE_NOTIFY: {
                const auto *made = reinterpret_cast<xcb_create_notify_event_t *>(event);
                topLevels_[made->window] = {
                    Outer(made->x, made->y, made->width, made->height, made->border_width),
                    false,
                    {}};
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto *moved = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                if (moved->event == moved->window)
                    break;
                TopLevel &top = topLevels_[moved->window];
                const QRect now =
                    Outer(moved->x, moved->y, moved->width, moved->height, moved->border_width);
                // A change of stacking alone leaves the place as it was.
                if (top.mapped && now != top.geometry)
                    top.shown << now;
                top.geometry = now;
                break;
            }
            case XCB_MAP_NOTIFY: {
                TopLevel &top =
                    topLevels_[reinterpret_cast<xcb_map_notify_event_t *>(event)->window];
                top.mapped = true;
                top.shown << top.geometry;
                break;
            }
            case XCB_UNMAP_NOTIFY:
                topLevels_[reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window].mapped =
                    false;
                break;
            case XCB_REPARENT_NOTIFY: {
                // Framed by a window manager (a top-level no more), or given
                // back to the root (one again, not yet mapped).
                const auto *moved = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                if (moved->parent != moved->event) {
                    topLevels_.remove(moved->window);
                    break;
                }
                const Owned<xcb_get_geometry_reply_t> geometry(
                    xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, moved->window), nullptr),
                    &std::free);
                if (geometry)
                    topLevels_[moved->window] = {Outer(moved->x, moved->y, geometry->width,
                                                       geometry->height, geometry->border_width),
                                                 false,
                                                 {}};
                break;
            }
            case XCB_DESTROY_NOTIFY:
                topLevels_.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
                break;
        }
        std::free(event);
    }
}

std::optional<QList<QRect>> TopLevelWatch::Shown(quint32 window, QString *error) {
    Read();
    Connection x(error);
    if (!x.c)
        return std::nullopt;
    const std::optional<xcb_window_t> top = TopLevelOf(x, window);
    if (!top) {
        *error = Gone(window);
        return std::nullopt;
    }
    return topLevels_.value(*top).shown;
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
