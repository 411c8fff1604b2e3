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
    // went down here. A key held when the focus came repeats here as
    // auto-repeats only (under Wayland it is not pressed here at all).
    if (!held_.NewPress(*event)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::keyReleaseEvent(QKeyEvent *event) {
    if (PressingKey(event->key()))
        held_.Release(*event);
    // Space presses on its release, and only after a press that counted:
    // the button is down only then.
    QPushButton::keyReleaseEvent(event);
}

void TButton::focusOutEvent(QFocusEvent *event) {
    // Keys let go elsewhere are released there: back here, each one's next
    // press is a new one.
    held_.Clear();
    QPushButton::focusOutEvent(event);
}

}  // namespace vcl
