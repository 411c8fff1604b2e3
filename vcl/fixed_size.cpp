#include "fixed_size.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform.h"
#include "wayland_maximise.h"

namespace vcl {

namespace {

class SizeKeeper : public QObject {
public:
    // kiosk: the window fills the screen in every state.
    SizeKeeper(QWidget &window, bool kiosk)
        : QObject(&window), window_(window), designSize_(window.size()), kiosk_(kiosk) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != &window_)
            return false;
        if (event->type() == QEvent::Resize)
            Resized();
        else if (event->type() == QEvent::WindowStateChange)
            RepaintAll();
        return false;
    }

private:
    void Resized() {
        // Larger than designed only where a Wayland compositor maximised the
        // window or made it fullscreen: the controls stay together, centred.
        const QPoint offset(std::max(0, (window_.width() - designSize_.width()) / 2),
                            std::max(0, (window_.height() - designSize_.height()) / 2));
        if (offset != contentOffset_) {
            for (QWidget *child : window_.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (!child->isWindow())
                    child->move(child->pos() + offset - contentOffset_);
            contentOffset_ = offset;
        }
        RepaintAll();
        // Back in the normal state the window takes its own size again, which
        // a Wayland client is free to choose there. An X window manager may
        // grant another program's resize against the window's fixed size (i3
        // does); the window takes its own size back there too.
        if (!kiosk_ && !(window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
            window_.size() != designSize_)
            window_.resize(designSize_);
    }

    void RepaintAll() {
        // Qt moves and resizes a window's controls by copying what its buffer
        // held, and a control that paints all of itself (WA_OpaquePaintEvent)
        // is not painted again. When the window's buffer is new, as after a
        // Wayland compositor's fullscreen or maximise, that copy is black and
        // stays so: every control is painted afresh instead.
        window_.update();
        for (QWidget *child : window_.findChildren<QWidget *>())
            child->update();
    }

    QWidget &window_;
    const QSize designSize_;  // the client area as the layout gives it
    const bool kiosk_;
    QPoint contentOffset_;  // where the controls stand off their layout
};

}  // namespace

void HoldFixedSize(QWidget &window) {
    // A kiosk (cage) maximises its window, but only once the window has
    // shown its first frame, which a fixed size would then hold at the
    // design size in the screen's corner until the compositor configures it
    // again. There the window asks to be maximised from the start, at the
    // screen's size, its controls centred (SizeKeeper), and is never smaller
    // than designed.
    // cage offers its XWayland too, where the platform choice took native
    // Wayland because of cage: only then is the compositor asked, since
    // asking costs a connection of its own to it.
    const bool kiosk =
        OnWayland() && qEnvironmentVariableIsSet("DISPLAY") && WaylandCompositor() == "cage";
    new SizeKeeper(window, kiosk);
    if (kiosk) {
        window.setMinimumSize(window.size());
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        window.resize(window.screen()->size());
        return;
    }
    // A fixed size: tiling compositors (sway) float a window whose minimum
    // and maximum size are the same when it is first mapped, and tile any
    // other; they decide once, then.
    window.setFixedSize(window.size());
    LiftMaximumAfterFirstFrame(window);
}

}  // namespace vcl
