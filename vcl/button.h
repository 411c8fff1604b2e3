// A push button with a caption. A click, Space, or Enter while it has the
// focus presses it. It is never the window's default or cancel button.
//
// Enter and Space press it only as keys pressed on it: a key's auto-repeat,
// and a key that was already down when the button got the focus (pressed in
// a dialog that has just closed, or in another program's window), press
// nothing.
#pragma once

#include <QHash>
#include <QPushButton>
#include <QSet>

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
    // Whether a press or release that Qt does not mark as an auto-repeat
    // is (half of) one.
    bool UnmarkedRepeat(const QKeyEvent &event) const;

    // The pressing keys that are down, as far as this button has seen.
    QSet<int> held_;
    // When each pressing key was last let go here.
    QHash<int, quint64> releasedAt_;
};

}  // namespace vcl
