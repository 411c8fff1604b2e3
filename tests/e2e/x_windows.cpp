#include "e2e/x_windows.h"

#include <QMargins>
#include <utility>

#include "common/close_request.h"
#include "e2e/x_connection.h"

namespace e2e {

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

}  // namespace e2e
