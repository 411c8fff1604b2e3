// What a window manager does with a window and reads from it, asked of the
// X server on DISPLAY directly, exact where xdotool is not (its window
// geometry counts a window manager's frame twice); and the X resources a
// desktop sets there.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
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

struct Connection;

// Where each top-level window (a window manager's frame, or a window it
// does not frame) shows on the screen, as the X server tells it from the
// moment this starts watching: where it is when it is mapped, and every
// move or resize while it stays mapped. Every one is seen, however soon it
// follows the last, where asking for a window's geometry again and again
// could miss one.
class TopLevelWatch {
public:
    TopLevelWatch();
    ~TopLevelWatch();
    TopLevelWatch(const TopLevelWatch &) = delete;
    TopLevelWatch &operator=(const TopLevelWatch &) = delete;

    // Starts watching the screen of DISPLAY; false, with *error, if it
    // cannot.
    bool Start(QString *error);
    // The places on the screen of the top-level window that holds window,
    // in the order shown since watching began, the first where it was
    // mapped (its border included); empty if it was not mapped since. False,
    // with *error, where the window is gone.
    std::optional<QList<QRect>> Shown(quint32 window, QString *error);

private:
    struct TopLevel {
        QRect geometry;
        bool mapped = false;
        QList<QRect> shown;
    };
    // Takes in the events the X server has sent so far.
    void Read();

    std::unique_ptr<Connection> x_;
    QHash<quint32, TopLevel> topLevels_;
};

// Sets the X resources that programs started from now on read (the root
// window's RESOURCE_MANAGER, as xrdb does), such as "Xft.dpi:\t144\n".
bool SetResources(const QByteArray &resources, QString *error);

}  // namespace e2e
