// What a window manager does with a window and reads from it, asked of the
// X server on DISPLAY directly, exact where xdotool is not (its window
// geometry counts a window manager's frame twice).
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace e2e {

// Sends WM_DELETE_WINDOW to window, as a window manager does for its close
// box. Fails (false, *error) when the window does not take part in that
// protocol, since a window manager would then not send it.
bool RequestClose(quint32 window, QString *error);

// The minimum and maximum size a window gives the window manager in its
// WM_NORMAL_HINTS, where it gives them.
struct SizeHints {
    std::optional<QSize> min;
    std::optional<QSize> max;
};
std::optional<SizeHints> NormalHints(quint32 window, QString *error);

// The top-level windows of process pid (by their _NET_WM_PID) that are
// viewable: mapped, and their frame with them.
QList<quint32> ViewableWindows(qint64 pid, QString *error);

// A window's client area in root coordinates.
std::optional<QRect> ClientGeometry(quint32 window, QString *error);

// The window's outer frame in root coordinates: its client area grown by
// the frame the window manager states around it, or, where it states
// none, the window manager's frame window around it.
std::optional<QRect> FrameGeometry(quint32 window, QString *error);

// Asks for a window to be resized, as another program may: a window
// manager decides whether to grant it, and with none the X server does.
bool RequestResize(quint32 window, QSize size, QString *error);

}  // namespace e2e
