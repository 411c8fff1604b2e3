// The few things the program asks the X server itself, where Qt's public
// interface has no answer: whether a window manager runs, and the frame a
// window manager has put around a window. Everywhere but on Qt's xcb
// platform these report nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <optional>

class QWidget;
class QWindow;

namespace vcl::x11 {

// Whether the application runs on an X server (Qt's xcb platform).
bool Active();

// Whether a window manager runs on the application's X server: some
// client has taken the redirection of the root window's children, which
// only a window manager does. False where the application is not on X11.
bool WindowManagerRuns();

// The frame that the window manager has put around window, as it states in
// the window's _NET_FRAME_EXTENTS; nothing where it has stated none yet
// (the window is not managed yet, or the window manager does not state
// frames), where no window manager runs, or off X11.
std::optional<QMargins> FrameExtents(const QWindow *window);

// Tells when the frame of a top-level widget may have changed: its X
// window has been mapped, reparented or moved, or its _NET_FRAME_EXTENTS
// has changed. Changed() is emitted through the event loop, after Qt has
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
    QWidget *window_;
    quint32 frameExtentsAtom_ = 0;
};

}  // namespace vcl::x11
