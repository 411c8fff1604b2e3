#include "wayland_maximise.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "platform.h"

namespace vcl {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Workaround (Qt 6.4, Wayland maximise): Qt 6.4's Wayland client holds a
// window to its fixed size even when the compositor maximises it (a
// compositor may, although a fixed size asks it not to; weston does, and its
// own decoration's maximise box asks for it), and the compositor then ends
// the program with a protocol error ("xdg_surface geometry does not match
// the configured maximized state"); Qt 6.8 takes the compositor's size. So
// the maximum is lifted once the first frame is drawn, with the fixed size
// in force when the window is first mapped (tiling compositors decide then
// whether to float it): from then on the window may grow, to whatever the
// compositor gives it while maximised or fullscreen, and is never smaller
// than designed (fixed_size.cpp keeps its controls centred there and its
// size in the normal state). canary_wayland_maximise shows which a Qt
// release does; test_wayland's nestedWeston (weston's maximise and
// fullscreen keys) fails with this taken out. Not reported upstream: Qt 6.8
// no longer does it, and no report of it was found in Qt's tracker.
namespace {

// Watches the window's first paint: its first frame goes to the compositor
// once that paint is done, and the maximum is lifted after it.
class MaximumLift : public QObject {
public:
    explicit MaximumLift(QWidget &window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            QTimer::singleShot(0, &window_, [window = &window_] {
                window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget &window_;
};

}  // namespace

void LiftMaximumAfterFirstFrame(QWidget &window) {
    if (OnWayland())
        new MaximumLift(window);
}
#else
void LiftMaximumAfterFirstFrame(QWidget &) {}
#endif

}  // namespace vcl
