// What the helpers that ask the X server directly share: one connection to
// the server on DISPLAY, and how they say that a request failed.
#pragma once

#include <xcb/xcb.h>

#include <QList>
#include <QString>
#include <cstdlib>
#include <memory>
#include <optional>

namespace e2e {

// An xcb reply, freed when it goes.
template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

inline QString Gone(quint32 window) {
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
inline bool Accepted(Connection &x, xcb_void_cookie_t sent, const QString &what, QString *error) {
    xcb_generic_error_t *failure = xcb_request_check(x.c, sent);
    if (!failure)
        return true;
    *error =
        QStringLiteral("the X server refused %1 (error %2)").arg(what).arg(failure->error_code);
    std::free(failure);
    return false;
}

}  // namespace e2e
