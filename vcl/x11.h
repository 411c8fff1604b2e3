// The few things the program asks the X server itself, where Qt's public
// interface has no answer: whether a window manager runs, the frame a
// window manager has put around a window and where it really is, and
// whether a key is down. Everywhere but on Qt's xcb
// platform these report nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <optional>

class QWidget;
class QWindow;

namespace vcl::x11 {

// Whether a window manager runs on the application's X server: some
// client has taken the redirection of the root window's children, which
// only a window manager does. False where the application is not on X11.
bool WindowManagerRuns();

// The frame that the window manager has put around window, as it states in
// the window's _NET_FRAME_EXTENTS; nothing where it has stated none yet
// (the window is not managed yet, or the window manager does not state
// frames), where no window manager runs, or off X11.
std::optional<QMargins> FrameExtents(const QWindow *window);

// Where the outer frame around window is on the screen now, as the X
// server has it: the client area grown by the stated _NET_FRAME_EXTENTS,
// or, where the window manager states none, its frame window (the
// window's ancestor that is a child of the root). The client area itself
// where no window manager runs; nothing where a window manager runs but
// has not framed and shown the window yet, or off X11.
std::optional<QRect> FrameOnScreen(const QWindow *window);

// Where the client area of window is on the screen now, as the X server
// has it; nothing off X11.
std::optional<QPoint> ClientOnScreen(const QWindow *window);

// Whether the key with the X key code keycode (a key event's native scan
// code) is down on the X server's keyboard now; nothing off X11 or for no
// key code.
std::optional<bool> KeyDown(quint32 keycode);

// Asks for the client area of window to go to position (root
// coordinates), whatever Qt last took the window's position to be.
void MoveClient(const QWindow *window, QPoint position);

// Tells when the frame of a top-level widget may have changed: its X
// window has been mapped, reparented or moved, its _NET_FRAME_EXTENTS
// has changed, or the window manager's frame window around it has been
// mapped or moved (a window manager may move its frame and tell the
// client nothing). Changed() is emitted through the event loop, after Qt has
// taken note of the event itself. The watch belongs to the widget.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit FrameWatch(QWidget *window);
    ~FrameWatch() override;
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void Changed();

private:
    // Has the X server tell this client of the frame window's own moves.
    void WatchFrameWindow();

    QWidget *window_;
    quint32 frameExtentsAtom_ = 0;
    quint32 frameWindow_ = 0;
};

}  // namespace vcl::x11
