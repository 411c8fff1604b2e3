// A push button with a caption. A click, Space, or Enter while it has the
// focus presses it. It is never the window's default or cancel button.
//
// Enter and Space press it only as keys pressed on it: a key's auto-repeat,
// and a key that was already down when the button got the focus (pressed in
// a dialog that has just closed, or in another program's window), press
// nothing.
#pragma once

#include <QPushButton>

#include "held_keys.h"

namespace vcl {

class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit TButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void Click(QObject *sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Which presses of Enter and Space are new ones.
    HeldKeys held_;
};

}  // namespace vcl
