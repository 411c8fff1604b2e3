#include "button.h"

#include <QKeyEvent>

#include "platform.h"

namespace vcl {

namespace {

// The keys with which a focused button is pressed.
bool PressingKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

}  // namespace

TButton::TButton(QWidget *parent) : QPushButton(parent) {
    // Outside dialogs Qt's buttons ignore Enter; a focused desktop button
    // answers it. Being auto-default only affects the focused button, so
    // this does not make it the window's default button.
    setAutoDefault(true);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT Click(this); });
}

void TButton::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (!PressingKey(key)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Qt's auto-default button clicks on every press of Enter, repeats
    // included, so a press counts here only as the key's first since it
    // went down here. A key held when the focus came repeats here as
    // auto-repeats only (under Wayland it is not pressed here at all).
    const bool repeat = event->isAutoRepeat() || held_.contains(key) || UnmarkedRepeat(*event);
    held_.insert(key);
    if (repeat) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool TButton::UnmarkedRepeat(const QKeyEvent &press) const {
    // Workaround (Qt 6.4 and 6.8, xcb key auto-repeat): an X server reports
    // a held key as pairs of a release and a press at the same time, and Qt
    // marks a pair as an auto-repeat only when it has read both at once.
    // Any pair can reach us unmarked, as a release (of a key perhaps never
    // seen pressed here, where it went down before the focus came) and a
    // press at the very time of that release, which is no new press.
    // canary_xcb_key_repeat shows the fault is still there; test_wm_bare
    // (enterPressedElsewhere, heldEnterConfirmsPicker) fails without this.
    // Not reported upstream: no report of it was found in Qt's tracker
    // (xcb); the same race in another toolkit's X11 repeat detection is
    // juce-framework/JUCE#409.
    if (!OnX11())
        return false;
    const auto released = releasedAt_.constFind(press.key());
    return released != releasedAt_.constEnd() && *released == press.timestamp();
}

void TButton::keyReleaseEvent(QKeyEvent *event) {
    const int key = event->key();
    if (PressingKey(key) && !event->isAutoRepeat()) {
        held_.remove(key);
        releasedAt_.insert(key, event->timestamp());
    }
    // Space presses on its release, and only after a press that counted:
    // the button is down only then.
    QPushButton::keyReleaseEvent(event);
}

void TButton::focusOutEvent(QFocusEvent *event) {
    // Keys let go elsewhere are released there: back here, each one's next
    // press is a new one.
    held_.clear();
    QPushButton::focusOutEvent(event);
}

}  // namespace vcl
