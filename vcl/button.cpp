#include "button.h"

#include <QKeyEvent>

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
    // went down. An X server reports a held key to the window with the
    // focus as pairs of a release and a press at the same time, and Qt
    // marks a pair as a repeat only when it reads both at once: the first
    // pair after the focus came can reach us unmarked, as a release of a
    // key never seen pressed and a press at the very time of that release.
    // Under Wayland a key held when the focus comes is not pressed here at
    // all, and Qt makes and marks the repeats itself.
    const auto released = releasedAt_.constFind(key);
    const bool repeat = event->isAutoRepeat() || held_.contains(key) ||
                        (released != releasedAt_.constEnd() && *released == event->timestamp());
    held_.insert(key);
    if (repeat) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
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
